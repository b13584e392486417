// The graphics system's context on real EGL: a preview window surface under X (Xvfb in the
// test services) that presents, and the hand-over of a headless context to a drawing
// thread, as the video thread takes it from the thread that created the session.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "app/settings.h"
#include "base/log.h"
#include "graphics/gl/gl.h"
#include "graphics/gl/gl_headers.h"
#include "graphics/graphics.h"
#include "platform/x11_connection.h"

namespace {

// Mesa's software driver keeps a few allocations reachable only from its own globals; when
// eglTerminate unloads it, LeakSanitizer sees them as leaks. Keeping it loaded for the
// process leaves them reachable, as they are in a program that never terminates EGL.
const bool kDriverPinned = [] {
    for (const char* path : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
                             "/usr/lib/aarch64-linux-gnu/dri/swrast_dri.so", "swrast_dri.so"})
        if (dlopen(path, RTLD_NOW | RTLD_NODELETE))
            return true;
    return false;
}();

// The colour of one window pixel as the X server has it.
uint32_t WindowPixel(Display* dpy, Window win, int x, int y) {
    XImage* image = XGetImage(dpy, win, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return 0;
    const uint32_t pixel = uint32_t(XGetPixel(image, 0, 0)) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

// Mesa presents on a connection of its own, so our connection may read the window before
// the server has taken Mesa's image: ask again for a while before taking the answer.
uint32_t PresentedPixel(Display* dpy, Window win, int x, int y, uint32_t expected) {
    uint32_t pixel = WindowPixel(dpy, win, x, y);
    for (int i = 0; i < 100 && pixel != expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pixel = WindowPixel(dpy, win, x, y);
    }
    return pixel;
}

} // namespace

TEST(ContextTest, WindowSurfacePresentsIntoTheXWindow) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        GTEST_SKIP() << "no X display: run under scripts/with-services -s xvfb";
    XConnection dpy(OpenXConnection(display));
    ASSERT_TRUE(dpy) << "cannot open " << display;
    const int screen = DefaultScreen(dpy.get());
    Window win = XCreateSimpleWindow(dpy.get(), RootWindow(dpy.get(), screen), 0, 0, 160, 90, 0, 0,
                                     BlackPixel(dpy.get(), screen));
    XMapWindow(dpy.get(), win);
    XSync(dpy.get(), False);

    GraphicsWindowInfo info;
    info.window = win;
    info.width = 160;
    info.height = 90;
    auto gs = CreateD3D10System(info);
    ASSERT_TRUE(gs);
    uint32_t w = 0, h = 0;
    gs->GetViewSize(w, h);
    EXPECT_EQ(w, 160u);
    EXPECT_EQ(h, 90u);

    // A red frame with a green sprite in the top-left quarter, through the same shaders as
    // the preview.
    auto vs = gs->CreateVertexShaderFromFile("shaders/DrawTexture.vShader");
    auto ps = gs->CreatePixelShaderFromFile("shaders/DrawTexture.pShader");
    const uint32_t green = 0xFF00FF00;
    auto tex = gs->CreateTexture(1, 1, ColorFormat::BGRA, &green, false, true);
    gs->SetRenderTarget(nullptr);
    gs->Ortho(0, 160, 90, 0, -100, 100);
    gs->SetViewport(0, 0, 160, 90);
    gs->ClearColorBuffer(0xFFFF0000);
    gs->LoadVertexShader(vs.get());
    gs->LoadPixelShader(ps.get());
    gs->DrawSprite(tex.get(), 0xFFFFFFFF, 0, 0, 80, 45);
    gs->Present();
    XSync(dpy.get(), False);
    EXPECT_EQ(PresentedPixel(dpy.get(), win, 10, 10, 0x00FF00u), 0x00FF00u)
        << "top-left: the sprite";
    EXPECT_EQ(PresentedPixel(dpy.get(), win, 150, 80, 0xFF0000u), 0xFF0000u)
        << "bottom-right: the clear";

    // A scissor rectangle counts from the window's top-left corner too.
    GSRect rect{100, 10, 20, 10};
    gs->ClearColorBuffer(0xFFFF0000);
    gs->SetScissorRect(&rect);
    gs->DrawSprite(tex.get(), 0xFFFFFFFF, 0, 0, 160, 90);
    gs->SetScissorRect(nullptr);
    gs->Present();
    XSync(dpy.get(), False);
    EXPECT_EQ(PresentedPixel(dpy.get(), win, 110, 15, 0x00FF00u), 0x00FF00u)
        << "inside the scissor";
    EXPECT_EQ(PresentedPixel(dpy.get(), win, 110, 75, 0xFF0000u), 0xFF0000u)
        << "mirrored place stays red";

    // The window grows; ResizeView picks up the new size.
    XResizeWindow(dpy.get(), win, 200, 100);
    XSync(dpy.get(), False);
    gs->ResizeView();
    gs->GetViewSize(w, h);
    EXPECT_EQ(w, 200u);
    EXPECT_EQ(h, 100u);
    gs->SetViewport(0, 0, 200, 100);
    gs->Ortho(0, 200, 100, 0, -100, 100);
    gs->ClearColorBuffer(0xFF0000FF);
    gs->Present();
    XSync(dpy.get(), False);
    EXPECT_EQ(PresentedPixel(dpy.get(), win, 190, 95, 0x0000FFu), 0x0000FFu);

    tex.reset();
    vs.reset();
    ps.reset();
    gs.reset();
    XDestroyWindow(dpy.get(), win);
}

TEST(ContextTest, BadWindowIdIsAClearFatalError) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        GTEST_SKIP() << "no X display: run under scripts/with-services -s xvfb";
    ScopedCrashThrows throws;
    GraphicsWindowInfo info;
    info.window = 0x7FFFFFF0; // no such window
    try {
        CreateD3D10System(info);
        ADD_FAILURE() << "a system on a window that does not exist";
    } catch (const CrashException& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to use window 0x7FFFFFF0 as the render view");
    }
}

TEST(ContextTest, HeadlessContextMovesToTheDrawingThread) {
    GraphicsWindowInfo info;
    info.width = 32;
    info.height = 32;
    auto gs = CreateD3D10System(info);
    ASSERT_TRUE(gs);
    auto vs = gs->CreateVertexShaderFromFile("shaders/DrawSolid.vShader");
    auto ps = gs->CreatePixelShaderFromFile("shaders/DrawSolid.pShader");
    auto target = gs->CreateRenderTarget(8, 8, ColorFormat::BGRA, false);
    auto readback = gs->CreateReadbackBuffer(8, 8);
    gs->ReleaseCurrent();

    uint32_t pixel = 0;
    bool current = false;
    std::thread video([&] {
        current = gs->MakeCurrent();
        if (!current)
            return;
        gs->SetRenderTarget(target.get());
        gs->Ortho(0, 8, 8, 0, -100, 100);
        gs->SetViewport(0, 0, 8, 8);
        gs->ClearColorBuffer(0xFF000000);
        gs->LoadVertexShader(vs.get());
        gs->LoadPixelShader(ps.get());
        ps->SetColor(ps->GetParameter(0), 0xFF2040C0);
        gs->DrawBox(Vect2(0.5f, 0.5f), Vect2(6, 6));
        readback->CopyFrom(target.get());
        const uint8_t* data = nullptr;
        uint32_t pitch = 0;
        if (readback->Map(data, pitch)) {
            std::memcpy(&pixel, data + pitch * 0 + 2 * 4, 4);
            readback->Unmap();
        }
        gs->ReleaseCurrent();
    });
    video.join();
    ASSERT_TRUE(current);
    EXPECT_EQ(pixel, 0xFF2040C0u);
    ASSERT_TRUE(gs->MakeCurrent());
}

TEST(ContextTest, UseDebugD3DTurnsOnTheDebugOutput) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("tidra_graphics_debug_" + std::to_string(getpid()) + ".ini");
    for (int debug : {0, 1}) {
        ASSERT_TRUE(GlobalConfig().Create(path.string()));
        GlobalConfig().SetInt("General", "UseDebugD3D", debug);
        GraphicsWindowInfo info;
        auto gs = CreateD3D10System(info);
        GLint flags = 0;
        glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
        EXPECT_EQ((flags & GL_CONTEXT_FLAG_DEBUG_BIT) != 0, debug == 1) << "UseDebugD3D " << debug;
        EXPECT_EQ(glIsEnabled(GL_DEBUG_OUTPUT) == GL_TRUE, debug == 1);
        GlobalConfig().Close();
    }
    std::filesystem::remove(path);
}
