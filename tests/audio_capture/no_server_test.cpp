// Every entry point with no sound server to talk to: clear warnings (fatal for the
// keep-alive stream), nothing half made.
#include "audio/capture/audio_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "base/log.h"

namespace {

class NoSoundServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* old = std::getenv("PULSE_SERVER"))
            saved = old;
        setenv("PULSE_SERVER", "unix:/nonexistent/tidra/native", 1);
    }
    void TearDown() override {
        if (saved.empty())
            unsetenv("PULSE_SERVER");
        else
            setenv("PULSE_SERVER", saved.c_str(), 1);
    }
    std::string saved;
};

TEST_F(NoSoundServer, SourcesFailWithTheirWarning) {
    struct Case {
        bool bMic;
        const char* id;
        const char* warning;
    };
    const Case cases[] = {
        {false, "", "MMDeviceAudioSource::Initialize(0): Could not create IMMDevice = "},
        {true, "Default", "MMDeviceAudioSource::Initialize(1): Could not create IMMDevice = "},
    };
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_EQ(CreateAudioSource(c.bMic, c.id, false), nullptr);
        EXPECT_TRUE(log.Contains(c.warning)) << c.warning;
    }
}

TEST_F(NoSoundServer, DeviceListStaysUntouched) {
    LogCapture log;
    List<AudioDeviceInfo> devices;
    devices.push_back({"keep", "me"});
    GetAudioDevices(devices);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].strID, "keep");
    EXPECT_TRUE(log.Contains("GetAudioDevices: Could not create IMMDeviceEnumerator"));
    String id = "unchanged";
    EXPECT_FALSE(GetDefaultMicID(id));
    EXPECT_EQ(id, "unchanged");
}

TEST_F(NoSoundServer, SilentRenderStreamIsFatal) {
    ScopedCrashThrows crashThrows;
    try {
        StartSilentRenderStream();
        FAIL() << "started without a server";
    } catch (const CrashException& e) {
        EXPECT_STREQ(e.what(), "Could not create IMMDeviceEnumerator");
    }
    EXPECT_FALSE(SilentRenderStreamRunning());
}

} // namespace
