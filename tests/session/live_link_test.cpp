// Going live through a link slower than the stream, with the program's default variable
// rate: the session's encoder is asked for what the link carries and takes it, pictures
// keep reaching the viewer and the sound keeps coming every second; the recording made at
// the same time plays whole.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

#include "e2e_checks.h"
#include "noise.h"
#include "output/link_rate.h"
#include "throttled_relay.h"

namespace {

// The packet times (ms) of one stream of a file, in file order.
std::vector<long> PacketTimes(const std::string& file, const char* stream) {
    ProcessResult r = RunProcess({"ffprobe", "-v", "error", "-select_streams", stream,
                                  "-show_entries", "packet=dts_time", "-of", "csv=p=0", file},
                                 {}, 30);
    std::vector<long> times;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
        times.push_back(std::lround(std::atof(line.c_str()) * 1000.0));
    return times;
}

TEST(LiveLink, TheVideoRateFollowsASlowLinkAndTheSoundKeepsComing) {
    const char* server = std::getenv("TIDRA_RTMP_URL");
    const char* port = std::getenv("TIDRA_RTMP_PORT");
    const int serverPort = port ? std::atoi(port) : 0;
    if (!server || serverPort <= 0 || !std::getenv("DISPLAY") || !std::getenv("PULSE_SERVER"))
        GTEST_SKIP() << "needs the nginx-rtmp, Xvfb and PulseAudio of scripts/with-services";
    // Noise on the screen and a key frame a second: the full rate, several times what the
    // link carries.
    ProgramHome home;
    home.WriteProfile("", "",
                      "[Audio Encoding]\nCodec=AAC\nBitrate=64\n"
                      "[Video Encoding]\nUseCBR=0\nQuality=10\nMaxBitrate=1500\nBufferSize=1500\n"
                      "UseCustomSettings=1\nCustomSettings=keyint=30\n");
    home.WriteScenes(ProgramHome::ScreenSource());
    NoiseScreen screen(0, 0, kCaptureWidth, kCaptureHeight);
    ASSERT_TRUE(screen.Ok());
    Tone tone(30);
    ASSERT_TRUE(tone.Ok());
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));

    constexpr uint32_t kLinkBytes = 50000; // 400 kbit/s
    ThrottledRelay relay(serverPort, kLinkBytes);
    const std::string key = "linktest" + std::to_string(getpid());
    const std::string url = "rtmp://127.0.0.1:" + std::to_string(relay.Port()) + "/live/" + key;
    const std::string file = home.Path("live.mp4");
    const int seconds = 20;
    auto session = std::async(std::launch::async, [&] {
        return home.RunSession(
            {"--seconds", std::to_string(seconds), "--live", url, "--record", file});
    });
    // The viewer pulls straight from the server, from soon after the start to the end.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const std::string pulled = home.Path("pulled.flv");
    ProcessResult pull = RunProcess(
        {"timeout", "-k", "5", "-s", "INT", "22", "ffmpeg", "-v", "error", "-rw_timeout",
         "10000000", "-i", std::string(server) + "/" + key, "-c", "copy", "-f", "flv", pulled},
        {}, 40);
    ProcessResult r = session.get();
    ASSERT_FALSE(r.bTimedOut) << r.All();
    ASSERT_EQ(r.exitCode, 0) << r.All();

    std::string log;
    for (const auto& entry : std::filesystem::directory_iterator(home.Path("logs")))
        log += ReadAll(entry.path().string());
    // The encoder was asked for no more than the link leaves after the sound, and took it
    // with a buffer in the profile's ratio to the rate (1500 / 1500).
    const double share = (kLinkBytes * 8 / 1000.0 - 64) * LinkRate::kCeilingShare;
    std::smatch applied;
    ASSERT_TRUE(std::regex_search(log, applied,
                                  std::regex("Video rate for the link: (\\d+) kbit/s, buffer "
                                             "(\\d+) kbit")))
        << log << r.All();
    const int rate = std::stoi(applied[1]);
    EXPECT_EQ(applied[2], applied[1].str());
    EXPECT_GE(rate, int(LinkRate::kMinVideoKbps));
    EXPECT_LE(rate, int(share * 1.2)) << log;

    // Once the first backlog is gone, the viewer gets sound every second, and pictures.
    const std::vector<long> audio = PacketTimes(pulled, "a:0");
    const std::vector<long> video = PacketTimes(pulled, "v:0");
    ASSERT_GT(audio.size(), 200u) << pull.All();
    ASSERT_FALSE(video.empty()) << pull.All();
    const long settled = audio.front() + 8000;
    long audioGap = 0, videoGap = 0, pictures = 0;
    for (size_t i = 1; i < audio.size(); ++i)
        if (audio[i - 1] >= settled)
            audioGap = std::max(audioGap, audio[i] - audio[i - 1]);
    for (size_t i = 1; i < video.size(); ++i)
        if (video[i - 1] >= settled) {
            videoGap = std::max(videoGap, video[i] - video[i - 1]);
            ++pictures;
        }
    std::printf("[figures] through 400 kbit/s: video asked down to %d kbit/s; longest sound gap "
                "%ld ms, longest picture gap %ld ms, %ld pictures from %.1f s to %.1f s\n",
                rate, audioGap, videoGap, pictures, settled / 1000.0, video.back() / 1000.0);
    EXPECT_LT(audioGap, 1000);
    // Drops may still leave a hole where the link dips, but not the seconds-long ones of a
    // key frame per backlog.
    EXPECT_GT(pictures, 100);
    EXPECT_LT(videoGap, 2000);

    // The recording shares the encoder: it plays whole, on the frame grid, at the rate the
    // link allowed.
    nlohmann::json recorded = Probe(file);
    ASSERT_TRUE(recorded.is_object()) << r.All();
    EXPECT_NEAR(std::atof(recorded["format"]["duration"].get<std::string>().c_str()), seconds, 0.5);
    EXPECT_EQ(DecodeWarnings(file), "");
    CheckFrameGrid(file, 30);
}

} // namespace
