#include "noise.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <vector>

#include "platform/x11_connection.h"

struct NoiseScreen::X {
    Display* display = nullptr;
    Window window = 0;
    GC gc = nullptr;
    XImage* image = nullptr; // owns the pixel buffer, freed by XDestroyImage
    int width = 0, height = 0;
    ~X() {
        if (!display)
            return;
        if (image)
            XDestroyImage(image);
        if (gc)
            XFreeGC(display, gc);
        if (window)
            XDestroyWindow(display, window);
        CloseXConnection(display);
    }
};

NoiseScreen::NoiseScreen(int left, int top, int width, int height) : x(std::make_unique<X>()) {
    x->display = OpenXConnection(nullptr);
    if (!x->display)
        return;
    Display* d = x->display;
    int screen = DefaultScreen(d);
    if (DefaultDepth(d, screen) != 24)
        return;
    x->width = width;
    x->height = height;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(d, screen);
    x->window = XCreateWindow(d, RootWindow(d, screen), left, top, unsigned(width),
                              unsigned(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                              CWOverrideRedirect | CWBackPixel, &attributes);
    x->gc = XCreateGC(d, x->window, 0, nullptr);
    auto* pixels = static_cast<char*>(std::malloc(size_t(width) * size_t(height) * 4));
    x->image = XCreateImage(d, DefaultVisual(d, screen), 24, ZPixmap, 0, pixels, unsigned(width),
                            unsigned(height), 32, 0);
    if (!x->image) {
        std::free(pixels);
        return;
    }
    XMapRaised(d, x->window);
    XSync(d, False);
    bOk = true;
    thread = std::thread([this] { Run(); });
}

NoiseScreen::~NoiseScreen() {
    bStop = true;
    if (thread.joinable())
        thread.join();
}

void NoiseScreen::Run() {
    std::mt19937 random(12345);
    auto* pixels = reinterpret_cast<uint32_t*>(x->image->data);
    const size_t count = size_t(x->width) * size_t(x->height);
    while (!bStop) {
        for (size_t i = 0; i < count; ++i)
            pixels[i] = random() & 0xffffff;
        XPutImage(x->display, x->window, x->gc, x->image, 0, 0, 0, 0, unsigned(x->width),
                  unsigned(x->height));
        XSync(x->display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

NoiseSound::NoiseSound(int seconds) {
    const std::string file = dir / "noise.raw";
    std::vector<int16_t> samples(size_t(seconds) * 44100 * 2);
    std::mt19937 random(54321);
    std::uniform_int_distribution<int> level(-12000, 12000);
    for (int16_t& s : samples)
        s = int16_t(level(random));
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()),
               std::streamsize(samples.size() * sizeof(int16_t)));
    player.emplace(std::vector<std::string>{"pacat", "--playback", "--raw", "--format=s16le",
                                            "--rate=44100", "--channels=2", file});
}

SinkTone::SinkTone(const std::string& sink, int seconds) {
    const std::string file = dir / "tone.raw";
    std::vector<int16_t> samples(size_t(seconds) * 44100 * 2);
    for (size_t i = 0; i < samples.size() / 2; ++i)
        samples[i * 2] = samples[i * 2 + 1] =
            int16_t(std::lround(12000.0 * std::sin(2.0 * M_PI * 1000.0 * double(i) / 44100.0)));
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()),
               std::streamsize(samples.size() * sizeof(int16_t)));
    player.emplace(std::vector<std::string>{"pacat", "--playback", "--device=" + sink, "--raw",
                                            "--format=s16le", "--rate=44100", "--channels=2",
                                            file});
}
