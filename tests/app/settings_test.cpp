#include "app/settings.h"

#include <gtest/gtest.h>

#include "app_fixture.h"
#include "base/os.h"

namespace {

using Settings = AppHome;

void WriteFile(const std::string& path, const std::string& text) {
    OSWriteFileAtomic(path, text);
}

TEST_F(Settings, EmptyProfilesFolderMakesUntitledWithCreatedValuesInOrder) {
    OpenGlobalSettings();
    EXPECT_EQ(GlobalConfig().GetInt("General", "MaxLogs", 0), 20) << "a new global file";
    ChooseProfile();
    EXPECT_EQ(CurrentProfileName(), "Untitled");
    EXPECT_EQ(GlobalConfig().GetString("General", "Profile", ""), "Untitled");
    std::string text;
    ASSERT_TRUE(OSReadFile(Prog("profiles/Untitled.ini"), text));
    EXPECT_EQ(text,
              "[Audio]\nDevice=Default\nMicVolume=1.0\nDesktopVolume=1.0\n"
              "[Video]\nMonitor=0\nFPS=30\nDownscale=1.0\nDisableAero=0\n"
              "[Video Encoding]\nBufferSize=1000\nMaxBitrate=1000\nPreset=veryfast\nQuality=8\n"
              "[Audio Encoding]\nFormat=1\nBitrate=128\nCodec=AAC\n"
              "[Publish]\nService=0\nMode=1\nSavePath=" +
                  Prog("savefiles") + "\n");
    EXPECT_EQ(ProfileInt("Audio Encoding", "Bitrate"), 128) << "\"128\" reads as an integer";
    EXPECT_EQ(ProfileInt("Publish", "FrameDropBufferTime"), 2000) << "read default of the table";
}

TEST_F(Settings, DeletedProfileFallsBackToTheFirstFound) {
    WriteFile(Prog("profiles/beta.ini"), "[Video]\nFPS=25\n");
    WriteFile(Prog("profiles/alpha.ini"), "[Video]\nFPS=50\n");
    WriteFile(Prog("global.ini"), "[General]\nProfile=gone\nLastAppVersion=1106\n");
    OpenGlobalSettings();
    ChooseProfile();
    EXPECT_EQ(CurrentProfileName(), "alpha");
    EXPECT_EQ(GlobalConfig().GetString("General", "Profile", ""), "alpha");
    EXPECT_EQ(ProfileInt("Video", "FPS"), 50);
    EXPECT_FALSE(OSFileExists(Prog("profiles/Untitled.ini")));
}

TEST_F(Settings, NamedProfileIsUsedAndAFolderNamedIniIsNot) {
    OSCreateDirectory(Prog("profiles/aaa.ini"));
    WriteFile(Prog("profiles/main.ini"), "[Video]\nFPS=60\n");
    WriteFile(Prog("global.ini"), "[General]\nProfile=nothere\nLastAppVersion=1106\n");
    OpenGlobalSettings();
    ChooseProfile();
    EXPECT_EQ(CurrentProfileName(), "main");
}

// The upgrade runs on every start until a normal exit has written the current version.
TEST_F(Settings, UrlUpgradeRepeatsUntilANormalExit) {
    WriteFile(Prog("profiles/old.ini"), "[Publish]\nServer=live.example.com\nChannel=room7\n");
    WriteFile(Prog("profiles/custom.ini"), "[Publish]\nServer=rtmp://host/app\nService=3\n");
    WriteFile(Prog("profiles/plain.ini"), "[Video]\nFPS=30\n");
    WriteFile(Prog("global.ini"), "[General]\nProfile=old\nLastAppVersion=1000\n");
    for (int start = 0; start < 2; ++start) {
        OpenGlobalSettings();
        // Someone edits the URL between runs; an unfinished upgrade writes it again.
        ConfigFile edit;
        ASSERT_TRUE(edit.Open(Prog("profiles/old.ini")));
        edit.SetString("Publish", "URL", "edited");
        ChooseProfile();
        EXPECT_EQ(AppConfig().GetString("Publish", "URL", ""), "rtmp://live.example.com/room7");
        CloseSettings();
    }
    ConfigFile custom;
    ASSERT_TRUE(custom.Open(Prog("profiles/custom.ini")));
    EXPECT_EQ(custom.GetString("Publish", "URL", ""), "rtmp://host/app");
    std::string plain;
    OSReadFile(Prog("profiles/plain.ini"), plain);
    EXPECT_EQ(plain, "[Video]\nFPS=30\n") << "files without Server are left alone";

    OpenGlobalSettings();
    GlobalConfig().SetInt("General", "LastAppVersion", kAppVersion); // the shutdown write
    CloseSettings();
    ConfigFile edit;
    ASSERT_TRUE(edit.Open(Prog("profiles/old.ini")));
    edit.SetString("Publish", "URL", "edited");
    OpenGlobalSettings();
    ChooseProfile();
    EXPECT_EQ(AppConfig().GetString("Publish", "URL", ""), "edited");
}

TEST_F(Settings, BadSavePathIsOnlyChangedOnYes) {
    WriteFile(Prog("profiles/p.ini"), "[Publish]\nSavePath=/no/such/folder\n");
    WriteFile(Prog("global.ini"), "[General]\nProfile=p\nLastAppVersion=1106\n");
    OpenGlobalSettings();
    ChooseProfile(); // no question asked: the answer is No
    EXPECT_EQ(AppConfig().GetString("Publish", "SavePath", ""), "/no/such/folder");
    CloseSettings();

    std::string asked;
    SetSavePathQuestion([&](const std::string& caption, const std::string&) {
        asked = caption;
        return true;
    });
    OpenGlobalSettings();
    ChooseProfile();
    EXPECT_FALSE(asked.empty());
    EXPECT_EQ(AppConfig().GetString("Publish", "SavePath", ""), Prog("savefiles"));
}

TEST_F(Settings, UnreadableProfileIsReplacedAndLeftAlone) {
    // A folder named like the profile cannot be opened as a file.
    OSCreateDirectory(Prog("profiles/broken.ini"));
    WriteFile(Prog("global.ini"), "[General]\nProfile=broken\nLastAppVersion=1106\n");
    OpenGlobalSettings();
    ChooseProfile();
    EXPECT_EQ(CurrentProfileName(), "Untitled");
    EXPECT_TRUE(OSDirectoryExists(Prog("profiles/broken.ini")));
}

} // namespace
