/*
 * Puts plain coloured X windows at known places, captures them through the source and compares the
 * pixels drawn from the capture with positions worked out from the window geometry. Settings are
 * written first, making the source reads them, each preprocess call takes one capture, and
 * rendering only draws the latest one. The window tests also follow the status notice, counting
 * how often it is added and removed while windows are iconified, destroyed or replaced. All tests
 * share one X connection and are skipped when no display can be opened.
 */
#include "sources/desktop_image_source.h"

#include "base/locale_lookup.h"
#include "source_fixture.h"

// Xlib after GoogleTest: its macros (None, Bool) clash with GoogleTest's names.
#include <X11/extensions/XTest.h>

#include "x11_test_window.h"

namespace {

// X window colours are plain 0xRRGGBB numbers, while pixels read back are separate channels with
// alpha, hence two sets of constants.
constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kGreen = 0x00FF00;
constexpr Rgba kRedPixel{255, 0, 0, 255}, kBluePixel{0, 0, 255, 255};

class DesktopSourceTest : public SourceTest {
protected:
    void SetUp() override {
        SourceTest::SetUp();
        client = OpenTestDisplay();
        // A skip in SetUp returns at once and keeps the test body from running, so the screen size
        // below is read only with a live connection. TearDown still runs.
        if (!client)
            GTEST_SKIP() << "no X server: run under scripts/with-services -s xvfb";
        screenWidth = DisplayWidth(client.get(), DefaultScreen(client.get()));
        screenHeight = DisplayHeight(client.get(), DefaultScreen(client.get()));
    }
    void TearDown() override {
        // The source is a member of this class, so without the reset it would outlive the base
        // class's TearDown and be destroyed only with the fixture object.
        source.reset();
        SourceTest::TearDown();
    }
    DesktopImageSource* Make() {
        source = Create("DesktopImageSource");
        return dynamic_cast<DesktopImageSource*>(source.get());
    }
    // The last capture, drawn at its size over the given colour.
    std::vector<Rgba> Show(uint32_t clear = 0xFF00FF00) {
        // Draws without capturing, so it can be called repeatedly, with different clear colours,
        // on one and the same capture.
        const Vect2 size = source->GetSize();
        Texture* target = BeginTarget(uint32_t(size.x), uint32_t(size.y), clear);
        source->Render(Vect2(0, 0), size);
        return ReadBack(target);
    }
    // Only writes settings; they take effect when a source is made or reads its settings again.
    // For a window capture the position counts from the window's corner, not the screen's.
    void Rectangle(int x, int y, int cx, int cy) {
        data.SetInt("captureX", x);
        data.SetInt("captureY", y);
        data.SetInt("captureCX", cx);
        data.SetInt("captureCY", cy);
    }
    // The process id keeps windows of another test process on the same display from matching the
    // class searched for.
    std::string UniqueClass(const char* base) const { return base + std::to_string(getpid()); }

    TestDisplay client;
    int screenWidth = 0, screenHeight = 0;
    std::unique_ptr<ImageSource> source;
};

} // namespace

TEST_F(DesktopSourceTest, RegisteredWithItsLocalisedName) {
    EXPECT_EQ(API->CreateImageSource("DesktopImageSource", nullptr), nullptr);
    bool bFound = false;
    // Looks through the registered classes, because the name shown to users is found there and not
    // on a source.
    for (const auto& info : engine->GetImageSourceClasses())
        if (info.strClass == "DesktopImageSource") {
            EXPECT_EQ(info.strName, Str("Sources.SoftwareCaptureSource"));
            bFound = true;
        }
    EXPECT_TRUE(bFound);
}

TEST_F(DesktopSourceTest, ScreenRectangleRendersItsExactPixelsFullyOpaque) {
    // Places the window flush with the bottom right corner of the screen, so its far edges are
    // also the screen's.
    const int wx = screenWidth - 200, wy = screenHeight - 150;
    TestWindow window(client.get(), wx, wy, 200, 150, kRed, "Plain", "plain");
    window.Map();
    window.AddChild(30, 20, 40, 30, kBlue);
    // The capture starts 10 pixels into the window, so the child at (30, 20) of size 40x30 lands
    // on columns 20 to 59 and rows 10 to 39.
    Rectangle(wx + 10, wy + 10, 64, 48);
    data.SetInt("captureMouse", 0);
    DesktopImageSource* desktop = Make();
    ASSERT_NE(desktop, nullptr);
    EXPECT_EQ(desktop->GetSize().x, 64.0f);
    source->Preprocess();
    ASSERT_NE(desktop->LastCapturedTexture(), nullptr);
    const auto pixels = Show();
    struct Expect {
        int x, y;
        Rgba pixel;
    };
    // The samples sit on both sides of the child's corners and at the ends of the capture, so a
    // shift of a single pixel fails the test.
    for (const Expect& e :
         {Expect{0, 0, kRedPixel}, Expect{19, 9, kRedPixel}, Expect{20, 10, kBluePixel},
          Expect{59, 39, kBluePixel}, Expect{60, 40, kRedPixel}, Expect{63, 47, kRedPixel}}) {
        Rgba p = At(pixels, 64, e.x, e.y);
        p.a = 255;
        // 100 % opacity is alpha 255: no trace of the green behind.
        EXPECT_EQ(p, e.pixel) << e.x << "," << e.y;
    }
}

// Drawn one texel per pixel the capture keeps every byte; drawn larger or between pixels it
// is still filtered, so a scaled item does not turn blocky.
TEST_F(DesktopSourceTest, FilteringIsSkippedOnlyForADrawAtItsOwnSizeOnWholePixels) {
    const int wx = screenWidth - 200, wy = screenHeight - 150;
    TestWindow window(client.get(), wx, wy, 200, 150, kRed, "Plain", "plain");
    window.Map();
    window.AddChild(16, 0, 16, 150, kBlue); // a blue band over columns 16..31
    Rectangle(wx, wy, 64, 16);
    data.SetInt("captureMouse", 0);
    ASSERT_NE(Make(), nullptr);
    source->Preprocess();

    // A mix of red and blue has both channels strictly between their ends; pure red or pure blue
    // has neither, so any such pixel proves filtering.
    auto isBlend = [](const Rgba& p) { return p.r > 0 && p.r < 255 && p.b > 0 && p.b < 255; };
    struct Case {
        const char* what;
        Vect2 pos, size;
        bool bFiltered;
    };
    for (const Case& c : {Case{"own size", Vect2(0, 0), Vect2(64, 16), false},
                          Case{"half a pixel right", Vect2(0.5f, 0), Vect2(64, 16), true},
                          Case{"twice the size", Vect2(0, 0), Vect2(128, 32), true}}) {
        // One extra column makes room for the half-pixel shift, where the drawing ends at 64.5.
        const uint32_t tw = uint32_t(c.size.x) + 1, th = uint32_t(c.size.y);
        Texture* target = BeginTarget(tw, th);
        source->Render(c.pos, c.size);
        const auto pixels = ReadBack(target);
        int blends = 0;
        // The outermost columns are left out, since they can hold the clear colour or a partly
        // covered edge, which say nothing about filtering inside the picture.
        for (uint32_t x = 1; x + 1 < tw; ++x)
            blends += isBlend(At(pixels, tw, int(x), int(th / 2)));
        if (c.bFiltered) {
            EXPECT_GT(blends, 0) << c.what;
        } else {
            EXPECT_EQ(blends, 0) << c.what;
            // Columns 15 and 16 are the last red and the first blue one, where even slight
            // filtering would show first.
            Rgba left = At(pixels, tw, 15, 8), band = At(pixels, tw, 16, 8);
            left.a = band.a = 255;
            EXPECT_EQ(left, kRedPixel) << c.what;
            EXPECT_EQ(band, kBluePixel) << c.what;
        }
    }
}

TEST_F(DesktopSourceTest, TwoTexturesAlternateAndSurviveOpacityAndKeyChanges) {
    Rectangle(0, 0, 32, 32);
    DesktopImageSource* desktop = Make();
    Texture* first = desktop->CaptureTexture(0);
    Texture* second = desktop->CaptureTexture(1);
    ASSERT_TRUE(first && second && first != second);
    // The textures exist as soon as the source is made, but none counts as captured before the
    // first preprocess call.
    EXPECT_EQ(desktop->LastCapturedTexture(), nullptr);
    for (Texture* expected : {first, second, first, second}) {
        source->Preprocess();
        EXPECT_EQ(desktop->LastCapturedTexture(), expected);
    }

    struct Change {
        const char* key;
        int value;
        bool bKeeps;
    };
    // The changes pile up in the same settings; captureCY stays 40 from its row on, which the size
    // check at the end relies on. Settings that affect only drawing, the pointer or layered
    // windows keep the textures, while those that change what is captured replace them.
    const Change changes[] = {
        {"opacity", 40, true},       {"useColorKey", 1, true},  {"keyColor", 0xFF00FF, true},
        {"keySimilarity", 50, true}, {"keyBlend", 20, true},    {"captureMouse", 0, true},
        {"captureLayered", 1, true}, {"captureX", 5, false},    {"captureCY", 40, false},
        {"captureType", 1, false},   {"innerWindow", 0, false},
    };
    // New textures forget the last capture; kept ones still show it. (Texture addresses
    // prove nothing: a new texture may land where the old one was.)
    for (const Change& c : changes) {
        // A fresh capture before each change is needed because the previous one may have dropped
        // it; otherwise a kept texture could not be told from a new one.
        source->Preprocess();
        ASSERT_NE(desktop->LastCapturedTexture(), nullptr);
        data.SetInt(c.key, c.value);
        source->UpdateSettings();
        EXPECT_EQ(desktop->LastCapturedTexture() != nullptr, c.bKeeps) << c.key;
    }
    // Titles and classes compare without regard to case.
    data.SetString("window", "Title");
    source->UpdateSettings();
    // Capturing between the two spellings makes the last check meaningful: a capture that survives
    // shows that the second spelling was not taken as a change.
    source->Preprocess();
    data.SetString("window", "TITLE");
    source->UpdateSettings();
    EXPECT_NE(desktop->LastCapturedTexture(), nullptr);
    EXPECT_EQ(desktop->GetSize().y, 40.0f);
}

TEST_F(DesktopSourceTest, ColourKeyAndOpacityShapeTheDrawing) {
    const int wx = screenWidth - 200, wy = screenHeight - 150;
    TestWindow window(client.get(), wx, wy, 200, 150, kRed, "Keyed", "keyed");
    window.Map();
    // The child makes columns 0 to 15 blue, so x = 4 samples the colour that stays and x = 24 the
    // red that is keyed out.
    window.AddChild(0, 0, 16, 32, kBlue);
    Rectangle(wx, wy, 32, 32);
    data.SetInt("captureMouse", 0);
    data.SetInt("useColorKey", 1);
    // The cast is needed because the value with its alpha byte set does not fit a positive int.
    data.SetInt("keyColor", int(0xFFFF0000));
    data.SetInt("keySimilarity", 10);
    Make();
    source->Preprocess();
    auto pixels = Show(0xFF00FF00);
    // The expected alpha is copied from the pixel itself, so only the colour is compared.
    EXPECT_EQ(At(pixels, 32, 4, 4), (Rgba{0, 0, 255, At(pixels, 32, 4, 4).a})) << "not keyed";
    EXPECT_EQ(At(pixels, 32, 24, 4).r, 0) << "the key colour is transparent";
    EXPECT_EQ(At(pixels, 32, 24, 4).g, 255) << "the green behind shows";

    source->SetInt("useColorKey", 0);
    // Set directly on the source and drawn without a new capture. Over black, red 255 at alpha 127
    // leaves 127.
    source->SetInt("opacity", 50); // alpha 127
    pixels = Show(0xFF000000);
    EXPECT_EQ(At(pixels, 32, 24, 4).r, 127);
    source->SetInt("OPACITY", 100); // names ignore case
    pixels = Show(0xFF000000);
    EXPECT_EQ(At(pixels, 32, 24, 4).r, 255);
}

TEST_F(DesktopSourceTest, WindowCaptureFollowsTheWindowThroughCoverIconifyAndDestroy) {
    const std::string cls = UniqueClass("Captured");
    const String minimized = Str("Sources.SoftwareCaptureSource.WindowMinimized");
    const String notFound = Str("Sources.SoftwareCaptureSource.WindowNotFound");
    auto window = std::make_unique<TestWindow>(client.get(), 100, 100, 120, 90, kRed, cls.c_str(),
                                               "Shop window");
    window->AddChild(10, 10, 20, 20, kBlue);
    window->Map();
    data.SetInt("captureType", 1);
    data.SetString("windowClass", cls);
    data.SetString("window", "Shop window");
    data.SetInt("captureMouse", 0);
    // Starting 5 pixels into the window puts the blue child on columns and rows 5 to 24, so (24,
    // 24) is its last pixel and (25, 25) is red again.
    Rectangle(5, 5, 40, 40);
    DesktopImageSource* desktop = Make();

    source->Preprocess();
    // The cover spans 50 to 349 both ways and hides the window completely, so a copy of the screen
    // at that place would be green.
    TestWindow cover(client.get(), 50, 50, 300, 300, kGreen, "Cover", "cover");
    cover.Map();
    source->Preprocess();
    auto pixels = Show();
    EXPECT_EQ(At(pixels, 40, 0, 0).r, 255) << "the window's own pixels, not the cover";
    EXPECT_EQ(At(pixels, 40, 5, 5).b, 255);
    EXPECT_EQ(At(pixels, 40, 24, 24).b, 255);
    EXPECT_EQ(At(pixels, 40, 25, 25).r, 255);
    EXPECT_EQ(TopStatusText(), "");

    // Iconified: the last image stays, one notice however many frames pass.
    window->Iconify();
    Texture* frozen = desktop->LastCapturedTexture();
    for (int frame = 0; frame < 10; ++frame)
        source->Preprocess();
    // No capture succeeds while the window is iconified, so the two textures must not alternate
    // either.
    EXPECT_EQ(desktop->LastCapturedTexture(), frozen);
    EXPECT_EQ(At(Show(), 40, 5, 5).b, 255);
    EXPECT_EQ(api->adds, 1);
    EXPECT_EQ(TopStatusText(), minimized);

    // Back: the notice goes.
    window->Map();
    // The notice is removed by the next capture that works, not by the mapping itself.
    source->Preprocess();
    EXPECT_EQ(TopStatusText(), "");
    EXPECT_EQ(api->removes, 1);

    // Destroyed: black and one notice, for as long as it lasts.
    window.reset();
    for (int frame = 0; frame < 12; ++frame)
        source->Preprocess();
    // Drawn over the default green, so black here comes from the source and not from an empty
    // target.
    pixels = Show();
    EXPECT_EQ(At(pixels, 40, 0, 0), (Rgba{0, 0, 0, At(pixels, 40, 0, 0).a}));
    EXPECT_EQ(At(pixels, 40, 5, 5).b, 0);
    // The first notice was removed when the window came back, so the loss of the window adds a
    // second one.
    EXPECT_EQ(api->adds, 2);
    EXPECT_EQ(TopStatusText(), notFound);

    // A window of that class (another title) comes: the notice goes, its pixels show.
    TestWindow again(client.get(), 400, 300, 60, 60, kBlue, cls.c_str(), "Other title");
    again.Map();
    source->Preprocess();
    EXPECT_EQ(TopStatusText(), "");
    EXPECT_EQ(api->removes, 2);
    EXPECT_EQ(At(Show(), 40, 0, 0).b, 255);
}

TEST_F(DesktopSourceTest, MinimisedThenClosedWindowSaysItIsGone) {
    // Found by class, and by title alone among windows without a class (a destroyed window
    // reads as having none).
    for (bool bByClass : {true, false}) {
        SCOPED_TRACE(bByClass ? "by class" : "by title, no class");
        const std::string cls = bByClass ? UniqueClass("Closing") : "";
        const std::string title = UniqueClass("closing title");
        auto window = std::make_unique<TestWindow>(client.get(), 0, 0, 50, 50, kRed, cls.c_str(),
                                                   title.c_str());
        window->Map();
        data.SetInt("captureType", 1);
        data.SetString("windowClass", cls);
        data.SetString("window", title);
        // The counter runs on through both passes, so each pass compares with its own starting
        // value.
        const int addsBefore = api->adds;
        Make();
        source->Preprocess();
        window->Iconify();
        source->Preprocess();
        EXPECT_EQ(TopStatusText(), Str("Sources.SoftwareCaptureSource.WindowMinimized"));
        window.reset();
        source->Preprocess();
        // A second frame without the window checks that the notice is not added again.
        source->Preprocess();
        EXPECT_EQ(TopStatusText(), Str("Sources.SoftwareCaptureSource.WindowNotFound"));
        EXPECT_EQ(api->adds, addsBefore + 1) << "the one notice changed its text";
        // Ending the source here also leaves the next pass without a notice of its own.
        source.reset();
        EXPECT_EQ(TopStatusText(), "") << "the source's end removes its notice";
    }
}

TEST_F(DesktopSourceTest, InnerWindowOrWholeFrame) {
    const std::string cls = UniqueClass("Framed");
    // A frame (green, no class) with the application window (red) inside at (6, 20).
    TestWindow frame(client.get(), 200, 200, 140, 120, kGreen, nullptr, nullptr);
    // The class sits on the inner window only, so the search finds that one, and capturing the
    // whole frame means going from it to its parent.
    TestWindow app(client.get(), 6, 20, 120, 90, kRed, cls.c_str(), "app", frame.Id());
    app.Map();
    frame.Map();
    data.SetInt("captureType", 1);
    data.SetString("windowClass", cls);
    data.SetInt("captureMouse", 0);
    Rectangle(0, 0, 32, 32);
    struct Case {
        int inner;
        Rgba corner, inside; // (0, 0) and (10, 25)
    };
    // With the inner window both samples are red. With the frame, (0, 0) is green, while (10, 25)
    // lies past the offset of (6, 20) and is red.
    for (const Case& c : {Case{1, kRedPixel, kRedPixel}, Case{0, {0, 255, 0, 255}, kRedPixel}}) {
        data.SetInt("innerWindow", c.inner);
        Make();
        source->Preprocess();
        const auto pixels = Show(0xFF000000);
        Rgba corner = At(pixels, 32, 0, 0), inside = At(pixels, 32, 10, 25);
        corner.a = inside.a = 255;
        EXPECT_EQ(corner, c.corner) << "innerWindow " << c.inner;
        EXPECT_EQ(inside, c.inside) << "innerWindow " << c.inner;
    }
}

TEST_F(DesktopSourceTest, CursorIsDrawnWhereItIsInsideTheRectangleOnly) {
    const int wx = screenWidth - 300, wy = screenHeight - 300;
    TestWindow window(client.get(), wx, wy, 300, 300, kRed, UniqueClass("Pointer").c_str(), "p");
    window.Map();
    Display* d = client.get();
    // The same all-ones bitmap serves as shape and mask, giving a solid white 8x8 square with its
    // hot spot at (1, 1). That makes every pixel of the pointer easy to predict.
    Pixmap bits = XCreatePixmap(d, window.Id(), 8, 8, 1);
    GC gc = XCreateGC(d, bits, 0, nullptr);
    XSetForeground(d, gc, 1);
    XFillRectangle(d, bits, gc, 0, 0, 8, 8);
    XColor white{}, black{};
    white.red = white.green = white.blue = 0xFFFF;
    Cursor cursor = XCreatePixmapCursor(d, bits, bits, &white, &black, 1, 1);
    XDefineCursor(d, window.Id(), cursor);
    XFreeGC(d, gc);
    XFreePixmap(d, bits);

    Rectangle(wx + 50, wy + 50, 64, 64);
    Make();
    struct Case {
        int px, py; // pointer on the screen
        bool bInside;
    };
    // In the last case the hot spot lies outside the rectangle by two pixels, yet part of the
    // pointer reaches in and must be drawn, clipped.
    for (const Case& c : {Case{wx + 70, wy + 90, true}, Case{wx + 200, wy + 200, false},
                          Case{wx + 48, wy + 48, true}}) {
        XTestFakeMotionEvent(d, -1, c.px, c.py, CurrentTime);
        // Waits until the server has handled the move; otherwise the capture could still see the
        // old position.
        XSync(d, False);
        source->Preprocess();
        const auto pixels = Show(0xFF000000);
        int white = 0, misplaced = 0;
        // The picture starts one pixel up and left of the pointer because of the hot spot. At (wx
        // + 70, wy + 90) that is (19, 39) in the capture; at (wx + 48, wy + 48) it is (-3, -3), so
        // 5x5 pixels remain visible.
        const int left = c.px - 1 - (wx + 50), top = c.py - 1 - (wy + 50);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const bool bWhite = At(pixels, 64, x, y).g == 255;
                white += bWhite;
                // Counts errors both ways: white outside the expected square and missing white
                // inside it.
                misplaced += bWhite != (x >= left && x < left + 8 && y >= top && y < top + 8);
            }
        EXPECT_EQ(white > 0, c.bInside) << c.px << "," << c.py;
        EXPECT_EQ(misplaced, 0) << c.px << "," << c.py;
    }
    XFreeCursor(d, cursor);
}

TEST_F(DesktopSourceTest, CaptureLayeredAlsoFindsOverrideRedirectWindows) {
    const std::string cls = UniqueClass("Overlay");
    // The last argument makes the window override-redirect, so window managers leave it alone.
    TestWindow overlay(client.get(), 500, 500, 40, 40, kBlue, cls.c_str(), "overlay", 0, true);
    overlay.Map();
    data.SetInt("captureType", 1);
    data.SetString("windowClass", cls);
    data.SetInt("captureMouse", 0);
    Rectangle(0, 0, 32, 32);
    for (int layered : {0, 1}) {
        data.SetInt("captureLayered", layered);
        Make();
        source->Preprocess();
        const auto pixels = Show(0xFF000000);
        // Without the setting the window is not found and the capture is black; with it the blue
        // pixels appear and there is no notice.
        EXPECT_EQ(At(pixels, 32, 8, 8).b, layered ? 255 : 0) << "captureLayered " << layered;
        EXPECT_EQ(TopStatusText(),
                  layered ? String() : Str("Sources.SoftwareCaptureSource.WindowNotFound"));
        source.reset();
    }
}
