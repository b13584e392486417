// The content a benchmarked session captures: a full-screen window on $DISPLAY whose picture
// scrolls and carries moving boxes and a frame counter, redrawn 30 times a second, and a
// changing chord with a little noise played into PulseAudio's default sink, until it is
// stopped (SIGTERM/SIGINT) or --seconds have passed.
//
//   session_bench_screen [--seconds N] [--fps N] [--no-sound]
//
// The picture is drawn into a server-side pixmap once; every frame is a copy from it, so
// this program costs the X server a little and itself next to nothing.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/x11_connection.h"

namespace {

std::atomic<bool> gStop{false};

void OnSignal(int) {
    gStop = true;
}

using DisplayPtr = XConnection;

struct SimpleCloser {
    void operator()(pa_simple* s) const { pa_simple_free(s); }
};
using SimplePtr = std::unique_ptr<pa_simple, SimpleCloser>;

// A picture with detail an encoder has to work for: gradients, a grid of coloured tiles
// with noise, and stripes of "text".
std::vector<uint32_t> MakePattern(int width, int height) {
    std::vector<uint32_t> px(size_t(width) * height);
    std::mt19937 rng(11);
    std::vector<uint32_t> tileColour(size_t(width / 64 + 1) * (height / 64 + 1));
    for (auto& c : tileColour)
        c = rng() & 0xFFFFFF;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint32_t tile = tileColour[size_t(y / 64) * (width / 64 + 1) + x / 64];
            int r = int((tile >> 16) & 0xFF) / 2 + (x * 127) / width;
            int g = int((tile >> 8) & 0xFF) / 2 + (y * 127) / height;
            int b = int(tile & 0xFF) / 2 + ((x + y) & 63);
            int noise = int(rng() & 15) - 8;
            bool text = (y % 32) > 20 && (y % 32) < 28 && ((x / 6) % 7) != 0 && (rng() & 3);
            if (text)
                r = g = b = 16;
            auto clamp = [](int v) { return uint32_t(std::min(255, std::max(0, v))); };
            px[size_t(y) * width + x] =
                clamp(r + noise) << 16 | clamp(g + noise) << 8 | clamp(b + noise);
        }
    }
    return px;
}

void PlaySound(double seconds) {
    pa_sample_spec sampleFormat{};
    sampleFormat.format = PA_SAMPLE_FLOAT32LE;
    sampleFormat.rate = 44100;
    sampleFormat.channels = 2;
    int error = 0;
    SimplePtr pa(pa_simple_new(nullptr, "session-bench", PA_STREAM_PLAYBACK, nullptr, "content",
                               &sampleFormat, nullptr, nullptr, &error));
    if (!pa) {
        std::fprintf(stderr, "session_bench_screen: no sound: %s\n", pa_strerror(error));
        return;
    }
    constexpr int kBlock = 441;
    std::vector<float> block(kBlock * 2);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> noise(-0.02f, 0.02f);
    const double tau = 2.0 * std::numbers::pi;
    double t = 0.0;
    const double dt = 1.0 / sampleFormat.rate;
    auto start = std::chrono::steady_clock::now();
    while (!gStop &&
           (seconds <= 0 ||
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() <
                seconds)) {
        for (int i = 0; i < kBlock; ++i, t += dt) {
            // A chord whose root steps every half second, so the encoder never sees a
            // steady tone.
            double root = 220.0 * std::pow(2.0, double(int(t * 2.0) % 12) / 12.0);
            double v = 0.25 * std::sin(tau * root * t) + 0.15 * std::sin(tau * root * 1.25 * t) +
                       0.1 * std::sin(tau * root * 1.5 * t);
            block[i * 2] = float(v) + noise(rng);
            block[i * 2 + 1] = float(v * 0.8) + noise(rng);
        }
        if (pa_simple_write(pa.get(), block.data(), block.size() * sizeof(float), &error) < 0) {
            std::fprintf(stderr, "session_bench_screen: sound stopped: %s\n", pa_strerror(error));
            return;
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 0;
    int fps = 30;
    bool bSound = true;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (a == "--fps" && i + 1 < argc)
            fps = std::max(1, std::atoi(argv[++i]));
        else if (a == "--no-sound")
            bSound = false;
        else {
            std::fprintf(stderr, "usage: session_bench_screen [--seconds N] [--fps N] "
                                 "[--no-sound]\n");
            return 64;
        }
    }
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);

    DisplayPtr dpy(OpenXConnection(nullptr));
    if (!dpy) {
        std::fprintf(stderr, "session_bench_screen: cannot open display '%s'\n",
                     std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
        return 1;
    }
    Display* d = dpy.get();
    int screen = DefaultScreen(d);
    int width = DisplayWidth(d, screen), height = DisplayHeight(d, screen);
    Window root = RootWindow(d, screen);
    if (DefaultDepth(d, screen) != 24 && DefaultDepth(d, screen) != 32) {
        std::fprintf(stderr, "session_bench_screen: needs a 24-bit screen\n");
        return 1;
    }

    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.background_pixel = BlackPixel(d, screen);
    Window win =
        XCreateWindow(d, root, 0, 0, unsigned(width), unsigned(height), 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
    XMapRaised(d, win);
    GC gc = XCreateGC(d, win, 0, nullptr);

    // Twice the screen wide, so a scroll offset up to one screen width is a single copy.
    const int patternWidth = width * 2;
    std::vector<uint32_t> pattern = MakePattern(patternWidth, height);
    Pixmap pixmap = XCreatePixmap(d, win, unsigned(patternWidth), unsigned(height),
                                  unsigned(DefaultDepth(d, screen)));
    XImage* image = XCreateImage(d, DefaultVisual(d, screen), unsigned(DefaultDepth(d, screen)),
                                 ZPixmap, 0, reinterpret_cast<char*>(pattern.data()),
                                 unsigned(patternWidth), unsigned(height), 32, 0);
    // Rows go up in bands; one request for the whole picture would pass the request limit.
    for (int y = 0; y < height; y += 64)
        XPutImage(d, pixmap, gc, image, 0, y, 0, y, unsigned(patternWidth),
                  unsigned(std::min(64, height - y)));
    image->data = nullptr; // the vector owns the pixels
    XDestroyImage(image);
    XSync(d, False);

    std::thread sound;
    if (bSound)
        sound = std::thread([seconds] { PlaySound(seconds); });

    auto start = std::chrono::steady_clock::now();
    auto next = start;
    const auto period = std::chrono::microseconds(1000000 / fps);
    for (long frame = 0; !gStop; ++frame) {
        if (seconds > 0 &&
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >=
                seconds)
            break;
        int offset = int((frame * 6) % width);
        XCopyArea(d, pixmap, win, gc, offset, 0, unsigned(width), unsigned(height), 0, 0);
        for (int k = 0; k < 6; ++k) {
            int bx = int((frame * (5 + k * 3) + k * 300) % (width + 200)) - 200;
            int by = int(std::abs(std::sin(double(frame) * 0.03 + k)) * (height - 200));
            XSetForeground(d, gc, 0x3060F0u * uint32_t(k + 1) & 0xFFFFFF);
            XFillRectangle(d, win, gc, bx, by, 200, 140);
        }
        char text[64];
        int n = std::snprintf(text, sizeof text, "frame %ld", frame);
        XSetForeground(d, gc, 0xFFFFFF);
        XDrawString(d, win, gc, 40, 40, text, n);
        XFlush(d);
        next += period;
        std::this_thread::sleep_until(next);
    }
    gStop = true;
    if (sound.joinable())
        sound.join();
    XFreePixmap(d, pixmap);
    XFreeGC(d, gc);
    XDestroyWindow(d, win);
    XSync(d, False);
    return 0;
}
