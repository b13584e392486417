/*
 * Generates pictures with ImageMagick, loads them through the engine's source factory and checks
 * both the reported state and the pixels that reach a render target. Each test writes a file,
 * stores its path in the shared settings, makes a source and draws it over a known colour, so
 * transparency shows up as that colour. Animation is driven by hand: a tick moves the time on,
 * then a draw shows the frame that is current. The order matters, since settings must be complete
 * before a source is made or told to read them again.
 */
#include "sources/bitmap_image_source.h"

#include "base/log.h"
#include "source_fixture.h"

namespace {

constexpr Rgba kRed{255, 0, 0, 255}, kLime{0, 255, 0, 255}, kBlue{0, 0, 255, 255};

class BitmapSourceTest : public SourceTest {
protected:
    // Replaces the source of an earlier call, so a pointer returned before is dangling afterwards.
    // The cast gives null when creation failed or produced another type, which is why callers
    // check the result before using it.
    BitmapImageSource* Make(const std::string& path) {
        data.SetString("path", path);
        source = Create("BitmapImageSource");
        return dynamic_cast<BitmapImageSource*>(source.get());
    }
    // The source drawn at its own size over blue; the colour of its middle pixel.
    Rgba Middle() {
        const Vect2 size = source->GetSize();
        // The target has exactly the source's size, so nothing is scaled and a 40x20 picture is
        // sampled at (20, 10).
        Texture* target = BeginTarget(uint32_t(size.x), uint32_t(size.y));
        source->Render(Vect2(0, 0), size);
        const auto pixels = ReadBack(target);
        return At(pixels, target->Width(), int(size.x) / 2, int(size.y) / 2);
    }
    std::unique_ptr<ImageSource> source;
};

} // namespace

TEST_F(BitmapSourceTest, NullDataGivesNoSource) {
    EXPECT_EQ(API->CreateImageSource("BitmapImageSource", nullptr), nullptr);
}

TEST_F(BitmapSourceTest, StillImagesAndOneFrameGifsGoThroughTheTextureLoader) {
    for (const char* name : {"still.png", "still.gif", "still.jpg"}) {
        ASSERT_TRUE(Convert("-size 40x20 xc:lime '" + home.File(name) + "'"));
        BitmapImageSource* bitmap = Make(home.File(name));
        ASSERT_NE(bitmap, nullptr);
        EXPECT_FALSE(bitmap->IsAnimated()) << name;
        EXPECT_FALSE(bitmap->IsShowingError()) << name;
        EXPECT_EQ(bitmap->GetSize().x, 40.0f) << name;
        EXPECT_EQ(bitmap->GetSize().y, 20.0f) << name;
        const Rgba middle = Middle();
        // The limits leave a little room because JPEG is lossy; the same check serves all three
        // formats.
        EXPECT_LE(middle.r, 2) << name;
        EXPECT_GE(middle.g, 252) << name;
        EXPECT_LE(middle.b, 2) << name << ": fully opaque, no blue shows through";
    }
}

TEST_F(BitmapSourceTest, AnimatedGifAdvancesByDelaysPlaysTwiceAndHoldsTheLastFrame) {
    // The upper-case extension is deliberate input: the file must still be recognised as a GIF and
    // animated.
    const std::string gif = home.File("anim.GIF");
    // ImageMagick counts delays in hundredths of a second, so the frames last 0.1, 0.2 and 0.3 s
    // and one play takes 0.6 s.
    ASSERT_TRUE(Convert("-size 16x16 -delay 10 xc:red -delay 20 xc:lime -delay 30 xc:blue "
                        "-loop 2 '" +
                        gif + "'"));
    BitmapImageSource* bitmap = Make(gif);
    ASSERT_NE(bitmap, nullptr);
    ASSERT_TRUE(bitmap->IsAnimated());
    EXPECT_EQ(Middle(), kRed);
    struct Step {
        float seconds;
        size_t frame;
        Rgba shown;
    };
    // The times add up from step to step: 0.09, 0.11, 0.26, 0.46, 0.66, 1.11, 1.21 and 11.21 s. At
    // 1.11 s the second play is 0.51 s in, past the 0.3 s where blue begins. From 1.2 s on both
    // plays are over.
    const Step steps[] = {
        {0.09f, 0, kRed},  {0.02f, 1, kLime}, {0.15f, 1, kLime},
        {0.2f, 2, kBlue},  {0.2f, 0, kRed},   // 0.66 s: the second play
        {0.45f, 2, kBlue},                    // one tick over two frames
        {0.1f, 2, kBlue},  {10.0f, 2, kBlue}, // two plays done: the last frame stays
    };
    for (const Step& step : steps) {
        source->Tick(step.seconds);
        EXPECT_EQ(bitmap->CurrentFrame(), step.frame) << "after +" << step.seconds;
        // The pixel is checked besides the frame index because the index could advance while the
        // texture still held the old frame.
        EXPECT_EQ(Middle(), step.shown) << "after +" << step.seconds;
    }
    EXPECT_EQ(bitmap->Repetitions(), 2);

    // New settings start the animation again.
    source->UpdateSettings();
    EXPECT_EQ(bitmap->CurrentFrame(), 0u);
    EXPECT_EQ(Middle(), kRed);
}

TEST_F(BitmapSourceTest, TransparentDisposedFramesShowTheRightPixels) {
    const std::string gif = home.File("disposal.gif");
    // The second frame covers the whole 8x8 canvas although only columns and rows 2 to 5 are
    // painted. Disposing it to background therefore clears the red outside the square too, which
    // is why (7, 7) is expected to be empty on the third frame.
    ASSERT_TRUE(Convert("-delay 10 -size 8x8 xc:red -dispose background -delay 10 \\( -size 8x8 "
                        "xc:none -fill lime -draw 'rectangle 2,2,5,5' \\) -dispose none -delay 10 "
                        "\\( -size 8x8 xc:none -fill blue -draw 'point 0,0' \\) -loop 0 '" +
                        gif + "'"));
    BitmapImageSource* bitmap = Make(gif);
    ASSERT_TRUE(bitmap && bitmap->IsAnimated());
    const Rgba background{0, 0, 255, 255}; // the target's clear colour
    struct Expect {
        int x, y;
        Rgba pixel;
    };
    const std::vector<std::vector<Expect>> frames = {
        {{0, 0, kRed}, {3, 3, kRed}},
        {{0, 0, kRed}, {3, 3, kLime}}, // transparent around the square: red shows
        {{0, 0, kBlue}, {3, 3, background}, {7, 7, background}}, // the second was disposed
    };
    for (size_t frame = 0; frame < frames.size(); ++frame) {
        // Slightly more than the 0.1 s delay, so rounding cannot leave a tick just short of the
        // next frame. Two ticks add only 0.0002 s of excess, far too little to skip one.
        if (frame > 0)
            source->Tick(0.1001f);
        ASSERT_EQ(bitmap->CurrentFrame(), frame);
        Texture* target = BeginTarget(8, 8);
        source->Render(Vect2(0, 0), Vect2(8, 8));
        const auto pixels = ReadBack(target);
        for (const Expect& e : frames[frame]) {
            Rgba pixel = At(pixels, 8, e.x, e.y);
            pixel.a = 255; // the target's alpha is not what is compared
            EXPECT_EQ(pixel, e.pixel) << "frame " << frame << " at " << e.x << "," << e.y;
        }
    }
}

TEST_F(BitmapSourceTest, GifCutAfterItsFirstFrameIsShownStillByTheTextureLoader) {
    ASSERT_TRUE(Convert("-size 24x12 -delay 10 xc:lime plasma:fractal plasma:fractal -loop 0 '" +
                        home.File("three.gif") + "'"));
    const auto bytes = home.Read("three.gif");
    // Losing the last 30 bytes damages the end of the file but leaves the first frame whole. The
    // animation is then refused, while the texture loader can still show lime.
    home.Write("cut.gif", std::string(bytes.begin(), bytes.end() - 30));
    BitmapImageSource* bitmap = Make(home.File("cut.gif"));
    EXPECT_FALSE(bitmap->IsAnimated());
    EXPECT_FALSE(bitmap->IsShowingError());
    EXPECT_EQ(bitmap->GetSize().x, 24.0f);
    EXPECT_EQ(Middle(), kLime) << "the first frame";
}

TEST_F(BitmapSourceTest, EveryLoadingFailureShowsTheRedTextureWithAWarning) {
    // Both frames are 32x32 and the first is lime; the intact file is used again at the end to
    // show recovery.
    ASSERT_TRUE(
        Convert("-size 32x32 xc:lime -delay 10 xc:blue -loop 0 '" + home.File("g.gif") + "'"));
    ASSERT_TRUE(Convert("-size 32x32 plasma:fractal '" + home.File("p.png") + "'"));
    const auto gif = home.Read("g.gif");
    const auto png = home.Read("p.png");
    home.Write("cut.gif", std::string(gif.begin(), gif.begin() + 20));
    home.Write("garbage.gif", std::string(500, '\x47'));
    home.Write("cut.png", std::string(png.begin(), png.begin() + png.size() / 3));
    home.Write("garbage.png", std::string(500, '\x89'));
    home.Write("empty.gif", "");
    struct Case {
        std::string path;
        const char* warning;
    };
    // Each row pairs a path with text its warning must contain. Paths that cannot be opened as a
    // GIF file warn differently from files that open but hold no usable picture.
    const Case cases[] = {
        {"", "BitmapImageSource::UpdateSettings: Empty path"},
        {home.File("missing.gif"), "could not open gif file"},
        {home.path.string(), "could not open gif file"}, // a folder named like a GIF below
        {home.File("cut.gif"), "could not create texture"},
        {home.File("garbage.gif"), "could not create texture"},
        {home.File("empty.gif"), "could not create texture"},
        {home.File("cut.png"), "could not create texture"},
        {home.File("garbage.png"), "could not create texture"},
        {home.File("missing.png"), "could not create texture"},
    };
    std::filesystem::create_directories(home.File("folder.gif"));
    // The case is taken by value because its path may be exchanged for the folder's before use.
    for (Case c : cases) {
        if (c.path == home.path.string())
            c.path = home.File("folder.gif");
        // A new capture for each case, begun before the source is made, keeps a warning from an
        // earlier case from satisfying this one.
        LogCapture log;
        BitmapImageSource* bitmap = Make(c.path);
        ASSERT_NE(bitmap, nullptr);
        EXPECT_TRUE(log.Contains(c.warning)) << c.path;
        EXPECT_TRUE(bitmap->IsShowingError()) << c.path;
        EXPECT_FALSE(bitmap->IsAnimated()) << c.path;
        EXPECT_EQ(bitmap->GetSize().x, 32.0f);
        EXPECT_EQ(bitmap->GetSize().y, 32.0f);
        EXPECT_EQ(Middle(), kRed) << c.path;
        source->Tick(1.0f); // nothing to animate, nothing to break
    }
    // A good path afterwards replaces the red texture.
    data.SetString("path", home.File("g.gif"));
    // The same source object reads its settings again here, so this covers leaving the error state
    // and not just a fresh start.
    source->UpdateSettings();
    auto* bitmap = dynamic_cast<BitmapImageSource*>(source.get());
    EXPECT_FALSE(bitmap->IsShowingError());
    EXPECT_TRUE(bitmap->IsAnimated());
    EXPECT_EQ(Middle(), kLime);
}

TEST_F(BitmapSourceTest, OpacityAndTintMakeTheSpriteColour) {
    ASSERT_TRUE(Convert("-size 8x8 xc:white '" + home.File("w.png") + "'"));
    struct Case {
        // An empty optional leaves the setting out altogether, which tests the default instead of
        // a given value.
        std::optional<int> opacity, color;
        uint32_t sprite;
    };
    // The expected values are laid out as alpha, red, green, blue. Alpha is opacity * 255 / 100
    // rounded down: 50 gives 127 (0x7F), 20 gives 51 (0x33) and 1 gives 2. Opacities above 100
    // count as 100.
    const Case cases[] = {
        {std::nullopt, std::nullopt, 0xFFFFFFFFu}, // 100 % is fully opaque
        {100, std::nullopt, 0xFFFFFFFFu},
        {150, std::nullopt, 0xFFFFFFFFu},
        {-5, std::nullopt, 0xFFFFFFFFu}, // taken as unsigned: above 100
        {50, std::nullopt, 0x7FFFFFFFu},
        {20, std::nullopt, 0x33FFFFFFu},
        {1, std::nullopt, 0x02FFFFFFu},
        {0, std::nullopt, 0x00FFFFFFu},
        {100, 0x12FF8000, 0xFFFF8000u}, // only the tint's low 24 bits count
    };
    for (const Case& c : cases) {
        // Without this the opacity or tint of the previous case would remain and the rows with
        // empty optionals would not test defaults. The path is lost as well, but Make sets it
        // again.
        data.Clear();
        if (c.opacity)
            data.SetInt("opacity", *c.opacity);
        if (c.color)
            data.SetInt("color", *c.color);
        BitmapImageSource* bitmap = Make(home.File("w.png"));
        EXPECT_EQ(bitmap->SpriteColor(), c.sprite) << c.opacity.value_or(-1);
    }
    // Drawn: white tinted orange at 100 % over blue leaves no blue at all.
    EXPECT_EQ(Middle(), (Rgba{255, 128, 0, 255}));
}
