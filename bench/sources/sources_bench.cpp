// Figures of the image sources: a 1920×1080 desktop capture per frame (XShm grab and the
// texture upload), a window capture, and the rebuild of an outlined 200-character text.
// Needs an X display (scripts/with-services -s xvfb -- build/bench/sources/...).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/xconfig.h"
#include "graphics/gl/gl.h"
#include "sources/sources.h"

// Xlib last: its macros (Bool, None) clash with names in the headers above.
#include "platform/platform.h"

#include <X11/Xutil.h>

namespace {

struct Figures {
    double median, mean, best;
};

// Calls the work runs + 1 times and times all but the first call. At least one run is needed,
// since the median and the best are read from the list without a check.
Figures Measure(int runs, const std::function<void()>& work) {
    work(); // warm-up: first-use allocations, shader set-up
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double v : ms)
        sum += v;
    // The list is sorted, so its front is the fastest run; with 200 runs the median is the value
    // at index 100.
    return {ms[ms.size() / 2], sum / double(ms.size()), ms.front()};
}

void Print(const char* what, const Figures& f) {
    std::printf("%-52s median %7.3f ms  mean %7.3f ms  best %7.3f ms\n", what, f.median, f.mean,
                f.best);
}

} // namespace

int main() {
    const char* display = std::getenv("DISPLAY");
    if (!display) {
        std::fprintf(stderr,
                     "sources_bench: no DISPLAY; run under scripts/with-services -s xvfb\n");
        return 1;
    }
    // Copied because unsetenv may invalidate the pointer from getenv, and the name is put back
    // once the graphics system exists.
    const std::string displayName = display;
    unsetenv("DISPLAY"); // the GL context is headless
    GraphicsWindowInfo info;
    info.width = 64;
    info.height = 64;
    std::unique_ptr<GraphicsSystem> graphics = CreateD3D10System(info);
    GS = graphics.get();
    setenv("DISPLAY", displayName.c_str(), 1);
    const int runs = 200;

    // A window of known size for the window capture, and something on the screen.
    Display* client = OpenXConnection(nullptr);
    // Belongs to a connection of its own, which must stay open until the window capture is done:
    // the X server destroys a client's windows when its connection closes.
    Window window =
        XCreateSimpleWindow(client, DefaultRootWindow(client), 0, 0, 1280, 720, 0, 0, 0x336699);
    // The class is how the window capture further down finds this window, so it must match the
    // windowClass given there. Xlib wants writable char pointers, hence the two strings.
    XClassHint hint{};
    std::string name = "bench", cls = "TidraBench";
    hint.res_name = name.data();
    hint.res_class = cls.data();
    XSetClassHint(client, window, &hint);
    XMapWindow(client, window);
    // Waits until the server has handled the requests, so the window exists before other
    // connections look for it.
    XSync(client, False);

    {
        auto x = X11Display::Open();
        Display* dpy = x->Get();
        auto shm = ShmImage::Create(dpy, DefaultVisual(dpy, DefaultScreen(dpy)),
                                    DefaultDepth(dpy, DefaultScreen(dpy)), 1920, 1080);
        // Without a shared-memory image this one figure is skipped and the others still run.
        if (shm)
            Print("  of which XShmGetImage alone",
                  Measure(runs, [&] { shm->Grab(x->Root(), 0, 0); }));
        auto texture = GS->CreateGDITexture(1920, 1080);
        // Nothing is drawn between the two calls, so the time holds no work for producing pixels.
        Print("  of which the GDI texture upload alone", Measure(runs, [&] {
                  GDISurface surface;
                  texture->GetDC(surface);
                  texture->ReleaseDC();
              }));
        ScreenCapture screen(*x);
        std::vector<uint32_t> pixels(1920 * 1080);
        // The view only points into the vector, which therefore has to outlive the runs; a row is
        // 1920 × 4 = 7680 bytes.
        const BgraView view{reinterpret_cast<uint8_t*>(pixels.data()), 1920, 1080, 1920 * 4};
        Print("XShm grab of 1920x1080 into memory",
              Measure(runs, [&] { screen.Capture(0, 0, view); }));
    }

    {
        // Declared before the source that gets its address, so it is destroyed after it.
        XElement data("data");
        data.SetInt("captureCX", 1920);
        data.SetInt("captureCY", 1080);
        data.SetInt("captureMouse", 1);
        DesktopImageSource desktop(33, &data);
        Print("desktop capture 1920x1080 per frame (grab + upload)",
              Measure(runs, [&] { desktop.Preprocess(); }));
        // The same source goes on with changed settings, so the gap between the two figures is the
        // cost of the cursor.
        data.SetInt("captureMouse", 0);
        desktop.UpdateSettings();
        Print("  the same without the cursor", Measure(runs, [&] { desktop.Preprocess(); }));
    }

    {
        XElement data("data");
        // Captures by window class instead of the desktop, at the very size the window was created
        // with, 1280x720.
        data.SetInt("captureType", 1);
        data.SetString("windowClass", "TidraBench");
        data.SetInt("captureCX", 1280);
        data.SetInt("captureCY", 720);
        data.SetInt("captureMouse", 0);
        DesktopImageSource desktop(33, &data);
        Print("window capture 1280x720 per frame (XComposite + upload)",
              Measure(runs, [&] { desktop.Preprocess(); }));
    }

    {
        std::string text;
        while (text.size() < 200)
            text += "Live shopping tonight: outlined text, Pango and Cairo. ";
        // The phrase has 55 characters, so four copies make 220 and the cut leaves exactly 200. It
        // is plain ASCII, so bytes and characters agree.
        text.resize(200);
        XElement data("data");
        data.SetString("font", "Noto Sans CJK SC");
        data.SetInt("fontSize", 36);
        data.SetInt("useOutline", 1);
        data.SetFloat("outlineSize", 3.0f);
        data.SetString("text", text);
        TextOutputSource source(&data);
        int toggle = 0;
        // Fewer runs than the captures get; with the warm-up the colour is switched 51 times.
        Print("text texture rebuild, 200 characters outlined", Measure(50, [&] {
                  // A change each time, so every run is a full rebuild.
                  source.SetInt("color", (toggle++ & 1) ? 0x000000 : 0x202020);
                  // The new colour is only set above; the rebuild being timed happens in this
                  // call.
                  source.Preprocess();
              }));
        std::printf("  (texture %ux%u)\n", source.GetTexture()->Width(),
                    source.GetTexture()->Height());
    }

    // The sources that captured the window are gone by now, each having ended with its block.
    XDestroyWindow(client, window);
    CloseXConnection(client);
    GS = nullptr;
    return 0;
}
