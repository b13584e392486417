// The CPU renderer's preview: a real X window (Xvfb in the test services) that the back
// buffer reaches through MIT-SHM, at the window's size, following it when it grows.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "base/log.h"
#include "graphics/cpu/cpu.h"
#include "graphics/cpu/cpu_preview.h"
#include "graphics/graphics.h"
#include "platform/x11_connection.h"
#include "platform/x11_error_trap.h"

namespace {

uint32_t WindowPixel(Display* dpy, Window win, int x, int y) {
    XImage* image = XGetImage(dpy, win, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return 0;
    const uint32_t pixel = uint32_t(XGetPixel(image, 0, 0)) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

// A connection of the test's own and one black top-level window on it.
class CPUPreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        display = std::getenv("DISPLAY");
        if (!display || !*display)
            GTEST_SKIP() << "no X display: run under scripts/with-services -s xvfb";
        dpy.reset(OpenXConnection(display));
        ASSERT_TRUE(dpy) << "cannot open " << display;
    }
    void TearDown() override {
        if (win)
            XDestroyWindow(dpy.get(), win);
    }
    void MakeWindow(unsigned width, unsigned height, bool bMapped) {
        const int screen = DefaultScreen(dpy.get());
        win = XCreateSimpleWindow(dpy.get(), RootWindow(dpy.get(), screen), 0, 0, width, height, 0,
                                  0, BlackPixel(dpy.get(), screen));
        if (bMapped)
            XMapWindow(dpy.get(), win);
        XSync(dpy.get(), False);
    }

    const char* display = nullptr;
    XConnection dpy;
    Window win = 0;
};

TEST_F(CPUPreviewTest, FramesReachTheWindowScaledToItsSize) {
    MakeWindow(160, 90, true);

    LogCapture log;
    GraphicsWindowInfo info;
    info.window = win;
    info.width = 1920;
    info.height = 1080;
    auto gs = CreateCPUSystem(info);
    GS = gs.get();
    EXPECT_EQ(log.Count("MIT-SHM"), 0) << "Xvfb has the extension: no fallback expected";
    uint32_t w = 0, h = 0;
    gs->GetViewSize(w, h);
    EXPECT_EQ(w, 160u);
    EXPECT_EQ(h, 90u);

    // As the video loop does it: a base-size frame (red, a green top-left quarter) stretched
    // over the window with blending off.
    auto vs = gs->CreateVertexShaderFromFile("shaders/DrawTexture.vShader");
    auto ps = gs->CreatePixelShaderFromFile("shaders/DrawTexture.pShader");
    auto frame = gs->CreateRenderTarget(1920, 1080, ColorFormat::BGRA, false);
    const uint32_t green = 0xFF00FF00;
    auto tex = gs->CreateTexture(1, 1, ColorFormat::BGRA, &green, false, true);
    gs->SetRenderTarget(frame.get());
    gs->Ortho(0, 1920, 1080, 0, -100, 100);
    gs->SetViewport(0, 0, 1920, 1080);
    gs->ClearColorBuffer(0xFFFF0000);
    gs->LoadVertexShader(vs.get());
    gs->LoadPixelShader(ps.get());
    gs->DrawSprite(tex.get(), 0xFFFFFFFF, 0, 0, 960, 540);

    auto show = [&](uint32_t vw, uint32_t vh) {
        gs->SetRenderTarget(nullptr);
        gs->Ortho(0, float(vw), float(vh), 0, -100, 100);
        gs->SetViewport(0, 0, float(vw), float(vh));
        gs->EnableBlending(false);
        gs->DrawSprite(frame.get(), 0xFFFFFFFF, 0, 0, float(vw), float(vh));
        gs->EnableBlending(true);
        gs->Present();
    };
    show(160, 90);
    EXPECT_EQ(WindowPixel(dpy.get(), win, 10, 10), 0x00FF00u) << "top-left: the sprite";
    EXPECT_EQ(WindowPixel(dpy.get(), win, 150, 80), 0xFF0000u) << "bottom-right: the frame";

    // The window grows; the next size query follows it.
    XResizeWindow(dpy.get(), win, 320, 180);
    XSync(dpy.get(), False);
    gs->GetViewSize(w, h);
    EXPECT_EQ(w, 320u);
    EXPECT_EQ(h, 180u);
    show(320, 180);
    EXPECT_EQ(WindowPixel(dpy.get(), win, 150, 80), 0x00FF00u);
    EXPECT_EQ(WindowPixel(dpy.get(), win, 310, 170), 0xFF0000u);

    tex.reset();
    frame.reset();
    vs.reset();
    ps.reset();
    GS = nullptr;
    gs.reset();
}

// A preview opened while a capture thread traps the X errors of its own connection: the
// capture must still see every error of its requests.
TEST_F(CPUPreviewTest, OpeningPreviewsLosesNoXErrorOfAnotherThread) {
    MakeWindow(64, 64, false);

    std::atomic<bool> bDone{false};
    std::atomic<int> lostErrors{0}, checks{0};
    std::thread capture([&] {
        XConnection own(OpenXConnection(display));
        while (!bDone) {
            X11ErrorTrap trap(own.get());
            XWindowAttributes attrs;
            XGetWindowAttributes(own.get(), Window(0x7FFFFF0), &attrs); // no such window
            if (!trap.Failed())
                ++lostErrors;
            ++checks;
        }
    });
    for (int round = 0; round < 300; ++round)
        EXPECT_TRUE(CPUPreview::Open(win, display)) << "round " << round;
    bDone = true;
    capture.join();
    EXPECT_GT(checks.load(), 0);
    EXPECT_EQ(lostErrors.load(), 0) << "of " << checks.load();
}

} // namespace
