// Figures of screen capture through the ScreenCast portal and PipeWire in the headless
// Wayland session, beside the X11 path: time from the start of a capture session to its
// first picture, pictures delivered per second and frames of a 30 fps loop without a new
// picture, and the cost of a 1920x1080 desktop source frame (wall time of Preprocess,
// and the whole process's CPU time per frame, PipeWire's thread included).
// Run: scripts/with-services -s xvfb,wayland -- build/bench/sources/tidra_portal_bench
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/xconfig.h"
#include "graphics/gl/gl.h"
#include "platform/portal_capture.h"
#include "sources/sources.h"
#include "wayland_session.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// User and system time summed over all threads of the process, so only the difference of two calls
// means anything: 1 s and 250000 µs give 1250 ms.
double ProcessCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

// Takes a copy, so the caller's values keep their order. An even count gives the upper of the two
// middle values (index 75 of 150), an empty list 0.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A picture showing the test picture (its number read back as non-zero).
bool ShowsPattern(const VideoFrame& f) {
    // The stride counts bytes, so the row is found on the byte pointer and only then indexed as
    // 32-bit pixels; rows may be longer than the visible width.
    return test_pattern::ReadNumber([&](int x, int y) {
               return reinterpret_cast<const uint32_t*>(f.data + size_t(y) * f.stride)[x];
           }) != 0;
}

// Opens six sessions one after another. Runs 0, 2 and 4 start without a token, and runs 1, 3 and 5
// hand in the token left by the run before, so each kind gets three times and its median is the
// second of them.
void FirstPicture(const WaylandSession& session) {
    std::vector<double> fresh, restored, psnr;
    std::string token;
    for (int i = 0; i < 6; ++i) {
        CastRequest request;
        request.busAddress = session.bus;
        request.cursor = false;
        request.restoreToken = i % 2 ? token : "";
        // Started before the capture is constructed, so the whole session set-up is part of the
        // figure.
        const auto start = Clock::now();
        PortalCapture capture(request);
        VideoFrame frame;
        const bool ok = WaitUntil([&] {
            if (!capture.AcquireFrame(frame))
                return false;
            // The frame stays acquired when this succeeds: its pixels are read again below, and
            // the release comes after that.
            if (ShowsPattern(frame))
                return true;
            // A picture without a readable number is given back at once and the wait goes on, so
            // the clock stops at the first picture that really shows the pattern.
            capture.ReleaseFrame();
            return false;
        });
        if (!ok) {
            std::printf("no picture from the portal (state %d)\n", int(capture.GetState()));
            return;
        }
        (i % 2 ? restored : fresh).push_back(Ms(Clock::now() - start));
        // The number tells which test picture was caught, and the PSNR is taken against that one.
        const uint32_t n = test_pattern::ReadNumber([&](int x, int y) {
            return reinterpret_cast<const uint32_t*>(frame.data + size_t(y) * frame.stride)[x];
        });
        psnr.push_back(PatternPsnr(frame.data, frame.width, frame.height, frame.stride, n));
        capture.ReleaseFrame();
        // Read while this capture still exists; it is destroyed at the end of the round, before
        // the next one starts with the token.
        token = capture.RestoreToken();
    }
    std::printf("first picture after the session start: median %.1f ms (asked), %.1f ms "
                "(restored)\n",
                Median(fresh), Median(restored));
    // The list can't be empty here: every round either adds a value or leaves the function.
    std::printf("PSNR of the first pictures against the test picture: worst %.1f dB (100 = "
                "identical)\n",
                *std::min_element(psnr.begin(), psnr.end()));
}

void Rate(const WaylandSession& session) {
    CastRequest request;
    request.busAddress = session.bus;
    PortalCapture capture(request);
    WaitUntil([&] { return capture.GetState() != PortalCapture::State::Starting; });
    VideoFrame frame;
    // Takes the first picture out of the way, so the start of the stream isn't counted as lag in
    // the loop below.
    WaitUntil([&] {
        const bool got = capture.AcquireFrame(frame);
        if (got)
            capture.ReleaseFrame();
        return got;
    });
    // A 30 fps loop like the video thread's for 5 s.
    const int frames = 150;
    int lagged = 0, arrived = 0;
    uint32_t firstNumber = 0, lastNumber = 0;
    const auto start = Clock::now();
    for (int i = 0; i < frames; ++i) {
        // Deadlines are counted from the start and not from the previous round, so one slow round
        // doesn't shift the later ones; the last lies at 150 × 33333 µs, just under 5 s.
        std::this_thread::sleep_until(start + std::chrono::microseconds(33333 * (i + 1)));
        if (!capture.AcquireFrame(frame)) {
            ++lagged;
            continue;
        }
        ++arrived;
        const uint32_t n = test_pattern::ReadNumber([&](int x, int y) {
            return reinterpret_cast<const uint32_t*>(frame.data + size_t(y) * frame.stride)[x];
        });
        // Zero stands for "none yet", so the first non-zero number is kept.
        if (!firstNumber)
            firstNumber = n;
        lastNumber = n;
        capture.ReleaseFrame();
    }
    const double seconds = Ms(Clock::now() - start) / 1000.0;
    // The picture numbers give the rate of the screen itself: from 100 to 400 in 5 s is 60 changes
    // a second, even though the loop can take at most 30.
    std::printf("30 fps loop for %.1f s: %d frames with a new picture, %d without; the screen "
                "changed %.1f times a second, the loop saw %.1f pictures a second\n",
                seconds, arrived, lagged, double(lastNumber - firstNumber) / seconds,
                double(arrived) / seconds);
}

// Both paths run the same source with the same settings; only the environment set here differs.
// The session is read for the portal alone, so the X11 call may pass null.
void SourceCost(const char* what, bool bPortal, const WaylandSession* session) {
    if (bPortal) {
        setenv("XDG_SESSION_TYPE", "wayland", 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", session->bus.c_str(), 1);
    } else {
        // Undoes the value an earlier portal run left in the environment, which lasts for the
        // whole process.
        unsetenv("XDG_SESSION_TYPE");
    }
    XElement data("data");
    data.SetInt("captureCX", 1920);
    data.SetInt("captureCY", 1080);
    data.SetInt("captureMouse", 1);
    DesktopImageSource desktop(33, &data);
    // Up and running first (the portal's answer, the first picture).
    for (int i = 0; i < 60; ++i) {
        desktop.Preprocess();
        std::this_thread::sleep_for(std::chrono::milliseconds(33));
    }
    std::vector<double> wall;
    // Taken after the warm-up rounds, so neither connecting nor the first pictures weigh on the
    // cost per frame.
    const double cpu0 = ProcessCpuMs();
    const auto start = Clock::now();
    const int frames = 150;
    for (int i = 0; i < frames; ++i) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(33333 * (i + 1)));
        const auto t = Clock::now();
        desktop.Preprocess();
        // The sleep is outside the wall time, while the CPU figure covers the whole loop: 300 ms
        // of CPU over 150 frames prints as 2.00 ms.
        wall.push_back(Ms(Clock::now() - t));
    }
    const double cpu = ProcessCpuMs() - cpu0;
    std::printf("%-40s Preprocess median %.2f ms, process CPU %.2f ms per frame\n", what,
                Median(wall), cpu / frames);
}

} // namespace

int main() {
    const auto session = WaylandSession::Find();
    if (!session) {
        std::fprintf(stderr, "portal_bench: no Wayland session; run under scripts/with-services "
                             "-s xvfb,wayland\n");
        return 1;
    }
    const char* display = std::getenv("DISPLAY");
    // Copied because the pointer from getenv need not survive the unsetenv below.
    const std::string displayName = display ? display : "";
    unsetenv("DISPLAY"); // the GL context is headless
    GraphicsWindowInfo info;
    info.width = 64;
    info.height = 64;
    std::unique_ptr<GraphicsSystem> graphics = CreateD3D10System(info);
    GS = graphics.get();

    // Has to stay open during the measurements that follow, which look for its picture in the
    // captured screen.
    PatternWindow pattern(*session);
    FirstPicture(*session);
    Rate(*session);
    SourceCost("portal capture 1920x1080 (upload)", true, &*session);
    if (!displayName.empty()) {
        // The X11 path needs the display again; without one at the start, this figure is left out.
        setenv("DISPLAY", displayName.c_str(), 1);
        SourceCost("X11 capture 1920x1080 (grab + upload)", false, nullptr);
    }
    // GS only borrows the graphics system, so it is cleared before the owner destroys it on
    // return.
    GS = nullptr;
    return 0;
}
