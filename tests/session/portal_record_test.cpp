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
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "session_support.h"
#include "wayland_session.h"

namespace {

// What the decoded frames of a recording of the capture region (the top-left
// kCaptureWidth x kCaptureHeight of the screen) show.
struct Decoded {
    size_t frames = 0;
    int firstPicture = -1;       // the first frame showing the test picture
    int lastPicture = -1;        // the last one
    size_t blackAtEnd = 0;       // black frames after the last one showing anything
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
        const bool bBlack = std::all_of(rgb.begin(), rgb.end(), [](uint8_t v) { return v < 24; });
        d.blackAtEnd = bBlack ? d.blackAtEnd + 1 : 0;
        const uint32_t n = test_pattern::ReadNumber(pixel);
        if (n == 0)
            continue; // black: no picture from the portal
        if (d.firstPicture < 0)
            d.firstPicture = int(i);
        d.lastPicture = int(i);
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

// The presentation times of the video packets, sorted (the file holds them in decoding
// order, which B-frames change); two frames with one time show as a repeat.
std::vector<double> PacketTimes(const std::string& file) {
    const ProcessResult r = RunProcess({"ffprobe", "-v", "error", "-select_streams", "v:0",
                                        "-show_entries", "packet=pts_time", "-of", "csv=p=0", file},
                                       {}, 60);
    std::vector<double> times;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            times.push_back(std::atof(line.c_str()));
    std::sort(times.begin(), times.end());
    return times;
}

// The frames encoded so far, from the tool's last progress line ("... encoded N").
int EncodedSoFar(const std::string& out) {
    const size_t at = out.rfind("encoded ");
    return at == std::string::npos ? 0 : std::atoi(out.c_str() + at + 8);
}

// The session's run log (the program's own log of this session).
std::string RunLog(const ProgramHome& home) {
    std::string all;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(home.Path("logs"), ec))
        all += ReadAll(entry.path().string());
    return all;
}

// Removes the screen-cast streams from PipeWire, as a desktop does when the host stops
// sharing; gives what went wrong, or "".
std::string EndStreams(const WaylandSession& session) {
    const EnvChanges env{{"XDG_RUNTIME_DIR", session.runtimeDir}};
    const ProcessResult dump = RunProcess({"pw-dump"}, env, 30);
    const nlohmann::json objects = nlohmann::json::parse(dump.out, nullptr, false);
    if (!objects.is_array())
        return "pw-dump: " + dump.All();
    int ended = 0;
    for (const nlohmann::json& o : objects) {
        if (o.value("type", "") != "PipeWire:Interface:Node")
            continue;
        const nlohmann::json props =
            o.value("info", nlohmann::json::object()).value("props", nlohmann::json::object());
        if (props.value("media.class", "") != "Video/Source")
            continue;
        const ProcessResult r =
            RunProcess({"pw-cli", "destroy", std::to_string(o.value("id", 0))}, env, 30);
        if (r.exitCode != 0)
            return "pw-cli: " + r.All();
        ++ended;
    }
    return ended ? "" : "no screen-cast stream in PipeWire";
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
    ProcessResult Record(const std::string& name, int seconds,
                         const OutputWatch& watch = {}) const {
        return home.RunSession({"--seconds", std::to_string(seconds), "--record", home.Path(name)},
                               {{"DISPLAY", std::nullopt},
                                {"XDG_SESSION_TYPE", "wayland"},
                                {"WAYLAND_DISPLAY", session->display},
                                {"DBUS_SESSION_BUS_ADDRESS", session->bus}},
                               60, watch);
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
    // Stamped at 30 fps: the frames span at least their number's share of a second each, more
    // where a busy machine left slots without a picture, never more than the session ran.
    const double duration = std::atof(probe["format"].value("duration", "0").c_str());
    EXPECT_GE(duration, encoded / 30.0 - 0.1);
    EXPECT_LE(duration, 4 + 0.5) << first.out;
    // Each frame has a time of its own, in order.
    const std::vector<double> stamps = PacketTimes(file);
    ASSERT_EQ(stamps.size(), size_t(encoded));
    EXPECT_EQ(std::adjacent_find(stamps.begin(), stamps.end(), std::greater_equal<double>()),
              stamps.end());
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
    // As long as the first: the tool keeps no file of a session too short to encode.
    const ProcessResult second = Record("second.mp4", 4);
    ASSERT_FALSE(second.bTimedOut) << second.All();
    ASSERT_EQ(second.exitCode, 0) << second.All();
    EXPECT_EQ(session->ChooserRuns(), asked + 1) << "the second session asked again";
    const Decoded again = Examine(home.Path("second.mp4"));
    ASSERT_EQ(again.frames, size_t(EncodedFramesOf(second.out))) << second.out;
    ASSERT_GE(again.firstPicture, 0) << "the second session shows no screen";
    EXPECT_GT(again.psnr[again.psnr.size() / 2], 30.0);
}

TEST_F(PortalRecord, AStreamEndedMidSessionGoesOnBlackAndTheRecordingKeepsEveryFrame) {
    bool bEnded = false;
    std::string endError;
    const ProcessResult r = Record("ended.mp4", 6, [&](const std::string& out) {
        // Half a second into the recording the desktop stops the sharing.
        if (bEnded || EncodedSoFar(out) < 15)
            return;
        bEnded = true;
        endError = EndStreams(*session);
    });
    ASSERT_FALSE(r.bTimedOut) << r.All();
    ASSERT_TRUE(bEnded) << r.All();
    ASSERT_EQ(endError, "");
    ASSERT_EQ(r.exitCode, 0) << r.All();
    const int encoded = EncodedFramesOf(r.out);
    const Decoded d = Examine(home.Path("ended.mp4"));
    ASSERT_EQ(d.frames, size_t(encoded)) << r.out;
    ASSERT_GE(d.firstPicture, 0) << "no frame shows the screen";
    // The screen up to the end, black from a little after it to the end of the session.
    EXPECT_GT(d.blackAtEnd, 15u) << r.out;
    // Not the last picture kept for a while: black at once (one frame of the encoder's
    // change from one to the other aside).
    EXPECT_LE(d.frames - d.blackAtEnd - size_t(d.lastPicture) - 1, 1u);
    EXPECT_GT(d.psnr[d.psnr.size() / 2], 30.0);
}

TEST_F(PortalRecord, SharingCancelledGivesABlackRecordingAndTheLogSaysWhy) {
    ProcessResult r;
    {
        SharingRefused refused(*session);
        r = Record("refused.mp4", 4);
    }
    ASSERT_FALSE(r.bTimedOut) << r.All();
    ASSERT_EQ(r.exitCode, 0) << r.All();
    const int encoded = EncodedFramesOf(r.out);
    ASSERT_GT(encoded, 0) << r.out;
    const Decoded d = Examine(home.Path("refused.mp4"));
    EXPECT_EQ(d.frames, size_t(encoded)) << r.All();
    EXPECT_EQ(d.firstPicture, -1) << "a picture though the sharing was cancelled";
    EXPECT_EQ(d.blackAtEnd, d.frames);
    EXPECT_NE(RunLog(home).find("PortalCapture: "), std::string::npos) << RunLog(home);
    // No token is kept from a refusal: the next session asks again.
    EXPECT_EQ(ReadAll(home.Path("scenes.xconfig")).find("portalRestoreToken"), std::string::npos);
}

} // namespace
