/*
 * Drives ConfigFile through real ini files in a temporary folder, made either by the Write helper
 * or by the class's own setters. Where writing is tested, the text on disk is compared or a second
 * ConfigFile is opened on the same path, so the checks see what was stored and not what the first
 * object remembers. The damaged files form a table that runs through one parameterized body, which
 * relies on every text beginning with the same two good lines.
 */
#include "base/config_file.h"

#include <gtest/gtest.h>

#include "base/log.h"
#include "base/os.h"
#include "temp_dir.h"

namespace {

std::string Read(const std::string& path) {
    std::string text;
    OSReadFile(path, text);
    return text;
}

void Write(const std::string& path, const std::string& text) {
    OSWriteFileAtomic(path, text);
}

TEST(ConfigFile, TypedReadsWithDefaults) {
    TempDir dir;
    std::string path = dir / "a.ini";
    Write(path, "[Audio Encoding]\nBitrate=128\nCodec=AAC\n[Video]\nDownscale=1.5\nFPS=\"30\"\n");
    ConfigFile cfg;
    ASSERT_TRUE(cfg.Open(path));
    // In the lookups that should succeed the default differs from the stored value, here 96
    // against 128, so falling back to it would fail the check.
    EXPECT_EQ(cfg.GetInt("Audio Encoding", "Bitrate", 96), 128);
    EXPECT_EQ(cfg.GetInt("audio encoding", "BITRATE", 96), 128) << "keys ignore case";
    EXPECT_EQ(cfg.GetInt("Video", "FPS", 0), 30) << "a quoted number reads as a number";
    EXPECT_FLOAT_EQ(cfg.GetFloat("Video", "Downscale", 1.0f), 1.5f);
    EXPECT_EQ(cfg.GetInt("Audio Encoding", "Codec", 7), 7) << "no digits: the default";
    EXPECT_EQ(cfg.GetInt("Missing", "Key", 42), 42);
    // Without a default the result is an optional, which tells a missing key from one stored
    // empty.
    EXPECT_FALSE(cfg.GetString("Video", "Missing").has_value());
    EXPECT_TRUE(cfg.HasKey("Video", "fps"));
}

TEST(ConfigFile, EverySetReachesTheDiskAtOnce) {
    TempDir dir;
    std::string path = dir / "b.ini";
    ConfigFile cfg;
    ASSERT_TRUE(cfg.Create(path));
    cfg.SetString("General", "Profile", "Untitled");
    cfg.SetInt("General", "MaxLogs", 20);
    cfg.SetFloat("Audio", "MicVolume", 0.5f);
    cfg.SetString("General", "profile", "Other"); // same key, other case: replaced
    // A replaced key keeps its first place and spelling: the line still says Profile and stands
    // above MaxLogs, although the last call wrote it in lower case after Audio was added. cfg is
    // still open here, so the text must be complete without a close.
    EXPECT_EQ(Read(path), "[General]\nProfile=Other\nMaxLogs=20\n[Audio]\nMicVolume=0.5\n");

    ConfigFile again;
    ASSERT_TRUE(again.Open(path));
    EXPECT_EQ(again.GetString("General", "Profile", ""), "Other");
    EXPECT_FLOAT_EQ(again.GetFloat("Audio", "MicVolume"), 0.5f);
}

TEST(ConfigFile, EveryValueReadsBackAsSetAndAddsNoLinesOfItsOwn) {
    // Typed or pasted texts (a stream key in quotes, a path with a blank at its end) and texts
    // from the platform, written and read again after a restart.
    struct Case {
        const char* name;
        std::string value;
        // Expected both from the object that set the value and from a fresh one. It differs from
        // value just for line breaks, where each character becomes one blank: \n gives one, \r\n
        // gives two.
        std::string readBack;
    };
    const Case cases[] = {
        {"plain", "rtmp://host/live", "rtmp://host/live"},
        {"in quotes", "\"abc123\"", "\"abc123\""},
        {"opening quote only", "\"abc123", "\"abc123"},
        {"closing quote only", "abc123\"", "abc123\""},
        {"a lone quote", "\"", "\""},
        {"blanks at the edges", "  /home/host/videos ", "  /home/host/videos "},
        {"empty", "", ""},
        {"line breaks", "key\n[Video]\r\nDownscale=3", "key [Video]  Downscale=3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir / "c.ini";
        {
            ConfigFile cfg;
            ASSERT_TRUE(cfg.Create(path));
            ASSERT_TRUE(cfg.SetString("Publish", "PlayPath", c.value));
            // The default is a question mark so that the empty case can tell a stored empty value
            // from a missing key.
            EXPECT_EQ(cfg.GetString("Publish", "PlayPath", "?"), c.readBack);
            // Written after PlayPath, so a quote or line break that leaked out of that value would
            // disturb the reading of this key.
            ASSERT_TRUE(cfg.SetInt("Publish", "Mode", 1));
        }
        ConfigFile again;
        ASSERT_TRUE(again.Open(path));
        EXPECT_FALSE(again.HadReadError()) << Read(path);
        EXPECT_EQ(again.GetString("Publish", "PlayPath", "?"), c.readBack);
        EXPECT_EQ(again.GetInt("Publish", "Mode", 0), 1) << "the keys after it are read";
        // The line break case carries a whole [Video] section in its value. Had the breaks reached
        // the file, Downscale would now be a real key.
        EXPECT_FALSE(again.HasKey("Video", "Downscale"));
    }
}

TEST(ConfigFile, OpenAlwaysCreatesAndPlainOpenDoesNot) {
    TempDir dir;
    ConfigFile cfg;
    EXPECT_FALSE(cfg.Open(dir / "missing.ini"));
    EXPECT_FALSE(OSFileExists(dir / "missing.ini"));
    // The same object is used after its failed Open, so a failure must leave it able to open
    // another time.
    EXPECT_TRUE(cfg.Open(dir / "missing.ini", true));
    EXPECT_TRUE(OSFileExists(dir / "missing.ini"));
}

// A damaged file is read up to the fault, warned about once with file and line, and written
// back whole: nothing it held is lost by a later Set.
struct DamagedCase {
    // Becomes the end of the test's name, so it must be unique and hold just letters, digits and
    // underscores.
    const char* name;
    std::string text;
    int badLine;
};

class ConfigFileDamaged : public testing::TestWithParam<DamagedCase> {};

TEST_P(ConfigFileDamaged, ReadsAsFarAsValidAndKeepsEveryLine) {
    const DamagedCase& c = GetParam();
    TempDir dir;
    std::string path = dir / "damaged.ini";
    Write(path, c.text);
    LogCapture log;
    ConfigFile cfg;
    ASSERT_TRUE(cfg.Open(path));
    EXPECT_TRUE(cfg.HadReadError());
    EXPECT_EQ(log.Count("damaged.ini' line " + std::to_string(c.badLine)), 1);
    // Counted apart from the exact message above, so a second warning in other words is caught
    // too.
    EXPECT_EQ(log.Count("Warning"), 1);
    EXPECT_EQ(cfg.GetString("Video", "FPS", ""), "30") << "the part before the fault is read";
    // In missing_bracket, a reader that skipped the bad [Audio line and went on would file After
    // under Video.
    EXPECT_FALSE(cfg.HasKey("Video", "After")) << "nothing after the fault is taken";

    // Two kinds of write are tried: a change to a key that was read, and a new section that needs
    // a place in the file.
    ASSERT_TRUE(cfg.SetString("Video", "FPS", "60"));
    ASSERT_TRUE(cfg.SetString("Publish", "Mode", "1"));
    std::string written = Read(path);
    std::string original = c.text;
    size_t faultAt = original.find('\n', original.find("FPS=30"));
    std::string tail = original.substr(faultAt + 1);
    EXPECT_NE(written.find(tail), std::string::npos) << "the unread lines are written back";

    ConfigFile reread;
    ASSERT_TRUE(reread.Open(path));
    EXPECT_EQ(reread.GetString("Video", "FPS", ""), "60");
    // A section put below the fault would not be reached by this second read, and the lookup would
    // give the empty default.
    EXPECT_EQ(reread.GetString("Publish", "Mode", ""), "1") << "new sections land before the fault";
}

// The long_line value alone is kMaxLineLength characters, so with "Name=" before it the line is
// five over the limit. The truncated text ends in the middle of a key, with neither an equals sign
// nor a line break.
INSTANTIATE_TEST_SUITE_P(
    Faults, ConfigFileDamaged,
    testing::Values(DamagedCase{"garbage", "[Video]\nFPS=30\n\x01\x02garbage\nAfter=1\n", 3},
                    DamagedCase{"missing_bracket", "[Video]\nFPS=30\n[Audio\nAfter=1\n", 3},
                    DamagedCase{"unterminated", "[Video]\nFPS=30\nName=\"abc\nAfter=1\n", 3},
                    DamagedCase{"truncated", "[Video]\nFPS=30\nAft", 3},
                    DamagedCase{"long_line",
                                "[Video]\nFPS=30\nName=" +
                                    std::string(ConfigFile::kMaxLineLength, 'x') + "\nAfter=1\n",
                                3}),
    [](const testing::TestParamInfo<DamagedCase>& info) { return info.param.name; });

} // namespace
