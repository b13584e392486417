// Editing in the preview while a real session runs: the engine's video thread renders into an
// X window on the test display while the test drives the engine's mouse handlers, and what
// the host arranged shows in the recording, in the scene file and in the preview.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <stb/stb_image_write.h>
#include <thread>

#include "engine_fixture.h"
#include "session_support.h"
#include "sources/source_classes.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "platform/x11_connection.h"

namespace {

// Mesa's software driver keeps a few allocations reachable only from its own globals; when
// the stream's eglTerminate unloads it, LeakSanitizer sees them as leaks. Kept loaded for the
// process, they stay reachable, as in a program that never terminates EGL.
const bool kDriverPinned = [] {
    for (const char* path : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
                             "/usr/lib/aarch64-linux-gnu/dri/swrast_dri.so", "swrast_dri.so"})
        if (dlopen(path, RTLD_NOW | RTLD_NODELETE))
            return true;
    return false;
}();

constexpr int kBaseW = 640, kBaseH = 360;
constexpr int kPreviewW = 320, kPreviewH = 180; // two canvas units per preview pixel

// A plain window for the preview at the top left of the test screen, above everything.
class PreviewXWindow {
public:
    PreviewXWindow() {
        display = OpenXConnection(nullptr);
        if (!display)
            return;
        int screen = DefaultScreen(display);
        XSetWindowAttributes attrs{};
        attrs.override_redirect = True;
        attrs.background_pixel = BlackPixel(display, screen);
        // The pointer's events, as a host's window gets them (read by NextMouse).
        attrs.event_mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
        window = XCreateWindow(display, RootWindow(display, screen), 0, 0, kPreviewW, kPreviewH, 0,
                               CopyFromParent, InputOutput, CopyFromParent,
                               CWOverrideRedirect | CWBackPixel | CWEventMask, &attrs);
        XMapRaised(display, window);
        XSync(display, False);
    }
    ~PreviewXWindow() {
        if (!display)
            return;
        XDestroyWindow(display, window);
        CloseXConnection(display);
    }
    PreviewXWindow(const PreviewXWindow&) = delete;
    PreviewXWindow& operator=(const PreviewXWindow&) = delete;

    bool Ok() const { return display && window; }
    uint64_t Id() const { return window; }
    ::Display* Connection() const { return display; }
    // The next pointer event of the window that the preview takes, as the preview control
    // hands it on (left button only); false when none is queued.
    bool NextMouse(PreviewMouseEvent& out) {
        while (XPending(display) > 0) {
            XEvent e;
            XNextEvent(display, &e);
            unsigned state = 0;
            if (e.type == MotionNotify) {
                out.kind = PreviewMouseKind::Move;
                out.x = int16_t(e.xmotion.x);
                out.y = int16_t(e.xmotion.y);
                out.timeMs = e.xmotion.time;
                state = e.xmotion.state;
            } else if ((e.type == ButtonPress || e.type == ButtonRelease) &&
                       e.xbutton.button == Button1) {
                out.kind =
                    e.type == ButtonPress ? PreviewMouseKind::Press : PreviewMouseKind::Release;
                out.x = int16_t(e.xbutton.x);
                out.y = int16_t(e.xbutton.y);
                out.timeMs = e.xbutton.time;
                state = e.xbutton.state;
            } else {
                continue;
            }
            out.bLeftButton = (state & Button1Mask) != 0;
            out.bControl = (state & ControlMask) != 0;
            out.bShift = (state & ShiftMask) != 0;
            return true;
        }
        return false;
    }
    // The window's pixels as RGB rows (empty when they cannot be read).
    std::vector<uint8_t> Capture() const {
        std::vector<uint8_t> rgb;
        XImage* image = XGetImage(display, window, 0, 0, kPreviewW, kPreviewH, AllPlanes, ZPixmap);
        if (!image)
            return rgb;
        rgb.reserve(size_t(kPreviewW) * kPreviewH * 3);
        for (int y = 0; y < kPreviewH; ++y)
            for (int x = 0; x < kPreviewW; ++x) {
                unsigned long pixel = XGetPixel(image, x, y);
                rgb.push_back(uint8_t((pixel & image->red_mask) >> 16));
                rgb.push_back(uint8_t((pixel & image->green_mask) >> 8));
                rgb.push_back(uint8_t(pixel & image->blue_mask));
            }
        XDestroyImage(image);
        return rgb;
    }

private:
    Display* display = nullptr;
    Window window = 0;
};

struct Box {
    int left = 0, top = 0, right = 0, bottom = 0; // right and bottom exclusive
    int count = 0;
};

// The bounding box of the pixels of an RGB picture that the test takes for the colour.
template <typename IsColour>
Box FindColour(const std::vector<uint8_t>& rgb, int width, int height, IsColour isColour) {
    Box box{width, height, 0, 0, 0};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
            if (!isColour(p[0], p[1], p[2]))
                continue;
            box.left = std::min(box.left, x);
            box.top = std::min(box.top, y);
            box.right = std::max(box.right, x + 1);
            box.bottom = std::max(box.bottom, y + 1);
            ++box.count;
        }
    return box;
}

bool IsGreen(uint8_t r, uint8_t g, uint8_t b) {
    return g > 128 && r < 96 && b < 96;
}
bool IsRed(uint8_t r, uint8_t g, uint8_t b) {
    return r > 160 && g < 80 && b < 80;
}

class EditingSession : public EngineHome {
protected:
    void SetUp() override {
        EngineHome::SetUp();
        if (!Display() || !std::getenv("PULSE_SERVER"))
            GTEST_SKIP() << "needs the Xvfb and PulseAudio of scripts/with-services";
        WithDisplay();
        preview.emplace();
        ASSERT_TRUE(preview->Ok());
        // A 16:9 block of pure green, so the recording shows exactly where the item is.
        std::vector<uint8_t> green(64 * 36 * 3);
        for (size_t i = 0; i < green.size(); i += 3)
            green[i + 1] = 255;
        ASSERT_TRUE(stbi_write_png(Prog("block.png").c_str(), 64, 36, 3, green.data(), 64 * 3));
    }
    void TearDown() override {
        if (engine)
            engine->StopStream();
        EngineHome::TearDown();
        preview.reset();
    }

    // The engine on a 640x360 canvas recording into a file, its preview in the window. The
    // scene file is written only the first time, so a restart reads what was saved.
    TestZundra& StartEngine(const std::string& sources) {
        WriteProgFile("profiles/Test.ini", "[Video]\nFPS=30\nBaseWidth=640\nBaseHeight=360\n"
                                           "[Publish]\nMode=1\nSavePath=" +
                                               Prog("save") + "\n");
        WriteProgFile("global.ini", "[General]\nProfile=Test\nLastAppVersion=1106\n");
        if (!sources.empty())
            WriteProgFile("scenes.xconfig", "scenes : {\nA : { class : Scene sources : {\n" +
                                                sources + "} }\nB : { class : Scene }\n}\n");
        OpenGlobalSettings();
        ChooseProfile();
        engine = std::make_unique<TestZundra>(BuiltInSourceClasses());
        engine->SetRenderWindow(preview->Id(), &window);
        return *engine;
    }
    std::string BlockItem(const std::string& name, const std::string& geometry) const {
        return name + " : { class : BitmapImageSource data : { path : \"" + Prog("block.png") +
               "\" } " + geometry + " }\n";
    }
    // Until the video thread has drawn the preview once (the engine then knows its size).
    bool WaitForPreview() const {
        for (int i = 0; i < 1000; ++i) {
            uint32_t w = 0, h = 0;
            engine->GetRenderFrameSize(w, h);
            if (w == kPreviewW && h == kPreviewH)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Until the video thread has handed `frames` more pictures to the encoder (the first ones
    // wait for the sound to start). A stream stopped before the encoder gave out its first
    // packet records nothing, so the waits are longer than x264's delay.
    bool WaitForEncodedFrames(uint32_t frames) const {
        const uint32_t until = engine->GetStreamStatistics().framesEncoded + frames;
        for (int i = 0; i < 1500; ++i) {
            if (engine->GetStreamStatistics().framesEncoded >= until)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    PreviewCursor Mouse(PreviewMouseKind kind, int x, int y, bool bControl = false,
                        bool bShift = false) {
        PreviewMouseEvent event;
        event.kind = kind;
        event.x = int16_t(x);
        event.y = int16_t(y);
        event.bControl = bControl;
        event.bShift = bShift;
        event.timeMs = now += 1000;
        return engine->PreviewMouse(event);
    }
    void Click(int x, int y) {
        Mouse(PreviewMouseKind::Move, x, y);
        Mouse(PreviewMouseKind::Press, x, y);
        Mouse(PreviewMouseKind::Release, x, y);
    }
    void Drag(int x, int y, int dx, int dy, bool bControl) {
        Mouse(PreviewMouseKind::Move, x, y, bControl);
        Mouse(PreviewMouseKind::Press, x, y, bControl);
        for (int step = 1; step <= 4; ++step)
            Mouse(PreviewMouseKind::Move, x + dx * step / 4, y + dy * step / 4, bControl);
        Mouse(PreviewMouseKind::Release, x + dx, y + dy, bControl);
    }
    Box LastFrameBlock(const std::string& file) const {
        auto frames = DecodeVideoRGB(file, kBaseW, kBaseH);
        if (frames.empty())
            return {};
        return FindColour(frames.back(), kBaseW, kBaseH, IsGreen);
    }
    void ExpectBox(const Box& box, int left, int top, int right, int bottom, int tolerance) {
        std::printf("found (%d,%d)-(%d,%d), expected (%d,%d)-(%d,%d)\n", box.left, box.top,
                    box.right, box.bottom, left, top, right, bottom);
        EXPECT_NEAR(box.left, left, tolerance);
        EXPECT_NEAR(box.top, top, tolerance);
        EXPECT_NEAR(box.right, right, tolerance);
        EXPECT_NEAR(box.bottom, bottom, tolerance);
    }

    std::optional<PreviewXWindow> preview;
    uint64_t now = 1000000;
};

TEST_F(EditingSession, TheRecordingShowsTheItemWhereTheHostPutItAndSoDoesTheNextOne) {
    if (!HaveTool("ffmpeg"))
        GTEST_SKIP() << "needs ffmpeg";
    TestZundra& zundra = StartEngine(BlockItem("block", "x : 64 y : 36 cx : 128 cy : 72"));
    const std::string first = home / "first.mp4";
    zundra.SetRecordingFile(first);
    ASSERT_TRUE(zundra.StartStream());
    ASSERT_TRUE(WaitForPreview());

    // The block is at preview (32,18)-(96,54). Select it, move it by (50,30) preview pixels
    // with Control (no snapping), then pull its bottom-right corner by (40,10): 16:9 is kept.
    Click(64, 36);
    Drag(64, 36, 50, 30, true);
    EXPECT_EQ(Mouse(PreviewMouseKind::Move, 145, 83), PreviewCursor::SizeNWSE)
        << "over the bottom-right handle";
    Drag(145, 83, 40, 10, true);
    // Canvas: (164,96) and 208x117 (= 208 / (16/9)).
    EXPECT_TRUE(WaitForEncodedFrames(60));
    zundra.StopStream();

    Box moved = LastFrameBlock(first);
    ASSERT_GT(moved.count, 0) << "no green block in the last frame of " << first;
    ExpectBox(moved, 164, 96, 164 + 208, 96 + 117, 2);

    // The scene file on disk has it, and a restarted program records it there again.
    XConfig file;
    ASSERT_TRUE(file.Open(Prog("scenes.xconfig")));
    XElement* block =
        file.GetElement("scenes")->GetElement("A")->GetElement("sources")->GetElement("block");
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->GetInt("x"), 164);
    EXPECT_EQ(block->GetInt("y"), 96);
    EXPECT_EQ(block->GetInt("cx"), 208);
    EXPECT_EQ(block->GetInt("cy"), 117);

    StopEngine();
    CloseSettings();
    TestZundra& again = StartEngine("");
    const std::string second = home / "second.mp4";
    again.SetRecordingFile(second);
    ASSERT_TRUE(again.StartStream());
    EXPECT_TRUE(WaitForEncodedFrames(60));
    again.StopStream();
    Box kept = LastFrameBlock(second);
    ASSERT_GT(kept.count, 0) << second;
    ExpectBox(kept, 164, 96, 164 + 208, 96 + 117, 2);
}

TEST_F(EditingSession, TheSelectedItemIsOutlinedInThePreview) {
    TestZundra& zundra = StartEngine(BlockItem("block", "x : 64 y : 36 cx : 128 cy : 72"));
    zundra.SetPreviewOnly(true);
    ASSERT_TRUE(zundra.StartStream());
    ASSERT_TRUE(WaitForPreview());
    Click(64, 36);

    // Until Mesa's present reaches the server with the outline in it.
    std::vector<uint8_t> shot;
    Box outline;
    for (int i = 0; i < 250 && outline.count == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        shot = preview->Capture();
        if (!shot.empty())
            outline = FindColour(shot, kPreviewW, kPreviewH, IsRed);
    }
    ASSERT_FALSE(shot.empty());
    std::filesystem::create_directories(TIDRA_BINARY_DIR "/screenshots");
    stbi_write_png(TIDRA_BINARY_DIR "/screenshots/engine_preview_selection.png", kPreviewW,
                   kPreviewH, 3, shot.data(), kPreviewW * 3);
    ASSERT_GT(outline.count, 0) << "no red outline in the preview";
    // The outline with its handles: squares 7 pixels wide on the corners and edge middles.
    ExpectBox(outline, 32 - 3, 18 - 3, 96 + 4, 54 + 4, 2);
    auto redAt = [&](int x, int y) {
        const uint8_t* p = &shot[(size_t(y) * kPreviewW + x) * 3];
        return IsRed(p[0], p[1], p[2]);
    };
    // Its left side: a short red line 3 pixels left of the item's edge, at the middle.
    int handleRows = 0;
    for (int y = 30; y <= 42; ++y)
        handleRows += redAt(27, y) || redAt(28, y) || redAt(29, y) || redAt(30, y) ? 1 : 0;
    EXPECT_GE(handleRows, 5) << "the left edge's handle";
    EXPECT_LE(handleRows, 9);
    // The picture itself is the block's, not hidden by the outline.
    ExpectBox(FindColour(shot, kPreviewW, kPreviewH, IsGreen), 32, 18, 96, 54, 2);
}

TEST_F(EditingSession, DraggingWhileTheVideoThreadRendersIsSafe) {
    TestZundra& zundra = StartEngine(BlockItem("one", "x : 64 y : 36 cx : 128 cy : 72") +
                                     BlockItem("two", "x : 300 y : 200 cx : 160 cy : 90"));
    zundra.SetPreviewOnly(true);
    ASSERT_TRUE(zundra.StartStream());
    ASSERT_TRUE(WaitForPreview());

    // Random presses, drags and releases with random keys, the row buttons' operations among
    // them, as fast as the UI thread can give them.
    std::mt19937 random(15);
    std::uniform_int_distribution<int> x(-20, kPreviewW + 20), y(-20, kPreviewH + 20);
    std::uniform_int_distribution<int> pick(0, 99);
    for (int i = 0; i < 1500; ++i) {
        const int what = pick(random);
        const bool bControl = pick(random) < 20, bShift = pick(random) < 30;
        const int px = x(random), py = y(random);
        if (what < 15)
            Mouse(PreviewMouseKind::Press, px, py, bControl, bShift);
        else if (what < 30)
            Mouse(PreviewMouseKind::Release, px, py, bControl, bShift);
        else if (what < 88)
            Mouse(PreviewMouseKind::Move, px, py, bControl, bShift);
        else if (what < 89)
            Mouse(PreviewMouseKind::DoubleClick, px, py, bControl, bShift);
        else if (what < 90)
            Mouse(PreviewMouseKind::Leave, px, py, bControl, bShift);
        else if (what < 92)
            zundra.MoveItemUp(1);
        else if (what < 94)
            zundra.MoveItemDown(0);
        else if (what < 96)
            zundra.SelectItem(pick(random) % 2);
        else if (what < 98)
            zundra.FitItemToScreen(pick(random) % 2);
        else
            zundra.SetItemVisible(pick(random) % 2, pick(random) < 50);
        if (i % 2 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Mouse(PreviewMouseKind::Release, 0, 0);
    uint32_t rendered = zundra.GetStreamStatistics().framesRendered;
    zundra.StopStream();
    EXPECT_GT(rendered, 0u);
    EXPECT_EQ(zundra.GetScene(), nullptr);
}

// Real pointer and key events (XTest) on the preview window, handed to the engine as they
// arrive, while the video thread draws the preview: random presses, drags (out of the window
// too), releases and double clicks with random Control and Shift.
TEST_F(EditingSession, RandomXTestDragsWhileTheVideoThreadRendersAreSafe) {
    int event = 0, error = 0, major = 0, minor = 0;
    ::Display* x = preview->Connection();
    if (!XTestQueryExtension(x, &event, &error, &major, &minor))
        GTEST_SKIP() << "the X server has no XTest";
    TestZundra& zundra = StartEngine(BlockItem("one", "x : 64 y : 36 cx : 128 cy : 72") +
                                     BlockItem("two", "x : 300 y : 200 cx : 160 cy : 90"));
    zundra.SetPreviewOnly(true);
    ASSERT_TRUE(zundra.StartStream());
    ASSERT_TRUE(WaitForPreview());

    const KeyCode control = XKeysymToKeycode(x, XK_Control_L);
    const KeyCode shift = XKeysymToKeycode(x, XK_Shift_L);
    std::mt19937 random(1507);
    std::uniform_int_distribution<int> px(-10, kPreviewW + 10), py(-10, kPreviewH + 10);
    std::uniform_int_distribution<int> pick(0, 99);
    int presses = 0, releases = 0;
    auto deliver = [&] {
        XSync(x, False);
        PreviewMouseEvent e;
        while (preview->NextMouse(e)) {
            presses += e.kind == PreviewMouseKind::Press;
            releases += e.kind == PreviewMouseKind::Release;
            zundra.PreviewMouse(e);
        }
    };
    // The gestures go on until the video thread has drawn this many frames meanwhile: under
    // ThreadSanitizer, whose video thread draws about 15 of the profile's 30 fps, half a
    // minute's worth, so that every part of its drawing meets the mouse handlers many times;
    // elsewhere two seconds check the same handling. Frames, not a clock: a slow machine
    // takes longer, and checks as much.
#if defined(__SANITIZE_THREAD__)
    constexpr uint32_t kFramesWhileDragging = 450;
#else
    constexpr uint32_t kFramesWhileDragging = 60;
#endif
    const uint32_t framesBefore = zundra.GetStreamStatistics().framesRendered;
    auto framesDrawn = [&] { return zundra.GetStreamStatistics().framesRendered - framesBefore; };
    int gestures = 0;
    // A video thread that stopped drawing ends the loop too, and fails below.
    constexpr int kMostGestures = 50000;
    for (; gestures < 300 || (framesDrawn() < kFramesWhileDragging && gestures < kMostGestures);
         ++gestures) {
        const bool bControl = pick(random) < 25, bShift = pick(random) < 25;
        int at[2] = {px(random), py(random)};
        XTestFakeMotionEvent(x, -1, at[0], at[1], CurrentTime);
        if (bControl)
            XTestFakeKeyEvent(x, control, True, CurrentTime);
        if (bShift)
            XTestFakeKeyEvent(x, shift, True, CurrentTime);
        XTestFakeButtonEvent(x, 1, True, CurrentTime);
        deliver();
        for (int step = 0, steps = pick(random) % 8; step < steps; ++step) {
            at[0] += pick(random) / 2 - 25;
            at[1] += pick(random) / 2 - 25;
            XTestFakeMotionEvent(x, -1, at[0], at[1], CurrentTime);
            deliver();
        }
        XTestFakeButtonEvent(x, 1, False, CurrentTime);
        if (pick(random) < 10) { // a second click at once: a double click
            XTestFakeButtonEvent(x, 1, True, CurrentTime);
            XTestFakeButtonEvent(x, 1, False, CurrentTime);
        }
        if (bControl)
            XTestFakeKeyEvent(x, control, False, CurrentTime);
        if (bShift)
            XTestFakeKeyEvent(x, shift, False, CurrentTime);
        deliver();
    }
    std::printf("random drags: %d gestures while the video thread drew %u frames\n", gestures,
                framesDrawn());
    EXPECT_GE(framesDrawn(), kFramesWhileDragging) << "the video thread stopped drawing";
    EXPECT_GT(presses, 0) << "the X events reached the preview window";
    EXPECT_GT(releases, 0);
    const uint32_t rendered = zundra.GetStreamStatistics().framesRendered;
    {
        std::lock_guard lock(zundra.SceneMutex());
        ASSERT_NE(zundra.GetScene(), nullptr);
        for (size_t i = 0; i < zundra.GetScene()->NumSceneItems(); ++i) {
            const SceneItem* item = zundra.GetScene()->GetSceneItem(i);
            EXPECT_GE(item->size.x, 1.0f) << item->GetName();
            EXPECT_GE(item->size.y, 1.0f) << item->GetName();
        }
    }
    zundra.StopStream();
    EXPECT_GT(rendered, 0u);
}

} // namespace
