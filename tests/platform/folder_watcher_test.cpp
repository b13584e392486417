/*
 * Checks FolderWatcher against real files in a scratch folder that the fixture makes before each
 * test and deletes after it. Each test changes the folder, then calls TakeChanges at once with no
 * waiting or retry, so a change must be ready to collect as soon as the file operation returns.
 * TakeChanges also empties what it reports, so an earlier call decides what a later one can show.
 */
#include "platform/folder_watcher.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

class FolderWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id plus test name keeps tests running in parallel out of each other's folders.
        folder = fs::temp_directory_path() /
                 ("tidra-watch-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
    void Write(const std::string& name, const std::string& text) {
        // The temporary stream closes at the end of this statement, so the text is on file before
        // the caller goes on.
        std::ofstream(folder / name) << text;
    }
    fs::path folder;
};

TEST_F(FolderWatcherTest, ReportsWrittenFilesByName) {
    Write("other.txt", "x");
    FolderWatcher watcher;
    ASSERT_TRUE(watcher.Watch(folder.string()));
    EXPECT_TRUE(watcher.TakeChanges().empty()) << "writes before the watch are not reported";

    Write("Text.TXT", "hello");
    auto changes = watcher.TakeChanges();
    ASSERT_FALSE(changes.empty());
    // Repeats of the name are accepted here, since one write may be reported more than once.
    for (const auto& name : changes)
        EXPECT_EQ(name, "Text.TXT");
    EXPECT_TRUE(watcher.TakeChanges().empty()) << "each change is reported once";

    // Editors save by writing a temporary file and renaming it over the old one.
    Write("tmp~", "new");
    // Drops the report for the temporary file, so the count of 1 below covers the rename alone.
    watcher.TakeChanges();
    fs::rename(folder / "tmp~", folder / "Text.TXT");
    changes = watcher.TakeChanges();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], "Text.TXT");
}

TEST_F(FolderWatcherTest, IgnoresSubfoldersAndReadsAndDeletes) {
    fs::create_directories(folder / "sub");
    Write("a.txt", "a");
    FolderWatcher watcher;
    ASSERT_TRUE(watcher.Watch(folder.string()));
    Write("sub/b.txt", "b");
    {
        std::ifstream in(folder / "a.txt");
        std::string s;
        in >> s;
    }
    fs::remove(folder / "a.txt");
    EXPECT_TRUE(watcher.TakeChanges().empty());
}

TEST_F(FolderWatcherTest, FailsOnMissingFolderAndEndsWhenTheFolderGoes) {
    FolderWatcher watcher;
    EXPECT_FALSE(watcher.Watch((folder / "missing").string()));
    EXPECT_FALSE(watcher.IsWatching());
    Write("plain-file", "x");
    EXPECT_FALSE(watcher.Watch((folder / "plain-file").string())) << "a file is not a folder";

    fs::create_directories(folder / "gone");
    // The watcher that has just failed twice is used again: a failed Watch must not spoil a later
    // one.
    ASSERT_TRUE(watcher.Watch((folder / "gone").string()));
    fs::remove_all(folder / "gone");
    watcher.TakeChanges();
    EXPECT_FALSE(watcher.IsWatching());
    EXPECT_TRUE(watcher.TakeChanges().empty());
}
