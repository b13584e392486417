// Recordings of the Wayland screen through the ScreenCast portal, made by the real session
// tool started as in a Wayland desktop (no X display, the session type and Wayland display
// set, the capture backend left to choose itself) in the headless Wayland session of the
// test services, read back with ffprobe and ffmpeg and compared with the moving test
// picture shown there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "session_support.h"
#include "wayland_session.h"

namespace {

// What the decoded frames of a recording of the capture region (the top-left
// kCaptureWidth x kCaptureHeight of the screen) show.
struct Decoded {
    size_t frames = 0;
    int firstPicture = -1;       // the first frame showing the test picture
    int repeats = 0;             // frames showing the same picture as the frame before
    std::set<uint32_t> pictures; // the picture numbers shown
    std::vector<double> psnr;    // of each frame showing the test picture, sorted
};

Decoded Examine(const std::string& file) {
    Decoded d;
    const auto frames = DecodeVideoRGB(file, kCaptureWidth, kCaptureHeight);
    d.frames = frames.size();
    uint32_t last = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const auto& rgb = frames[i];
        auto pixel = [&](int x, int y) {
            const uint8_t* p = &rgb[(size_t(y) * kCaptureWidth + x) * 3];
            return 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        };
        const uint32_t n = test_pattern::ReadNumber(pixel);
        if (n == 0)
            continue; // black: before the first picture
        if (d.firstPicture < 0)
            d.firstPicture = int(i);
        d.repeats += n == last;
        last = n;
        d.pictures.insert(n);
        double sum = 0;
        for (int y = 0; y < kCaptureHeight; ++y)
            for (int x = 0; x < kCaptureWidth; ++x) {
                const uint32_t want = test_pattern::Pixel(x, y, n), got = pixel(x, y);
                for (int shift = 0; shift < 24; shift += 8) {
                    const double diff =
                        double(int((want >> shift) & 0xFF) - int((got >> shift) & 0xFF));
                    sum += diff * diff;
                }
            }
        const double mse = sum / (double(kCaptureWidth) * kCaptureHeight * 3);
        d.psnr.push_back(mse == 0 ? 100.0 : 10.0 * std::log10(255.0 * 255.0 / mse));
    }
    std::sort(d.psnr.begin(), d.psnr.end());
    return d;
}

// The number in the tool's summary "(N lagged)", or -1.
int LaggedFramesOf(const std::string& out) {
    const size_t end = out.find(" lagged)");
    if (end == std::string::npos)
        return -1;
    const size_t start = out.rfind('(', end);
    return start == std::string::npos ? -1 : std::atoi(out.c_str() + start + 1);
}

class PortalRecord : public ::testing::Test {
protected:
    void SetUp() override {
        session = WaylandSession::Find();
        if (!session)
            GTEST_SKIP() << "no Wayland session (run under scripts/with-services)";
        if (!std::getenv("PULSE_SERVER"))
            GTEST_SKIP() << "needs the PulseAudio of scripts/with-services (desktop sound)";
        pattern = std::make_unique<PatternWindow>(*session);
        ASSERT_TRUE(pattern->Started());
        home.WriteProfile("[Video Encoding]\nQuality=10\nMaxBitrate=8000\nBufferSize=8000\n", "",
                          "[Audio]\nDevice=Disable\n");
        home.WriteScenes(ProgramHome::ScreenSource());
    }

    // A session of `seconds` recording to `name` in the Wayland desktop.
    ProcessResult Record(const std::string& name, int seconds) const {
        return home.RunSession({"--seconds", std::to_string(seconds), "--record", home.Path(name)},
                               {{"DISPLAY", std::nullopt},
                                {"XDG_SESSION_TYPE", "wayland"},
                                {"WAYLAND_DISPLAY", session->display},
                                {"DBUS_SESSION_BUS_ADDRESS", session->bus}});
    }

    std::optional<WaylandSession> session;
    std::unique_ptr<PatternWindow> pattern;
    ProgramHome home;
};

TEST_F(PortalRecord, TheWaylandScreenArrivesInTheRecordingAndConsentIsAskedOnce) {
    const int asked = session->ChooserRuns();
    const ProcessResult first = Record("first.mp4", 4);
    ASSERT_FALSE(first.bTimedOut) << first.All();
    ASSERT_EQ(first.exitCode, 0) << first.All();
    const std::string file = home.Path("first.mp4");
    ASSERT_TRUE(std::filesystem::exists(file)) << first.All();
    EXPECT_EQ(session->ChooserRuns(), asked + 1);

    const nlohmann::json probe = Probe(file);
    const nlohmann::json* video = StreamOf(probe, "video");
    ASSERT_NE(video, nullptr) << probe.dump();
    EXPECT_EQ(video->value("codec_name", ""), "h264");
    // Every frame the session encoded is in the file, stamped at 30 fps.
    const int encoded = EncodedFramesOf(first.out);
    ASSERT_GT(encoded, 30) << first.out;
    EXPECT_EQ(video->value("nb_frames", ""), std::to_string(encoded));
    // The container keeps milliseconds, so the rate it reports is 30 within its rounding.
    const std::string rate = video->value("avg_frame_rate", "0/1");
    const double fps =
        std::atof(rate.c_str()) / std::max(1.0, std::atof(rate.c_str() + rate.find('/') + 1));
    EXPECT_NEAR(fps, 30.0, 0.2) << rate;
    EXPECT_EQ(video->value("width", 0), kCaptureWidth);
    EXPECT_EQ(video->value("height", 0), kCaptureHeight);

    const Decoded d = Examine(file);
    ASSERT_EQ(d.frames, size_t(encoded));
    ASSERT_GE(d.firstPicture, 0) << "no frame shows the screen";
    const double median = d.psnr[d.psnr.size() / 2];
    std::printf("portal recording: %zu frames, first picture in frame %d (%.0f ms), %zu "
                "pictures, %d frames repeating the one before, %d lagged; PSNR median %.1f dB, "
                "worst %.1f dB\n",
                d.frames, d.firstPicture, d.firstPicture * 1000.0 / 30.0, d.pictures.size(),
                d.repeats, LaggedFramesOf(first.out), median, d.psnr.front());
    RecordProperty("first_picture_frame", d.firstPicture);
    RecordProperty("repeated_frames", d.repeats);
    // H.264 at 4:2:0 keeps this picture of ramps, a fine texture and hard edges well above
    // 30 dB; a shifted, scaled, torn or colour-swapped capture falls far below.
    EXPECT_GT(median, 30.0);
    EXPECT_GT(d.psnr.front(), 25.0);
    // The recording follows the screen: many different pictures, in the order shown.
    EXPECT_GT(d.pictures.size(), d.frames / 4);

    // The token the portal gave is kept with the source in the scene file, and the next
    // session starts from it without asking.
    EXPECT_NE(ReadAll(home.Path("scenes.xconfig")).find("portalRestoreToken"), std::string::npos);
    const ProcessResult second = Record("second.mp4", 2);
    ASSERT_FALSE(second.bTimedOut) << second.All();
    ASSERT_EQ(second.exitCode, 0) << second.All();
    EXPECT_EQ(session->ChooserRuns(), asked + 1) << "the second session asked again";
    const Decoded again = Examine(home.Path("second.mp4"));
    ASSERT_GE(again.firstPicture, 0) << "the second session shows no screen";
    EXPECT_GT(again.psnr[again.psnr.size() / 2], 30.0);
}

} // namespace
