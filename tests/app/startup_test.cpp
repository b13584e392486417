#include "app/startup.h"

#include <gtest/gtest.h>

#include "app_fixture.h"
#include "base/log.h"
#include "base/os.h"
#include "base/strings.h"

namespace {

using Startup = AppHome;

TEST_F(Startup, RotationRemovesExactlyTheFirstLogAtTheLimit) {
    for (int i = 0; i < 20; ++i)
        OSWriteFileAtomic(Prog(FormattedString("logs/2026-01-%02d-0000-00.log", i + 1)), "x");
    OSCreateDirectory(Prog("logs/0000-folder.log")); // a folder does not count
    OSWriteFileAtomic(Prog("logs/notes.txt"), "x");
    auto removed = RotateLogs(20);
    ASSERT_TRUE(removed.has_value());
    EXPECT_EQ(*removed, "2026-01-01-0000-00.log");
    EXPECT_FALSE(OSFileExists(Prog("logs/2026-01-01-0000-00.log")));
    EXPECT_TRUE(OSFileExists(Prog("logs/2026-01-02-0000-00.log")));
    EXPECT_FALSE(RotateLogs(20).has_value()) << "19 left: below the limit";
    EXPECT_TRUE(OSDirectoryExists(Prog("logs/0000-folder.log")));
}

TEST_F(Startup, RunLogIsNamedByTheStartTime) {
    std::tm t{};
    t.tm_year = 126;
    t.tm_mon = 0;
    t.tm_mday = 5;
    t.tm_hour = 9;
    t.tm_min = 7;
    t.tm_sec = 3;
    EXPECT_EQ(RunLogPath(t), Prog("logs/2026-01-05-0907-03.log"));
}

TEST_F(Startup, UnwritableProgramDirectoryIsFatalWithTheFolderNamed) {
    // A file where the program directory should be: nothing can be created below it.
    OSWriteFileAtomic(home / "file", "x");
    SetAppPath(home / "file");
    ScopedCrashThrows throws;
    try {
        CreateProgramDirectories();
        FAIL() << "no fatal error";
    } catch (const CrashException& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Couldn't create directory '" + (home / "file") + "/profiles'");
    }
}

TEST_F(Startup, DesktopEntryIsWrittenOnEveryStart) {
    OSCreateDirectory(home / "user/Desktop");
    EXPECT_EQ(WriteDesktopEntry("/opt/tidra/tidra"), 2);
    std::string first;
    ASSERT_TRUE(OSReadFile(home / "user/Desktop/Tidra.desktop", first));
    EXPECT_NE(first.find("Exec=\"/opt/tidra/tidra\"\n"), std::string::npos);
    EXPECT_NE(first.find("Path=/opt/tidra\n"), std::string::npos);
    OSWriteFileAtomic(home / "user/Desktop/Tidra.desktop", "stale");
    EXPECT_EQ(WriteDesktopEntry("/opt/tidra/tidra"), 2);
    std::string again;
    OSReadFile(home / "user/Desktop/Tidra.desktop", again);
    EXPECT_EQ(again, first);
    EXPECT_TRUE(OSFileExists(home / "user/.local/share/applications/Tidra.desktop"));
}

TEST_F(Startup, DesktopEntryQuotesTheProgramFolderWhateverItsName) {
    // A folder name the launcher would otherwise take as shell syntax, field codes or the
    // start of another key.
    const std::string folder = "/opt/my \"t$(x)`\\100%/a\nExec=evil";
    ASSERT_EQ(WriteDesktopEntry(folder + "/tidra"), 1);
    std::string entry;
    ASSERT_TRUE(OSReadFile(home / "user/.local/share/applications/Tidra.desktop", entry));
    EXPECT_NE(
        entry.find("Exec=\"/opt/my \\\\\"t\\\\$(x)\\\\`\\\\\\\\100%%/a\\nExec=evil/tidra\"\n"),
        std::string::npos)
        << entry;
    EXPECT_NE(entry.find("Path=/opt/my \"t$(x)`\\\\100%/a\\nExec=evil\n"), std::string::npos)
        << entry;
    size_t execLines = 0;
    for (size_t at = entry.find("\nExec="); at != std::string::npos;
         at = entry.find("\nExec=", at + 1))
        ++execLines;
    EXPECT_EQ(execLines, 1u);
}

TEST_F(Startup, NoDesktopFolderSkipsOnlyThatEntry) {
    EXPECT_EQ(WriteDesktopEntry("/opt/tidra/tidra"), 1);
    EXPECT_FALSE(DesktopFolder().has_value());
}

} // namespace
