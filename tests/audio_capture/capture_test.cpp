// Capture against the real sound server (scripts/with-services -s pulse).
#include "audio/capture/audio_capture.h"

#include <gtest/gtest.h>

#include "app/settings.h"
#include "base/locale_lookup.h"
#include "base/log.h"
#include "pulse_fixture.h"

namespace {

using namespace pulse_test;

MMDeviceAudioSource& AsDevice(AudioSource& source) {
    return dynamic_cast<MMDeviceAudioSource&>(source);
}

void ExpectSteadyTimestamps(const Capture& capture) {
    ASSERT_FALSE(capture.timestamps.empty());
    EXPECT_EQ(capture.badBlocks, 0) << "every block has 441 frames";
    for (size_t i = 1; i < capture.timestamps.size(); i++)
        ASSERT_GE(capture.timestamps[i], capture.timestamps[i - 1]) << "block " << i;
    // Counted from the device's samples: block k (0-based) ends at (k + 1) x 10 ms and the
    // packet it came from started at most one packet (about 10 ms) before.
    const size_t k = capture.timestamps.size() - 1;
    EXPECT_NEAR(static_cast<double>(capture.timestamps[k]), (k + 1) * 10.0, 40.0);
}

// Desktop sound: the default sink's monitor, at its own 44.1 kHz (no resampling).
TEST(AudioCapture, DesktopSoundCarriesWhatPlaysIntoTheDefaultSink) {
    REQUIRE_PULSE();
    std::unique_ptr<AudioSource> source = CreateAudioSource(false, "", false);
    ASSERT_TRUE(source);
    EXPECT_FALSE(AsDevice(*source).Resampling());
    EXPECT_EQ(AsDevice(*source).InputChannels(), 2u);
    Capture capture =
        PlayAndCapture(*source, "tidra_desktop", 44100, {{1250, 0.5}, {1250, 0.5}}, "");
    ExpectSteadyTimestamps(capture);
    EXPECT_NEAR(ToneLevel(capture.samples, 0, 1250), 0.5, 0.05);
    EXPECT_NEAR(ToneLevel(capture.samples, 1, 1250), 0.5, 0.05);
}

// A 48 kHz device comes out as 441-frame blocks of 44.1 kHz with each tone on its side,
// through either converter.
TEST(AudioCapture, ResampledDeviceGivesTenMillisecondBlocks) {
    REQUIRE_PULSE();
    for (bool bHighQuality : {false, true}) {
        SCOPED_TRACE(bHighQuality ? "sinc" : "linear");
        TestSink sink("rate=48000 channels=2", "48k");
        std::unique_ptr<AudioSource> source = CreateAudioSource(true, sink.Monitor(), bHighQuality);
        ASSERT_TRUE(source);
        EXPECT_TRUE(AsDevice(*source).Resampling());
        EXPECT_EQ(AsDevice(*source).InputSamplesPerSec(), 48000u);
        Capture capture =
            PlayAndCapture(*source, sink.name, 48000, {{1000, 0.5}, {1500, 0.25}}, "");
        ExpectSteadyTimestamps(capture);
        EXPECT_NEAR(ToneLevel(capture.samples, 0, 1000), 0.5, 0.05);
        EXPECT_NEAR(ToneLevel(capture.samples, 1, 1500), 0.25, 0.025);
        EXPECT_LT(ToneLevel(capture.samples, 0, 1500), 0.02) << "right tone leaked left";
        EXPECT_LT(ToneLevel(capture.samples, 1, 1000), 0.02) << "left tone leaked right";
    }
}

// Without an explicit choice the converter follows the profile's [Audio]
// "UseHighQualityResampling"; a 44.1 kHz device needs none.
TEST(AudioCapture, ConverterFollowsTheProfile) {
    REQUIRE_PULSE();
    const std::string profile = "/tmp/" + UniqueName("profile") + ".ini";
    ASSERT_TRUE(AppConfig().Create(profile));
    TestSink sink48("rate=48000 channels=2", "hq");
    TestSink sink44("rate=44100 channels=2", "nohq");
    struct Case {
        const TestSink& sink;
        int setting;
        int converter;
    };
    const Case cases[] = {{sink48, 1, SRC_SINC_FASTEST}, {sink48, 0, SRC_LINEAR}, {sink44, 1, -1}};
    for (const Case& c : cases) {
        AppConfig().SetInt("Audio", "UseHighQualityResampling", c.setting);
        std::unique_ptr<AudioSource> source = CreateAudioSource(true, c.sink.Monitor());
        ASSERT_TRUE(source);
        EXPECT_EQ(AsDevice(*source).ConverterType(), c.converter)
            << c.sink.name << " setting " << c.setting;
    }
    AppConfig().Close();
    std::remove(profile.c_str());
}

// A 5.1 device whose channels come in ALSA order (FL FR RL RR FC LFE): every channel must
// reach the sides by its position, not by its index.
TEST(AudioCapture, SurroundDeviceIsMixedDownByPosition) {
    REQUIRE_PULSE();
    const std::string map = "front-left,front-right,rear-left,rear-right,front-center,lfe";
    TestSink sink("rate=44100 channels=6 channel_map=" + map, "51");
    LogCapture log;
    std::unique_ptr<AudioSource> source = CreateAudioSource(true, sink.Monitor(), false);
    ASSERT_TRUE(source);
    EXPECT_EQ(AsDevice(*source).InputChannelMask(), 0x3Fu);
    EXPECT_TRUE(log.Contains("Using 5.1 speaker setup"));

    Capture capture = PlayAndCapture(
        *source, sink.name, 44100,
        {{500, 0.2}, {600, 0.2}, {700, 0.2}, {800, 0.2}, {1000, 0.3}, {200, 0.1}}, map);
    const double s = 0.70710677, c = 0.70710677, lf = 2.2360680;
    struct Expect {
        const char* what;
        double frequency, left, right;
    };
    const Expect expects[] = {
        {"front left", 500, 0.2, 0},          {"front right", 600, 0, 0.2},
        {"rear left", 700, 0.2 * s, 0.2 * s}, {"rear right", 800, 0.2 * s, 0.2 * s},
        {"centre", 1000, 0.3 * c, 0.3 * c},   {"LFE", 200, 0.1 * lf, 0.1 * lf},
    };
    for (const Expect& e : expects) {
        EXPECT_NEAR(ToneLevel(capture.samples, 0, e.frequency), e.left, 0.02) << e.what << " L";
        EXPECT_NEAR(ToneLevel(capture.samples, 1, e.frequency), e.right, 0.02) << e.what << " R";
    }
    // The rear channels go to the sides in opposite phase, the centre in phase.
    EXPECT_LT(ToneLevel(capture.samples, 2, 700), 0.02) << "rear left: L + R cancels";
    EXPECT_LT(ToneLevel(capture.samples, 3, 1000), 0.02) << "centre: L - R cancels";
}

// Seven channels without positions: not a layout of the table. It is mixed down (front
// pair plus the rest averaged in) with one warning, and capture goes on.
TEST(AudioCapture, UnknownLayoutIsMixedDownWithOneWarning) {
    REQUIRE_PULSE();
    const std::string map = "aux0,aux1,aux2,aux3,aux4,aux5,aux6";
    TestSink sink("rate=44100 channels=7 channel_map=" + map, "aux7");
    LogCapture log;
    std::unique_ptr<AudioSource> source = CreateAudioSource(true, sink.Monitor(), false);
    ASSERT_TRUE(source);
    EXPECT_TRUE(log.Contains("Using unknown speaker setup: 0x0"));
    Capture capture = PlayAndCapture(
        *source, sink.name, 44100,
        {{500, 0.2}, {600, 0.2}, {700, 0.3}, {800, 0.3}, {900, 0.3}, {1000, 0.3}, {1100, 0.3}},
        map);
    EXPECT_EQ(log.Count("mixing the first two as front left/right"), 1);
    EXPECT_NEAR(ToneLevel(capture.samples, 0, 500), 0.2, 0.02);
    EXPECT_NEAR(ToneLevel(capture.samples, 1, 600), 0.2, 0.02);
    EXPECT_LT(ToneLevel(capture.samples, 1, 500), 0.01);
    const double rest = 0.3 * 0.70710677 / 5;
    for (double f : {700, 800, 900, 1000, 1100}) {
        EXPECT_NEAR(ToneLevel(capture.samples, 0, f), rest, 0.01) << f << " Hz left";
        EXPECT_NEAR(ToneLevel(capture.samples, 1, f), rest, 0.01) << f << " Hz right";
    }
}

// The default source by "Default", with the log lines a microphone gets.
TEST(AudioCapture, DefaultMicrophone) {
    REQUIRE_PULSE();
    String id;
    ASSERT_TRUE(GetDefaultMicID(id));
    EXPECT_EQ(id, "tidra_mic.monitor");
    LogCapture log;
    std::unique_ptr<AudioSource> source = CreateAudioSource(true, "Default", false);
    ASSERT_TRUE(source);
    EXPECT_TRUE(log.Contains(std::string(42, '-')));
    EXPECT_TRUE(log.Contains("Using auxilary audio input: Monitor of TidraMic"));
}

TEST(AudioCapture, TwoGetBufferCallsGiveTheSameBlock) {
    REQUIRE_PULSE();
    TestSink sink("rate=44100 channels=2", "twice");
    std::unique_ptr<AudioSource> source = CreateAudioSource(true, sink.Monitor(), false);
    ASSERT_TRUE(source);
    float* first = nullptr;
    uint32_t frames = 0, timestamp = 0;
    EXPECT_FALSE(source->GetBuffer(first, frames, timestamp)) << "nothing captured yet";
    source->StartCapture();
    TonePlayer player(sink.name, 44100, {{440, 0.5}, {440, 0.5}}, "", 1.0);
    const uint64_t deadline = OSGetTime() + 10000;
    while (source->QueryAudio() != AudioAvailable && OSGetTime() < deadline)
        OSSleep(5);
    ASSERT_TRUE(source->GetBuffer(first, frames, timestamp));
    std::vector<float> copy(first, first + kAudioBlockFloats);
    float* second = nullptr;
    uint32_t frames2 = 0, timestamp2 = 0;
    ASSERT_TRUE(source->GetBuffer(second, frames2, timestamp2));
    EXPECT_EQ(second, first);
    EXPECT_EQ(frames2, kAudioBlockFrames);
    EXPECT_EQ(timestamp2, timestamp);
    EXPECT_EQ(std::vector<float>(second, second + kAudioBlockFloats), copy);
}

// Timestamps count samples, so a pause between StopCapture and StartCapture must move
// them on by (at least) the paused time rather than join the two parts.
TEST(AudioCapture, PauseMovesTimestampsOn) {
    REQUIRE_PULSE();
    TestSink sink("rate=48000 channels=2", "pause");
    std::unique_ptr<AudioSource> source = CreateAudioSource(true, sink.Monitor(), false);
    ASSERT_TRUE(source);
    source->StartCapture();
    Capture before;
    CaptureWhile(*source, before, [&] { return before.timestamps.size() < 30; });
    ASSERT_GE(before.timestamps.size(), 30u);
    source->StopCapture();
    OSSleep(600);
    source->StartCapture();
    Capture after;
    CaptureWhile(*source, after, [&] { return after.timestamps.size() < 10; });
    ASSERT_GE(after.timestamps.size(), 10u);
    EXPECT_GE(after.timestamps.back(), before.timestamps.back() + 550);
}

// The device disappears mid-capture: one warning, then silence at the real-time pace
// with timestamps that go on, so the session's audio never stops.
TEST(AudioCapture, VanishedDeviceYieldsPacedSilence) {
    REQUIRE_PULSE();
    TestSink sink("rate=48000 channels=2", "gone");
    std::unique_ptr<AudioSource> source = CreateAudioSource(true, sink.Monitor(), false);
    ASSERT_TRUE(source);
    source->StartCapture();
    Capture before;
    CaptureWhile(*source, before, [&] { return before.timestamps.size() < 20; });
    ASSERT_GE(before.timestamps.size(), 20u);

    LogCapture log;
    sink.Unload();
    Capture after;
    CaptureWhile(*source, after, [&] { return after.timestamps.size() < 50; });
    ASSERT_GE(after.timestamps.size(), 50u) << "silence blocks keep coming";
    EXPECT_EQ(log.Count("MMDeviceAudioSource::GetBuffer: GetNextPacketSize failed"), 1);
    // The last 40 blocks are pure silence (the first few may hold what was left over).
    for (size_t i = after.samples.size() - 40 * kAudioBlockFloats; i < after.samples.size(); i++)
        ASSERT_EQ(after.samples[i], 0.0f) << i;
    EXPECT_GT(after.timestamps.back(), before.timestamps.back());
    for (size_t i = 1; i < after.timestamps.size(); i++)
        ASSERT_GE(after.timestamps[i], after.timestamps[i - 1]);
}

TEST(AudioDevices, ListStartsWithDisableAndDefaultThenTheSources) {
    REQUIRE_PULSE();
    TestSink sink("rate=44100 channels=2", "list");
    List<AudioDeviceInfo> devices;
    GetAudioDevices(devices);
    ASSERT_GE(devices.size(), 3u);
    EXPECT_EQ(devices[0].strID, "Disable");
    EXPECT_EQ(devices[0].strName, Str("Disable"));
    EXPECT_EQ(devices[1].strID, "Default");
    EXPECT_EQ(devices[1].strName, Str("Default"));
    bool bHaveTest = false, bHaveMic = false, bHaveDesktop = false;
    for (const AudioDeviceInfo& d : devices) {
        bHaveTest |= d.strID == sink.Monitor() && d.strName == "Monitor of " + sink.name;
        bHaveMic |= d.strID == "tidra_mic.monitor";
        bHaveDesktop |= d.strID == "tidra_desktop.monitor";
    }
    EXPECT_TRUE(bHaveTest);
    EXPECT_TRUE(bHaveMic);
    EXPECT_FALSE(bHaveDesktop) << "the desktop sound is not offered as a microphone";
}

TEST(AudioDevices, UnknownDeviceFailsWithWarning) {
    REQUIRE_PULSE();
    LogCapture log;
    EXPECT_EQ(CreateAudioSource(true, "no_such_source_anywhere", false), nullptr);
    EXPECT_TRUE(log.Contains("MMDeviceAudioSource::Initialize(1): Could not create IMMDevice"));
}

} // namespace
