// A recording of the Wayland screen through the ScreenCast portal, made by the real session
// tool in the headless Wayland session of the test services, read back with ffmpeg and
// compared with the moving test picture shown there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "session_support.h"
#include "wayland_session.h"

namespace {

TEST(PortalRecord, TheWaylandScreenArrivesInTheRecording) {
    const auto session = WaylandSession::Find();
    if (!session)
        GTEST_SKIP() << "no Wayland session (run under scripts/with-services)";
    if (!std::getenv("PULSE_SERVER"))
        GTEST_SKIP() << "needs the PulseAudio of scripts/with-services (desktop sound)";
    PatternWindow pattern(*session);
    ASSERT_TRUE(pattern.Started());
    ProgramHome home;
    home.WriteProfile("CaptureBackend=portal\n[Video Encoding]\nQuality=10\nMaxBitrate=8000\n"
                      "BufferSize=8000\n",
                      "", "[Audio]\nDevice=Disable\n");
    home.WriteScenes(ProgramHome::ScreenSource());
    const std::string file = home.Path("portal.mp4");
    ProcessResult r = home.RunSession({"--seconds", "4", "--record", file},
                                      {{"DBUS_SESSION_BUS_ADDRESS", session->bus}});
    ASSERT_FALSE(r.bTimedOut) << r.All();
    ASSERT_EQ(r.exitCode, 0) << r.All();
    ASSERT_TRUE(std::filesystem::exists(file)) << r.All();
    const nlohmann::json probe = Probe(file);
    const nlohmann::json* video = StreamOf(probe, "video");
    ASSERT_NE(video, nullptr) << probe.dump();
    EXPECT_EQ(video->value("codec_name", ""), "h264");
    EXPECT_EQ(video->value("r_frame_rate", ""), "30/1");

    const auto frames = DecodeVideoRGB(file, kCaptureWidth, kCaptureHeight);
    ASSERT_GE(frames.size(), 90u);
    // Each frame: the picture number it shows, and its PSNR against that picture.
    int firstPicture = -1, repeats = 0;
    uint32_t last = 0;
    std::vector<double> psnr;
    for (size_t i = 0; i < frames.size(); ++i) {
        const auto& rgb = frames[i];
        auto pixel = [&](int x, int y) {
            const uint8_t* p = &rgb[(size_t(y) * kCaptureWidth + x) * 3];
            return 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        };
        const uint32_t n = test_pattern::ReadNumber(pixel);
        if (n == 0)
            continue; // before the first picture (black)
        if (firstPicture < 0)
            firstPicture = int(i);
        repeats += n == last;
        last = n;
        double sum = 0;
        for (int y = 0; y < kCaptureHeight; ++y)
            for (int x = 0; x < kCaptureWidth; ++x) {
                const uint32_t want = test_pattern::Pixel(x, y, n), got = pixel(x, y);
                for (int shift = 0; shift < 24; shift += 8) {
                    const double d =
                        double(int((want >> shift) & 0xFF) - int((got >> shift) & 0xFF));
                    sum += d * d;
                }
            }
        const double mse = sum / (double(kCaptureWidth) * kCaptureHeight * 3);
        psnr.push_back(mse == 0 ? 100.0 : 10.0 * std::log10(255.0 * 255.0 / mse));
    }
    ASSERT_GE(firstPicture, 0) << "no frame shows the screen";
    ASSERT_FALSE(psnr.empty());
    std::sort(psnr.begin(), psnr.end());
    const double median = psnr[psnr.size() / 2];
    std::printf("portal recording: %zu frames, first picture in frame %d (%.0f ms), %d frames "
                "repeating the picture before, PSNR median %.1f dB, worst %.1f dB\n",
                frames.size(), firstPicture, firstPicture * 1000.0 / 30.0, repeats, median,
                psnr.front());
    RecordProperty("first_picture_frame", firstPicture);
    RecordProperty("repeated_frames", repeats);
    // H.264 at 4:2:0 keeps a picture of ramps, a fine texture and hard edges well above 30 dB;
    // a shifted, scaled, torn or colour-swapped capture falls far below.
    EXPECT_GT(median, 30.0);
    EXPECT_GT(psnr.front(), 25.0);
    // Half the session's frames at the least show new pictures: the stream moves.
    EXPECT_LT(repeats, int(frames.size()) / 2);
}

} // namespace
