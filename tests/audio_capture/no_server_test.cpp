// Every entry point with no sound server to talk to: clear warnings (fatal for the
// keep-alive stream), nothing half made.
#include "audio/capture/audio_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "base/log.h"
#include "base/os.h"

namespace {

// Points the process-wide PULSE_SERVER variable at a socket that does not exist for the length of
// one test, then puts the old value back so that later tests in the same process still find their
// server.
class NoSoundServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* old = std::getenv("PULSE_SERVER"))
            saved = old;
        setenv("PULSE_SERVER", "unix:/nonexistent/tidra/native", 1);
    }
    void TearDown() override {
        // An empty string stands for "was not set", so the variable is removed rather than set to
        // nothing.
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
    // The digit in each expected warning follows bMic: 0 for desktop, 1 for microphone.
    const Case cases[] = {
        {false, "", "MMDeviceAudioSource::Initialize(0): Could not create IMMDevice = "},
        {true, "Default", "MMDeviceAudioSource::Initialize(1): Could not create IMMDevice = "},
    };
    for (const Case& c : cases) {
        // Created anew for each case, so a warning from the previous case cannot satisfy this one.
        LogCapture log;
        EXPECT_EQ(CreateAudioSource(c.bMic, c.id, false), nullptr);
        EXPECT_TRUE(log.Contains(c.warning)) << c.warning;
    }
}

TEST_F(NoSoundServer, DeviceListStaysUntouched) {
    LogCapture log;
    List<AudioDeviceInfo> devices;
    // A marker entry: a failed listing must neither clear the list nor append to it.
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
    // Turns the fatal error into a CrashException, which lets the test read its message and go on
    // to check that no stream is left running.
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

namespace {

TEST(SilentAudioSource, GivesZeroBlocksOnlyWhileCapturingStampedFromTheFirst) {
    std::unique_ptr<AudioSource> source = CreateSilentAudioSource();
    float* block = nullptr;
    // 99 is a value the first block must overwrite with 0.
    uint32_t frames = 0, timestamp = 99;
    EXPECT_EQ(source->QueryAudio(), NoAudioAvailable) << "nothing before the capture starts";
    EXPECT_FALSE(source->GetBuffer(block, frames, timestamp));

    source->StartCapture();
    ASSERT_EQ(source->QueryAudio(), AudioAvailable) << "the first block is due at once";
    ASSERT_TRUE(source->GetBuffer(block, frames, timestamp));
    EXPECT_EQ(frames, kAudioBlockFrames);
    EXPECT_EQ(timestamp, 0u);
    // The audio loop scales and mixes in place; the same block twice keeps that.
    std::fill(block, block + 2 * frames, 0.5f);
    float* again = nullptr;
    // No QueryAudio comes between the two GetBuffer calls, so the source must return the same
    // block with the 0.5 samples intact, not a freshly zeroed one.
    ASSERT_TRUE(source->GetBuffer(again, frames, timestamp));
    EXPECT_EQ(again, block);
    EXPECT_EQ(again[0], 0.5f);

    // Every later block is silence again, 10 ms after the one before.
    uint32_t last = timestamp;
    // The block still holds 0.5 when this loop starts, so the first pass proves that the source
    // zeroes it before handing it out again. The expected stamps are 10, 20 and 30.
    for (int n = 0; n < 3; ++n) {
        int32_t r;
        // Polls in steps shorter than the 10 ms block spacing; a result other than
        // NoAudioAvailable ends the wait and is then checked.
        while ((r = source->QueryAudio()) == NoAudioAvailable)
            OSSleep(2);
        ASSERT_EQ(r, AudioAvailable);
        ASSERT_TRUE(source->GetBuffer(block, frames, timestamp));
        EXPECT_EQ(timestamp, last + 10);
        last = timestamp;
        EXPECT_TRUE(std::all_of(block, block + 2 * frames, [](float v) { return v == 0.0f; }));
    }

    // Stopping has to silence QueryAudio at once, even if another block would soon be due.
    source->StopCapture();
    EXPECT_EQ(source->QueryAudio(), NoAudioAvailable);
}

} // namespace
