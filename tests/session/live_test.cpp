// Going live to the real nginx-rtmp of the test services while recording: the stream pulled
// back by ffmpeg and the recording both decode.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <thread>

#include "e2e_checks.h"

namespace {

// On both renderers: the CPU one that "auto" takes on machines without a GPU, and GL.
class Live : public testing::TestWithParam<const char*> {};

TEST_P(Live, PublishesToTheRtmpServerWhileRecording) {
    const char* server = std::getenv("TIDRA_RTMP_URL");
    if (!server || !std::getenv("DISPLAY") || !std::getenv("PULSE_SERVER"))
        GTEST_SKIP() << "needs the nginx-rtmp, Xvfb and PulseAudio of scripts/with-services";
    ProgramHome home;
    // A puller that joins mid-stream decodes from the next key frame on: one a second keeps
    // most of its four seconds decodable.
    home.WriteProfile("", "",
                      "[Audio Encoding]\nCodec=AAC\n"
                      "[Video Encoding]\nUseCustomSettings=1\nCustomSettings=keyint=30\n");
    home.WriteScenes(ProgramHome::ScreenSource());
    ScreenPattern screen;
    ASSERT_TRUE(screen.Ok());
    Tone tone(25);
    ASSERT_TRUE(tone.Ok());
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));

    const std::string url = std::string(server) + "/sessiontest-" + GetParam();
    const std::string file = home.Path("live.mp4");
    auto session = std::async(std::launch::async, [&] {
        return home.RunSession({"--seconds", "8", "--live", url, "--record", file},
                               {{"TIDRA_RENDERER", GetParam()}});
    });
    // The puller joins once the stream is published, keeps four seconds of it and has its
    // own bound, so a stream that never comes cannot hold the test.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const std::string pulled = home.Path("pulled.flv");
    ProcessResult pull = RunProcess({"ffmpeg", "-v", "error", "-rw_timeout", "5000000", "-i", url,
                                     "-t", "4", "-c", "copy", "-f", "flv", pulled},
                                    {}, 20);
    ProcessResult r = session.get();
    ASSERT_FALSE(r.bTimedOut) << r.All();
    ASSERT_EQ(r.exitCode, 0) << r.All();
    EXPECT_FALSE(pull.bTimedOut) << pull.All();
    EXPECT_EQ(pull.exitCode, 0) << pull.All();

    // What came back over RTMP: the stream as published, its picture and its sound.
    nlohmann::json probe = Probe(pulled);
    ASSERT_TRUE(probe.is_object()) << pull.All();
    const nlohmann::json* video = StreamOf(probe, "video");
    const nlohmann::json* audio = StreamOf(probe, "audio");
    ASSERT_NE(video, nullptr);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ((*video)["codec_name"], "h264");
    EXPECT_EQ((*video)["width"], kCaptureWidth) << pull.All() << r.All();
    EXPECT_EQ((*video)["height"], kCaptureHeight);
    EXPECT_EQ((*audio)["codec_name"], "aac");
    EXPECT_EQ((*audio)["sample_rate"], "44100");
    EXPECT_EQ((*audio)["channels"], 2);
    std::vector<std::vector<uint8_t>> frames =
        DecodeVideoRGB(pulled, kCaptureWidth, kCaptureHeight);
    ASSERT_GT(frames.size(), 60u) << "less than two seconds of pictures came back";
    double worst = 99;
    for (const std::vector<uint8_t>& frame : frames)
        worst = std::min(worst, PatternPSNR(frame, kCaptureWidth));
    std::printf("[figures] %s renderer: pulled %zu frames, worst PSNR %.2f dB\n", GetParam(),
                frames.size(), worst);
    EXPECT_GT(worst, 40.0);
    // A viewer's decode of the pull is clean and its pictures keep the frame grid.
    EXPECT_EQ(DecodeWarnings(pulled), "") << "decoding the pulled stream gives warnings";
    CheckFrameGrid(pulled, 30);
    std::vector<float> sound = DecodeAudioStereo(pulled);
    ASSERT_GT(sound.size(), size_t(44100 * 2 * 2));
    Peak peak = StrongestFrequency(sound, sound.size() / 4 - 22050, 44100, 0);
    EXPECT_NEAR(peak.frequency, 1000.0, 10.0);
    EXPECT_GT(peak.share, 0.8);

    // The recording made at the same time passes every check of a recording.
    Expected expected;
    expected.audioCodec = "aac";
    expected.encodedFrames = EncodedFramesOf(r.out);
    expected.sessionSeconds = 8;
    CheckRecording(file, expected);
}

INSTANTIATE_TEST_SUITE_P(Renderers, Live, testing::Values("cpu", "gl"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

} // namespace
