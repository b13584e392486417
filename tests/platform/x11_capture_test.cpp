// GoogleTest before Xlib, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include "platform/platform.h"

#include <X11/extensions/XTest.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <vector>

#include "base/strings.h"
#include "x11_test_window.h"

namespace {

// Checks X11 capture, window lookup and cursor drawing by painting windows of known colours on a
// live X server and comparing single pixels. Two connections are in play: `client` creates and
// changes windows like a foreign application, while `display` belongs to the code being tested.
// The server orders requests within one connection but not across two, so the client side must
// XSync before the other side looks; the TestWindow calls that map, unmap or destroy do so.
// Captures land in a prefilled Surface, whose pixels are then compared with colours worked out
// from the window geometry. The blending test at the end needs no server.
constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kGreen = 0x00FF00, kGrey = 0x808080;
constexpr uint32_t kBlack = 0xFF000000;

// Window colours are given as 0xRRGGBB, but a captured pixel is expected with full alpha, so
// expectations pass through here.
uint32_t Opaque(uint32_t rgb) {
    return 0xFF000000u | rgb;
}

// A destination in ordinary memory. The fill value matches no colour expected here, so a pixel the
// capture fails to write shows up as a mismatch instead of passing as black. `view` points into
// `pixels`, so a copied Surface would still view the original's buffer.
struct Surface {
    Surface(int w, int h) : pixels(size_t(w) * h, 0x12345678u) {
        view = {reinterpret_cast<uint8_t*>(pixels.data()), w, h, w * 4};
    }
    std::vector<uint32_t> pixels;
    BgraView view;
};

// A class name no other test process uses.
std::string UniqueClass(const char* base) {
    return base + std::to_string(getpid());
}

class X11CaptureTest : public ::testing::Test {
protected:
    // Skipping or failing here keeps the test body from running, so the tests use both connections
    // without checking them.
    void SetUp() override {
        client = OpenTestDisplay();
        if (!client)
            GTEST_SKIP() << "no X server: run under scripts/with-services -s xvfb";
        display = X11Display::Open();
        ASSERT_TRUE(display);
    }
    // Test windows are locals of the test body and are destroyed through this connection, which
    // outlives them because fixture members go after the body ends.
    TestDisplay client; // plays the application that owns the windows
    std::unique_ptr<X11Display> display;
};

} // namespace

TEST_F(X11CaptureTest, ScreenRectangleGivesExactPixelsAndBlackOffScreen) {
    const int sw = display->ScreenWidth(), sh = display->ScreenHeight();
    // Bottom-right corner, out of the way of windows other suites may show.
    const int wx = sw - 200, wy = sh - 150;
    TestWindow window(client.get(), wx, wy, 200, 150, kRed, "Plain", "plain");
    window.Map();
    window.AddChild(20, 30, 50, 40, kBlue);

    struct Case {
        int x, y, w, h;
        std::vector<std::tuple<int, int, uint32_t>> expected; // destination x, y, pixel
    };
    // Expected points sit on both sides of each edge. In the first case the blue child starts at
    // (20, 30) in the window and the capture at (10, 10), so blue begins at destination (10, 20)
    // and its last pixel is (59, 59). In the second, 20x10 pixels are on the screen, so (19, 9) is
    // the last red one.
    const Case cases[] = {
        {wx + 10,
         wy + 10,
         100,
         80,
         {{0, 0, Opaque(kRed)},
          {10, 20, Opaque(kBlue)},
          {59, 59, Opaque(kBlue)},
          {60, 60, Opaque(kRed)},
          {9, 19, Opaque(kRed)},
          {99, 79, Opaque(kRed)}}},
        // Past the right and bottom edges of the screen.
        {sw - 20,
         sh - 10,
         64,
         32,
         {{0, 0, Opaque(kRed)},
          {19, 9, Opaque(kRed)},
          {20, 0, kBlack},
          {0, 10, kBlack},
          {63, 31, kBlack}}},
        // Wholly off the screen.
        {-100, -100, 40, 40, {{0, 0, kBlack}, {39, 39, kBlack}}},
    };
    // One object serves rectangles of different sizes in turn, so buffers it may keep between
    // calls must cope with the change.
    ScreenCapture capture(*display);
    for (const auto& c : cases) {
        Surface surface(c.w, c.h);
        ASSERT_TRUE(capture.Capture(c.x, c.y, surface.view)) << c.x << "," << c.y;
        for (const auto& [x, y, pixel] : c.expected)
            EXPECT_EQ(surface.view.Pixel(x, y), pixel)
                << "rectangle " << c.x << "," << c.y << " at " << x << "," << y;
    }
}

// A destination in a shared-memory segment of its own, as the CPU renderer's capture
// textures are: the server writes a rectangle that lies wholly on the screen straight into
// it, with the pixels a copy gives (alpha aside, which such a reader ignores); one reaching
// off the screen is copied, black and opaque where it is off.
TEST_F(X11CaptureTest, ScreenCaptureIntoASharedSegmentGivesTheCopiedPixels) {
    const int sw = display->ScreenWidth(), sh = display->ScreenHeight();
    const int wx = sw - 200, wy = sh - 150;
    TestWindow window(client.get(), wx, wy, 200, 150, kGreen, "Shared", "shared");
    window.Map();
    window.AddChild(20, 30, 50, 40, kBlue);
    constexpr int kW = 96, kH = 64;
    const int id = shmget(IPC_PRIVATE, size_t(kW) * kH * 4, IPC_CREAT | 0600);
    ASSERT_GE(id, 0);
    void* address = shmat(id, nullptr, 0);
    // Marking the segment for removal right after attaching lets the kernel free it at the last
    // detach, even if the test dies. Linux still allows attaching by id after this, which the
    // server needs to do later. It comes before the check so that a failed attach leaves no
    // segment behind.
    shmctl(id, IPC_RMID, nullptr);
    ASSERT_NE(address, reinterpret_cast<void*>(-1));
    const BgraView shared{static_cast<uint8_t*>(address), kW, kH, kW * 4, id, 1};

    ScreenCapture capture(*display);
    struct Case {
        // The first two rectangles end inside the window, at most at (136, 84) of 200x150. The
        // third has 30x20 of its 96x64 pixels on the screen, so it must take the copying path.
        int x, y;
        bool bDirect;
    } cases[] = {{wx + 5, wy + 5, true}, {wx + 40, wy + 20, true}, {sw - 30, sh - 20, false}};
    uint64_t direct = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        Surface copied(kW, kH);
        ASSERT_TRUE(capture.Capture(c.x, c.y, copied.view));
        ASSERT_TRUE(capture.Capture(c.x, c.y, shared));
        direct += c.bDirect ? 1 : 0;
        // The count is cumulative, 1, 2, 2 over the three cases, and the capture into private
        // memory just before must not add to it.
        EXPECT_EQ(capture.DirectGrabs(), direct);
        const uint32_t compared = c.bDirect ? 0xFFFFFFu : 0xFFFFFFFFu;
        int differ = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                differ += ((copied.view.Pixel(x, y) ^ shared.Pixel(x, y)) & compared) != 0;
        EXPECT_EQ(differ, 0);
    }
    // The segment still holds the last case. Its corner is window pixel (170, 130), which is green
    // and clear of the blue child.
    EXPECT_EQ(shared.Pixel(0, 0), Opaque(kGreen));
    EXPECT_EQ(shared.Pixel(40, 40), kBlack); // off the screen: the copy's opaque black
    shmdt(address);
}

TEST_F(X11CaptureTest, FindsWindowsByClassAndTitleIgnoringCase) {
    const std::string cls = UniqueClass("Finder");
    TestWindow first(client.get(), 0, 0, 50, 50, kRed, cls.c_str(), "First Title");
    TestWindow second(client.get(), 0, 0, 50, 50, kRed, cls.c_str(), "窗口 二");
    TestWindow frame(client.get(), 0, 0, 80, 80, kGrey, nullptr, nullptr);
    TestWindow framed(client.get(), 4, 20, 60, 50, kRed, (cls + "Framed").c_str(), "framed",
                      frame.Id());
    TestWindow overlay(client.get(), 0, 0, 20, 20, kRed, (cls + "Overlay").c_str(), "o", 0, true);
    // Mapping raises, so this order sets the stacking: `second` ends above `first`, and `framed`
    // above both. A lookup of the bare class must therefore match the whole name, or it would find
    // the "Framed" window.
    first.Map();
    second.Map();
    frame.Map();
    framed.Map();
    overlay.Map();

    struct Case {
        std::string cls, title;
        Window expected;
    };
    const Case cases[] = {
        {cls, "First Title", first.Id()},
        {ToUpper(cls), "first title", first.Id()},
        {cls, "窗口 二", second.Id()},
        {cls, "", second.Id()}, // any title: the topmost
        {cls, "No Such Title", 0},
        {cls + "Framed", "", framed.Id()}, // inside a frame without a class
        {"NoSuchClass" + cls, "", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindApplicationWindow(*display, c.cls, c.title), c.expected)
            << c.cls << " / " << c.title;
    // Override-redirect windows only when asked for.
    EXPECT_EQ(FindApplicationWindow(*display, cls + "Overlay", ""), 0u);
    EXPECT_EQ(FindApplicationWindow(*display, cls + "Overlay", "", true), overlay.Id());
    EXPECT_EQ(GetWindowClass(*display, second.Id()), cls);
    EXPECT_EQ(GetWindowTitle(*display, second.Id()), "窗口 二");
    // A framed window resolves to the frame around it; one placed directly on the root is its own
    // top level.
    EXPECT_EQ(GetTopLevelWindow(*display, framed.Id()), frame.Id());
    EXPECT_EQ(GetTopLevelWindow(*display, first.Id()), first.Id());
}

TEST_F(X11CaptureTest, WindowStateFollowsMapIconifyAndDestroy) {
    TestWindow window(client.get(), 0, 0, 40, 40, kRed, UniqueClass("State").c_str(), "s");
    EXPECT_EQ(GetWindowState(*display, window.Id()), WindowState::Hidden) << "never mapped";
    window.Map();
    EXPECT_EQ(GetWindowState(*display, window.Id()), WindowState::Viewable);
    window.Iconify();
    EXPECT_EQ(GetWindowState(*display, window.Id()), WindowState::Hidden);
    window.Map();
    window.Unmap();
    EXPECT_EQ(GetWindowState(*display, window.Id()), WindowState::Hidden);
    // Destroy() zeroes the stored id, so it is kept here for the queries on a dead window. Those
    // must absorb the server's BadWindow error, since Xlib's default handler ends the process.
    const Window id = window.Id();
    window.Destroy();
    EXPECT_EQ(GetWindowState(*display, id), WindowState::Gone);
    EXPECT_EQ(GetWindowClass(*display, id), "");
    EXPECT_EQ(GetTopLevelWindow(*display, id), 0u);
}

TEST_F(X11CaptureTest, WindowCaptureShowsCoveredContentsOfAreaOrFrame) {
    if (!display->HasComposite())
        GTEST_SKIP() << "the X server has no XComposite";
    const std::string cls = UniqueClass("Covered");
    // A frame (grey) holding the application window (red with a blue square) at (6, 24).
    TestWindow frame(client.get(), 300, 200, 220, 190, kGrey, nullptr, nullptr);
    TestWindow app(client.get(), 6, 24, 200, 150, kRed, cls.c_str(), "app", frame.Id());
    app.AddChild(10, 10, 30, 30, kBlue);
    // The inner window becomes viewable once its frame is mapped too.
    app.Map();
    frame.Map();

    WindowCapture capture(*display);
    Surface inner(64, 48), whole(64, 48);
    int ox = 0, oy = 0;
    // `true` asks for the application window's own area, `false` for the whole top-level frame.
    // The origin comes back in screen coordinates: 300 + 6 = 306 and 200 + 24 = 224.
    ASSERT_TRUE(capture.Capture(app.Id(), true, 0, 0, inner.view, ox, oy));
    EXPECT_EQ(ox, 306);
    EXPECT_EQ(oy, 224);

    // Now cover it: the copy must still be the window's own pixels.
    TestWindow cover(client.get(), 290, 190, 300, 250, kGreen, "Cover", "cover");
    // The cover spans (290, 190) to (590, 440) and hides the whole frame, so a plain screen grab
    // would give green.
    cover.Map();
    ASSERT_TRUE(capture.Capture(app.Id(), true, 0, 0, inner.view, ox, oy));
    EXPECT_EQ(inner.view.Pixel(0, 0), Opaque(kRed));
    EXPECT_EQ(inner.view.Pixel(10, 10), Opaque(kBlue));
    EXPECT_EQ(inner.view.Pixel(39, 39), Opaque(kBlue));
    EXPECT_EQ(inner.view.Pixel(40, 40), Opaque(kRed));

    ASSERT_TRUE(capture.Capture(app.Id(), false, 0, 0, whole.view, ox, oy));
    EXPECT_EQ(ox, 300);
    EXPECT_EQ(oy, 200);
    // In frame coordinates the application starts at (6, 24), which makes (5, 23) the last grey
    // pixel, and the blue child starts at (6 + 10, 24 + 10).
    EXPECT_EQ(whole.view.Pixel(5, 23), Opaque(kGrey));
    EXPECT_EQ(whole.view.Pixel(6, 24), Opaque(kRed));
    EXPECT_EQ(whole.view.Pixel(16, 34), Opaque(kBlue));

    // A rectangle reaching past the application window is black there, not frame grey.
    Surface edge(20, 20);
    // Starting at (190, 140) in a 200x150 window leaves 10x10 pixels inside. The frame extends
    // further on both sides, so grey would appear if its pixels leaked in.
    ASSERT_TRUE(capture.Capture(app.Id(), true, 190, 140, edge.view, ox, oy));
    EXPECT_EQ(edge.view.Pixel(9, 9), Opaque(kRed));
    EXPECT_EQ(edge.view.Pixel(10, 10), kBlack);
    EXPECT_EQ(edge.view.Pixel(15, 2), kBlack);

    const Window gone = app.Id();
    app.Destroy();
    EXPECT_FALSE(capture.Capture(gone, true, 0, 0, inner.view, ox, oy));
}

TEST_F(X11CaptureTest, CursorIsDrawnWhereThePointerIsInsideTheRectangleOnly) {
    if (!display->HasFixes())
        GTEST_SKIP() << "the X server has no XFixes";
    const int sw = display->ScreenWidth(), sh = display->ScreenHeight();
    const int wx = sw - 300, wy = sh - 300;
    TestWindow window(client.get(), wx, wy, 300, 300, kRed, UniqueClass("Cursor").c_str(), "c");
    window.Map();
    // A 10×10 opaque white cursor with its hotspot at (2, 3).
    Display* d = client.get();
    Pixmap bits = XCreatePixmap(d, window.Id(), 10, 10, 1);
    GC gc = XCreateGC(d, bits, 0, nullptr);
    XSetForeground(d, gc, 1);
    XFillRectangle(d, bits, gc, 0, 0, 10, 10);
    XColor white{}, black{};
    white.red = white.green = white.blue = 0xFFFF;
    // The same all-ones bitmap is both shape and mask, so all 100 pixels are opaque and take the
    // foreground colour, white.
    Cursor cursor = XCreatePixmapCursor(d, bits, bits, &white, &black, 2, 3);
    XDefineCursor(d, window.Id(), cursor);
    XFreeGC(d, gc);
    XFreePixmap(d, bits);

    const int px = wx + 100, py = wy + 120;
    XTestFakeMotionEvent(d, -1, px, py, CurrentTime);
    // The pointer move must have reached the server before the other connection fetches the
    // cursor.
    XSync(d, False);

    CursorCapture cursorCapture(*display);
    ASSERT_TRUE(cursorCapture.Fetch());
    const CursorImage& image = cursorCapture.Image();
    // The image position is that of the hotspot; the picture's top-left corner is found by
    // subtracting xhot and yhot.
    EXPECT_EQ(image.x, px);
    EXPECT_EQ(image.y, py);
    EXPECT_EQ(image.xhot, 2);
    EXPECT_EQ(image.yhot, 3);
    ASSERT_EQ(image.width, 10);
    ASSERT_EQ(image.height, 10);

    ScreenCapture capture(*display);
    struct Case {
        int left, top; // capture rectangle, 64×64
        bool bInside;
    };
    // With the hotspot at (2, 3), the first case puts the cursor's corner at (28, 17). The third
    // puts it at (-22, -23), ending before the rectangle, and the last at (68, 67), beyond its 64
    // pixels.
    const Case cases[] = {{px - 30, py - 20, true},
                          {px - 5, py - 5, true},
                          {px + 20, py + 20, false},
                          {px - 70, py - 70, false}};
    for (const auto& c : cases) {
        Surface surface(64, 64);
        ASSERT_TRUE(capture.Capture(c.left, c.top, surface.view));
        cursorCapture.Draw(surface.view, c.left, c.top);
        const int cx = px - 2 - c.left, cy = py - 3 - c.top; // cursor image's top-left
        int white = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const bool bCursor = x >= cx && x < cx + 10 && y >= cy && y < cy + 10;
                const uint32_t expected = bCursor ? 0xFFFFFFFFu : Opaque(kRed);
                white += surface.view.Pixel(x, y) == 0xFFFFFFFFu;
                ASSERT_EQ(surface.view.Pixel(x, y), expected)
                    << "rectangle at " << c.left << "," << c.top << " pixel " << x << "," << y;
            }
        // Confirms that the case really tests what it is listed for, as the pixel loop alone would
        // also pass with no cursor in the rectangle.
        EXPECT_EQ(white > 0, c.bInside);
    }
    XFreeCursor(d, cursor);
}

TEST(BlendPremultipliedTest, BlendsAndClips) {
    Surface surface(4, 1);
    surface.view.Fill(0xFF204060u);
    // opaque white, half-transparent black (premultiplied: 0x80000000), transparent
    const uint32_t cursor[3] = {0xFFFFFFFFu, 0x80000000u, 0x00000000u};
    // Premultiplied blending adds the source to the destination scaled by (255 - alpha) / 255.
    // Under half-transparent black, 0x20 becomes 32 * 127 / 255 = 15.9, rounded to 0x10, and alpha
    // returns to 128 + 127 = 255.
    BlendPremultiplied(surface.view, 1, 0, cursor, 3, 1);
    EXPECT_EQ(surface.view.Pixel(0, 0), 0xFF204060u);
    EXPECT_EQ(surface.view.Pixel(1, 0), 0xFFFFFFFFu);
    EXPECT_EQ(surface.view.Pixel(2, 0), 0xFF102030u);
    EXPECT_EQ(surface.view.Pixel(3, 0), 0xFF204060u);
    // Source pixel 2, the transparent one, falls on destination 0 and must leave it unchanged.
    BlendPremultiplied(surface.view, -2, 0, cursor, 3, 1); // only the last pixel lands
    EXPECT_EQ(surface.view.Pixel(0, 0), 0xFF204060u);
    // Here the white first pixel lands and the other two fall past the right edge, where an
    // unclipped write would overrun the buffer.
    BlendPremultiplied(surface.view, 3, 0, cursor, 3, 1);
    EXPECT_EQ(surface.view.Pixel(3, 0), 0xFFFFFFFFu);
}
