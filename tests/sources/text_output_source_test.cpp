/*
 * Checks the text source from its settings to the pixels it draws. A test fills data, makes the
 * source, and calls Preprocess, which lays out the text and builds the texture; until then there
 * is no texture to measure or draw. Later changes go through the source's setters, or through data
 * followed by UpdateSettings, and show after the next Preprocess. Results are read from the
 * texture itself, from a render target, or from the source's counters and state. Sizes are
 * compared with a separate layout or with each other, so few checks depend on exact font metrics.
 */
#include "sources/text_output_source.h"

#include <algorithm>

#include "base/log.h"
#include "base/text_convert.h"
#include "source_fixture.h"

namespace {

class TextSourceTest : public SourceTest {
protected:
    // A fixed font and size; the size test repeats both in its own TextStyle, so they have to
    // change together.
    void SetUp() override {
        SourceTest::SetUp();
        data.SetString("font", "DejaVu Sans");
        data.SetInt("fontSize", 20);
    }
    // The charset is set through a free function and is not part of the fixture, so it is put back
    // here for the tests that follow the GBK one.
    void TearDown() override {
        SetAnsiCharset("");
        SourceTest::TearDown();
    }
    // Replaces the source held by the fixture, so a pointer from an earlier Make is dead after
    // this call. The result is null if the registry made some other class.
    TextOutputSource* Make() {
        source = Create("TextSource");
        return dynamic_cast<TextOutputSource*>(source.get());
    }
    // Drawn over white at its texture's size (the base size set to match).
    std::vector<Rgba> Draw(TextOutputSource* text, uint32_t& width, uint32_t& height) {
        // Needs a texture, so Preprocess must have built one before this is called.
        width = text->GetTexture()->Width();
        height = text->GetTexture()->Height();
        Texture* target = BeginTarget(width, height, 0xFFFFFFFF);
        text->Render(Vect2(0, 0), text->GetSize());
        return ReadBack(target);
    }
    // Counts pixels that are at least half opaque, whatever their colour; faint antialiased edges
    // are left out.
    static int Inked(const std::vector<uint32_t>& pixels) {
        return int(std::count_if(pixels.begin(), pixels.end(),
                                 [](uint32_t p) { return (p >> 24) >= 128; }));
    }
    std::unique_ptr<ImageSource> source;
};

} // namespace

// Setters only mark the source as stale; the texture changes in Preprocess. The test follows that
// through the first build, an idle frame, and a change of each setting.
TEST_F(TextSourceTest, TextureIsRebuiltAtTheNextPreprocessAfterAnyChange) {
    data.SetString("text", "Hello");
    TextOutputSource* text = Make();
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->NeedsUpdate());
    EXPECT_EQ(text->GetTexture(), nullptr);
    text->Preprocess();
    ASSERT_NE(text->GetTexture(), nullptr);
    EXPECT_FALSE(text->NeedsUpdate());
    const uint32_t narrow = text->GetTexture()->Width();
    text->Preprocess();
    EXPECT_EQ(text->TextureUpdates(), 1) << "nothing changed, nothing rebuilt";

    text->SetString("text", "Hello, a much longer text");
    EXPECT_EQ(text->GetTexture()->Width(), narrow) << "not before the next frame";
    text->Preprocess();
    EXPECT_GT(text->GetTexture()->Width(), narrow);

    const char* ints[] = {"color",    "fontSize",       "textOpacity", "scrollSpeed",
                          "bold",     "italic",         "wrap",        "underline",
                          "vertical", "useTextExtents", "extentWidth", "extentHeight",
                          "align",    "mode",           "useOutline",  "outlineColor"};
    // Preprocess runs after every setter so that a mark left by one key cannot stand in for the
    // next key's.
    for (const char* name : ints) {
        text->SetInt(name, 0);
        EXPECT_TRUE(text->NeedsUpdate()) << name;
        text->Preprocess();
    }
    for (const char* name : {"font", "text", "file"}) {
        text->SetString(name, "");
        EXPECT_TRUE(text->NeedsUpdate()) << name;
        text->Preprocess();
    }
    text->SetFloat("outlineSize", 3.0f);
    EXPECT_TRUE(text->NeedsUpdate());
    text->UpdateSettings();
    EXPECT_TRUE(text->NeedsUpdate());
}

// The expected size comes from running TextRenderer and TextTextureSize on the same text and
// style, so the test holds whatever the installed font measures.
TEST_F(TextSourceTest, TextureSizeFollowsTheMeasuredTextAndTheExtents) {
    struct Case {
        const char* text;
        bool bExtents, bWrap;
        int ew, eh;
    };
    // Two texts without a box, then a box with text too long for it, with short text, and with
    // short text and no wrapping.
    const Case cases[] = {
        {"Hi", false, false, 0, 0},
        {"A line of some length", false, false, 0, 0},
        {"Wrapped text that runs on well past the box's right edge", true, true, 300, 50},
        {"x", true, true, 300, 50},
        {"x", true, false, 300, 50},
    };
    for (const Case& c : cases) {
        data.SetString("text", c.text);
        data.SetInt("useTextExtents", c.bExtents);
        data.SetInt("wrap", c.bWrap);
        data.SetInt("extentWidth", c.ew);
        data.SetInt("extentHeight", c.eh);
        TextOutputSource* text = Make();
        text->Preprocess();
        ASSERT_NE(text->GetTexture(), nullptr) << c.text;
        TextStyle style;
        style.font = "DejaVu Sans";
        style.fontSize = 20;
        style.bUseExtents = c.bExtents;
        style.bWrap = c.bWrap;
        style.extentWidth = c.ew;
        style.extentHeight = c.eh;
        TextRenderer renderer;
        ASSERT_TRUE(renderer.Layout(c.text, style));
        int w = 0, h = 0;
        ASSERT_TRUE(
            TextTextureSize(renderer.MeasuredWidth(), renderer.MeasuredHeight(), style, w, h));
        EXPECT_EQ(text->GetTexture()->Width(), uint32_t(w)) << c.text;
        EXPECT_EQ(text->GetTexture()->Height(), uint32_t(h)) << c.text;
        // With wrapping on, the texture is exactly the box, for the long text and for the single
        // letter alike.
        if (c.bWrap) {
            EXPECT_EQ(w, 300);
            EXPECT_EQ(h, 50);
        }
    }
}

// A text with nothing to measure gives no usable texture size. The source then logs a warning and
// goes on showing what it had.
TEST_F(TextSourceTest, EmptyTextWarnsAndKeepsTheOldTexture) {
    data.SetString("text", "Keep me");
    TextOutputSource* text = Make();
    text->Preprocess();
    Texture* before = text->GetTexture();
    ASSERT_NE(before, nullptr);
    // The pixels are kept as well as the pointer, since the same texture object could have been
    // cleared or drawn over.
    const auto pixels = GdiPixels(before);
    LogCapture log;
    text->SetString("text", "");
    text->Preprocess();
    EXPECT_TRUE(
        log.Contains("TextSource::UpdateTexture: bad texture sizes apparently, very strange"));
    EXPECT_EQ(text->GetTexture(), before);
    EXPECT_EQ(GdiPixels(before), pixels);
}

TEST_F(TextSourceTest, FullOpacityDrawsFullyOpaqueText) {
    data.SetString("text", "Opaque");
    data.SetInt("fontSize", 40);
    data.SetInt("color", 0x000000);
    for (int opacity : {100, 50}) {
        data.SetInt("textOpacity", opacity);
        TextOutputSource* text = Make();
        text->Preprocess();
        uint32_t w = 0, h = 0;
        // The texture's size is known only after the first Preprocess, so the base size is set
        // afterwards and read in by UpdateSettings. With the two equal, a texel lands on a pixel
        // and point sampling changes no values.
        data.SetFloat("baseSizeCX", float(text->GetTexture()->Width()));
        data.SetFloat("baseSizeCY", float(text->GetTexture()->Height()));
        text->UpdateSettings();
        text->Preprocess();
        const auto pixels = Draw(text, w, h);
        // The darkest pixel is one the glyph covers fully, so antialiased edges do not affect the
        // result.
        int darkest = 255;
        for (const Rgba& p : pixels)
            darkest = std::min<int>(darkest, p.r);
        // Black over white at alpha 255 is 0; at 127 (50 %) it is 128.
        EXPECT_EQ(darkest, opacity == 100 ? 0 : 128) << opacity;
    }
}

// The offset is counted in texture widths and grows by speed / 100 a second. The texture is not
// rebuilt to scroll; sampling past its edge wraps round to the other side.
TEST_F(TextSourceTest, ScrollSpeedMovesTheTextureCoordinatesThroughTheWrapSampler) {
    data.SetString("text", "Scrolling text |");
    data.SetInt("fontSize", 24);
    data.SetInt("scrollSpeed", 50);
    TextOutputSource* text = Make();
    text->Preprocess();
    const uint32_t tw = text->GetTexture()->Width();
    data.SetFloat("baseSizeCX", float(tw));
    data.SetFloat("baseSizeCY", float(text->GetTexture()->Height()));
    text->UpdateSettings();
    text->Preprocess();

    uint32_t w = 0, h = 0;
    const auto start = Draw(text, w, h);
    // Two ticks of 0.25 each, which also shows that the offset adds up over frames.
    text->Tick(0.5f);
    text->Tick(0.5f);
    EXPECT_FLOAT_EQ(text->ScrollOffset(), 0.5f) << "0.5 a second";
    const auto half = Draw(text, w, h);
    // The offset stays at 1.0 and is not folded to 0; the wrap sampler draws both the same.
    text->Tick(1.0f);
    EXPECT_FLOAT_EQ(text->ScrollOffset(), 1.0f);
    const auto whole = Draw(text, w, h);
    EXPECT_EQ(whole, start) << "after two seconds the text is back where it started";
    EXPECT_NE(half, start);
    // Half a turn: the picture rolled left by half the width.
    int same = 0, total = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const Rgba a = At(half, w, int(x), int(y));
            // With w = 200, pixel 150 of the rolled picture is compared with pixel (150 + 100) %
            // 200 = 50 of the first one.
            const Rgba b = At(start, w, int((x + w / 2) % w), int(y));
            same += std::abs(int(a.r) - int(b.r)) <= 2;
            ++total;
        }
    // The small colour tolerance and the one percent allowance leave room for sampling
    // differences, for instance when the width is odd and half of it is not a whole pixel.
    EXPECT_GT(same, total * 99 / 100);

    struct Case {
        int speed;
        float seconds, offset;
    };
    // Whole steps back into -1…1: 3.0 becomes 1.0, 3.2 becomes 0.2.
    for (const Case& c : {Case{-150, 1.0f, -0.5f}, Case{300, 1.0f, 1.0f}, Case{320, 1.0f, 0.2f},
                          Case{25, 2.0f, 0.5f}, Case{-250, 1.0f, -0.5f}}) {
        text->SetInt("scrollSpeed", 0);
        text->SetInt("scrollSpeed", c.speed); // from 0: the offset starts over
        EXPECT_EQ(text->ScrollOffset(), 0.0f);
        // For speed -250 one second gives -2.5, and two whole steps bring it to -0.5; -150 gives
        // -1.5, and one step brings it to the same place.
        text->Tick(c.seconds);
        // Compared with a tolerance because taking whole steps off a float such as 3.2 does not
        // leave exactly 0.2.
        EXPECT_NEAR(text->ScrollOffset(), c.offset, 1e-5) << c.speed;
    }
}

// Changing the box's size starts a two-second timer, which Tick runs down. The outline is fully
// green while more than a second is left and then fades with the remaining time.
TEST_F(TextSourceTest, ExtentsBoxShowsGreenForTwoSecondsFadingInTheLast) {
    data.SetString("text", "Box");
    data.SetInt("useTextExtents", 1);
    data.SetInt("wrap", 1);
    data.SetInt("extentWidth", 60);
    data.SetInt("extentHeight", 40);
    data.SetFloat("baseSizeCX", 60);
    data.SetFloat("baseSizeCY", 40);
    TextOutputSource* text = Make();
    text->Preprocess();
    EXPECT_EQ(text->ExtentsIndicatorTime(), 0.0f) << "only a change of the box shows it";
    // Changed and changed back, so the timer starts but the box ends at 60, the width the base
    // size was set to.
    text->SetInt("extentWidth", 64);
    text->SetInt("extentWidth", 60);
    EXPECT_EQ(text->ExtentsIndicatorTime(), 2.0f);
    text->Preprocess();
    struct Case {
        float tick;
        int green; // on the box's edge, drawn over black
    };
    // The ticks add up: 2.0 - 0.5 leaves 1.5 s, still full green; 1.0 more leaves 0.5 s, so about
    // half of 255; 0.6 more runs past the end and nothing is drawn.
    for (const Case& c : {Case{0.5f, 255}, Case{1.0f, 128}, Case{0.6f, 0}}) {
        text->Tick(c.tick);
        Texture* target = BeginTarget(80, 60, 0xFF000000);
        // Drawn 10 pixels in from the corner, so the outline has room on both sides. The box
        // covers x 10 to 70 and y 10 to 50, which puts (40, 30) at its centre.
        text->Render(Vect2(10, 10), Vect2(60, 40));
        const auto pixels = ReadBack(target);
        // The top edge, away from the text: a line on y = 10 lands on row 9 or 10.
        Rgba edge = At(pixels, 80, 40, 9);
        // Takes the brighter of the two rows, as rasterisation may put the line on either.
        if (At(pixels, 80, 40, 10).g > edge.g)
            edge = At(pixels, 80, 40, 10);
        EXPECT_NEAR(edge.g, c.green, 2) << "at " << text->ExtentsIndicatorTime() << " s";
        EXPECT_EQ(edge.r, 0);
        EXPECT_EQ(At(pixels, 80, 40, 30).g, 0) << "an outline, not a filled box";
    }
}

// Wrapped text is laid out to fit the box. Unwrapped text makes a wider texture, which is cut when
// drawn.
TEST_F(TextSourceTest, TextBeyondTheBoxIsCutOnlyWithoutWrap) {
    data.SetString("text", "A long line that is wider than its box");
    data.SetInt("color", 0x000000);
    data.SetInt("useTextExtents", 1);
    data.SetInt("extentWidth", 60);
    data.SetInt("extentHeight", 40);
    for (int wrap : {0, 1}) {
        data.SetInt("wrap", wrap);
        TextOutputSource* text = Make();
        text->Preprocess();
        const uint32_t tw = text->GetTexture()->Width();
        // The base size follows the texture, so the text is drawn unscaled and the 60 by 40 box
        // can be checked in target pixels.
        data.SetFloat("baseSizeCX", float(tw));
        data.SetFloat("baseSizeCY", float(text->GetTexture()->Height()));
        text->UpdateSettings();
        text->Preprocess();
        // Much larger than the box, so that text running over its edge would show up as ink
        // outside.
        Texture* target = BeginTarget(400, 100, 0xFFFFFFFF);
        text->Render(Vect2(0, 0), text->GetSize());
        const auto pixels = ReadBack(target);
        int inkInside = 0, inkOutside = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 400; ++x)
                (x < 60 && y < 40 ? inkInside : inkOutside) += At(pixels, 400, x, y).r < 128;
        EXPECT_GT(inkInside, 20) << "wrap " << wrap;
        EXPECT_EQ(inkOutside, 0) << "wrap " << wrap;
        if (!wrap) {
            EXPECT_GT(tw, 60u) << "the texture itself is wider: the scissor cut it";
        }
    }
}

// In file mode the source watches the file's folder and reads the file again in Preprocess once it
// has been written. When the file cannot be read, the last text stays.
TEST_F(TextSourceTest, FileModeReadsTheFileAndRedrawsWhenThatFileIsWritten) {
    const std::string file = home.File("news.txt");
    home.Write("news.txt", "first words");
    data.SetInt("mode", 1);
    data.SetString("file", file);
    TextOutputSource* text = Make();
    text->Preprocess();
    EXPECT_EQ(text->CurrentText(), "first words");
    EXPECT_TRUE(text->IsWatching());
    // The count so far, so that a rebuild caused by the other file can be told from the first
    // build.
    const int updates = text->TextureUpdates();

    home.Write("other.txt", "not this one");
    text->Preprocess();
    EXPECT_EQ(text->TextureUpdates(), updates) << "another file in the folder";

    // There is no wait after the write: the very next Preprocess has to notice it.
    home.Write("news.txt", "second words");
    text->Preprocess();
    EXPECT_EQ(text->CurrentText(), "second words");
    EXPECT_GT(text->TextureUpdates(), updates);

    // Gone: the previous text stays, and the folder is still watched for its return.
    std::filesystem::remove(file);
    // Setting the same mode again marks the source as stale, which makes the next Preprocess try
    // the missing file.
    text->SetInt("mode", 1);
    text->Preprocess();
    EXPECT_EQ(text->CurrentText(), "second words");
    EXPECT_TRUE(text->IsWatching());
    home.Write("news.txt", "back again");
    text->Preprocess();
    EXPECT_EQ(text->CurrentText(), "back again");

    // A folder that does not exist is simply not watched.
    text->SetString("file", home.File("no/such/folder/news.txt"));
    text->Preprocess();
    EXPECT_FALSE(text->IsWatching());
    EXPECT_EQ(text->CurrentText(), "back again");
}

// The same three characters are stored in four encodings and must come out as the same UTF-8 text,
// without any byte order mark.
TEST_F(TextSourceTest, FilesInUtf8Utf16OrThe8BitCharsetReadRight) {
    ASSERT_TRUE(SetAnsiCharset("GBK"));
    const std::string chinese = "直播中"; // UTF-8
    const std::string gbk = Utf8ToAnsi(chinese);
    // If the conversion changed nothing, the GBK case would be the UTF-8 case over again and prove
    // nothing.
    ASSERT_NE(gbk, chinese);
    std::string utf16 = "\xFF\xFE";
    // Low byte first, to match the FF FE mark: 直 is U+76F4 and becomes F4 76.
    for (char16_t c : std::u16string(u"直播中"))
        utf16 += char(c & 0xFF), utf16 += char(c >> 8);
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The first two files carry no mark, so the source has just their bytes to tell GBK from
    // UTF-8.
    const Case cases[] = {
        {"gbk.txt", gbk},
        {"utf8.txt", chinese},
        {"bom.txt", "\xEF\xBB\xBF" + chinese},
        {"utf16.txt", utf16},
    };
    for (const Case& c : cases) {
        home.Write(c.name, c.bytes);
        data.SetInt("mode", 1);
        data.SetString("file", home.File(c.name));
        TextOutputSource* text = Make();
        text->Preprocess();
        EXPECT_EQ(text->CurrentText(), chinese) << c.name;
    }
    // The typed-in text is in the 8-bit charset.
    data.SetInt("mode", 0);
    data.SetString("text", gbk);
    TextOutputSource* text = Make();
    text->Preprocess();
    EXPECT_EQ(text->CurrentText(), chinese);
}

TEST_F(TextSourceTest, ChineseTextInACjkFaceRendersGlyphs) {
    data.SetString("font", "Noto Sans CJK SC");
    data.SetInt("fontSize", 32);
    // Typed-in text is expected in the 8-bit charset, so the UTF-8 literal is converted before it
    // is stored.
    data.SetString("text", Utf8ToAnsi("欢迎来到直播间"));
    TextOutputSource* text = Make();
    text->Preprocess();
    ASSERT_NE(text->GetTexture(), nullptr);
    // Seven characters at size 32: full-width glyphs advance by about the font size, and 28 each
    // leaves some slack. The ink check asks for more than 40 solid pixels a character on average,
    // so blank glyphs fail.
    EXPECT_GT(text->GetTexture()->Width(), 7u * 28);
    EXPECT_GT(Inked(GdiPixels(text->GetTexture())), 7 * 40);
}

TEST_F(TextSourceTest, VerticalAndOutlinedTextDraw) {
    data.SetString("text", "Vertical");
    data.SetInt("vertical", 1);
    data.SetInt("useOutline", 1);
    data.SetInt("outlineColor", 0xFF0000);
    TextOutputSource* text = Make();
    text->Preprocess();
    ASSERT_NE(text->GetTexture(), nullptr);
    // Eight letters set one below another make a texture much taller than wide; the same word set
    // across would be wider than tall.
    EXPECT_GT(text->GetTexture()->Height(), 2 * text->GetTexture()->Width());
    const auto pixels = GdiPixels(text->GetTexture());
    EXPECT_GT(Inked(pixels), 50);
    // Looks for pure red that is nearly opaque, so faint edge pixels do not count towards the
    // outline.
    EXPECT_GT(
        std::count_if(pixels.begin(), pixels.end(),
                      [](uint32_t p) { return (p & 0xFFFFFF) == 0xFF0000 && (p >> 24) > 200; }),
        20)
        << "the red outline";
}
