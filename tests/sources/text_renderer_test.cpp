#include "sources/text_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

struct Drawn {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    BgraView View() {
        return {reinterpret_cast<uint8_t*>(pixels.data()), width, height, width * 4};
    }

    // Pixels at least half covered, and their bounding box.
    int inked = 0;
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    void Survey() {
        inked = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if ((pixels[size_t(y) * width + x] >> 24) >= 128) {
                    ++inked;
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
    }
    int Count(uint32_t argb, int tolerance) const {
        int n = 0;
        for (uint32_t p : pixels) {
            bool bNear = true;
            for (int shift = 0; shift < 32; shift += 8)
                bNear = bNear && std::abs(int((p >> shift) & 0xFF) - int((argb >> shift) & 0xFF)) <=
                                     tolerance;
            n += bNear;
        }
        return n;
    }
};

// Lays out, sizes the texture as the text source does, and draws.
Drawn Render(const std::string& text, const TextStyle& style) {
    TextRenderer renderer;
    Drawn drawn;
    EXPECT_TRUE(renderer.Layout(text, style));
    EXPECT_TRUE(TextTextureSize(renderer.MeasuredWidth(), renderer.MeasuredHeight(), style,
                                drawn.width, drawn.height))
        << text;
    drawn.pixels.assign(size_t(drawn.width) * drawn.height, 0xDEADBEEF);
    renderer.Draw(drawn.View());
    drawn.Survey();
    return drawn;
}

TextStyle Style(int size = 24) {
    TextStyle style;
    style.font = "DejaVu Sans";
    style.fontSize = size;
    return style;
}

} // namespace

TEST(TextTextureSizeTest, EvenThenClampedAndBoxedByExtents) {
    struct Case {
        float w, h;
        bool bExtents, bWrap;
        int ew, eh;
        bool bOk;
        int width, height;
    };
    const Case cases[] = {
        {101.0f, 17.0f, false, false, 0, 0, true, 102, 32},
        {101.99f, 17.5f, false, false, 0, 0, true, 102, 32},  // truncated, then even
        {31.99995f, 40.0f, false, false, 0, 0, true, 32, 40}, // 0.0001 tips it to 32
        {0.0f, 17.0f, false, false, 0, 0, false, 0, 0},
        {101.0f, 0.4f, false, false, 0, 0, false, 0, 0},
        {5000.0f, 33.0f, false, false, 0, 0, true, 4096, 34},
        {1.0e30f, 1.0e30f, false, false, 0, 0, true, 4096, 4096},
        {900.0f, 17.0f, true, true, 300, 50, true, 300, 50}, // wrap: exactly the box
        {10.0f, 10.0f, true, true, 300, 50, true, 300, 50},
        {10.0f, 10.0f, true, true, 301, 51, true, 302, 52},
        {10.0f, 10.0f, true, true, 0, -5, true, 32, 32},
        {10.0f, 10.0f, true, true, 2147483647, 9, true, 4096, 32},
        {500.0f, 20.0f, true, false, 300, 50, true, 500, 50}, // no wrap: at least the box
        {0.0f, 20.0f, true, true, 300, 50, false, 0, 0},      // empty text even with a box
    };
    for (const auto& c : cases) {
        TextStyle style;
        style.bUseExtents = c.bExtents;
        style.bWrap = c.bWrap;
        style.extentWidth = c.ew;
        style.extentHeight = c.eh;
        int width = -1, height = -1;
        EXPECT_EQ(TextTextureSize(c.w, c.h, style, width, height), c.bOk) << c.w << "x" << c.h;
        if (c.bOk) {
            EXPECT_EQ(width, c.width) << c.w << "x" << c.h << " box " << c.ew << "x" << c.eh;
            EXPECT_EQ(height, c.height) << c.w << "x" << c.h << " box " << c.ew << "x" << c.eh;
        }
    }
}

TEST(TextRendererTest, DrawsOpaqueTextInItsColourCentredInTheTexture) {
    TextStyle style = Style(20);
    style.color = 0x00FF8000; // only the low 24 bits count
    Drawn drawn = Render("Hello", style);
    ASSERT_GT(drawn.inked, 50);
    EXPECT_GT(drawn.Count(0xFFFF8000u, 2), 30) << "solid pixels in the text colour";
    EXPECT_EQ(drawn.Count(0xDEADBEEFu, 0), 0) << "cleared first";
    // Straight alpha: every pixel of fair coverage carries the text colour itself.
    for (uint32_t p : drawn.pixels) {
        if ((p >> 24) >= 64) {
            ASSERT_NEAR(int((p >> 16) & 0xFF), 0xFF, 2) << std::hex << p;
            ASSERT_NEAR(int((p >> 8) & 0xFF), 0x80, 2) << std::hex << p;
            ASSERT_NEAR(int(p & 0xFF), 0x00, 2) << std::hex << p;
        } else if ((p >> 24) == 0) {
            ASSERT_EQ(p, 0u);
        }
    }
    EXPECT_LE(drawn.left, 3);
    // A one-line text in a texture taller than the line sits in its middle.
    EXPECT_NEAR((drawn.top + drawn.bottom) / 2.0, drawn.height / 2.0, 4.0);
}

TEST(TextRendererTest, EachStyleChangesTheDrawing) {
    const Drawn plain = Render("Styled text", Style());
    struct Case {
        const char* name;
        void (*apply)(TextStyle&);
    };
    const Case cases[] = {
        {"bold", [](TextStyle& s) { s.bBold = true; }},
        {"italic", [](TextStyle& s) { s.bItalic = true; }},
        {"underline", [](TextStyle& s) { s.bUnderline = true; }},
        {"bigger", [](TextStyle& s) { s.fontSize = 36; }},
        {"other face", [](TextStyle& s) { s.font = "DejaVu Serif"; }},
        {"outline", [](TextStyle& s) { s.bUseOutline = true; }},
    };
    for (const auto& c : cases) {
        TextStyle style = Style();
        c.apply(style);
        const Drawn drawn = Render("Styled text", style);
        EXPECT_TRUE(drawn.width != plain.width || drawn.pixels != plain.pixels) << c.name;
    }
    TextStyle bold = Style();
    bold.bBold = true;
    EXPECT_GT(Render("Styled text", bold).inked, plain.inked);
    TextStyle underline = Style();
    underline.bUnderline = true;
    // No descenders, so the underline is the lowest ink.
    EXPECT_GT(Render("Hollow", underline).bottom, Render("Hollow", Style()).bottom);
}

TEST(TextRendererTest, OutlineUsesItsColourWithTheTextOpacityAsAlpha) {
    TextStyle style = Style(96);
    style.color = 0x000000;
    style.bUseOutline = true;
    style.outlineColor = 0xFF0000;
    style.outlineSize = 3.0f;
    Drawn outlined = Render("O", style);
    EXPECT_GT(outlined.Count(0xFFFF0000u, 8), 40) << "opaque red outline";
    EXPECT_GT(outlined.Count(0xFF000000u, 8), 10) << "black fill inside";

    style.textOpacity = 50; // 50 × 255 / 100 = 127
    Drawn faint = Render("O", style);
    EXPECT_EQ(faint.Count(0xFFFF0000u, 8), 0);
    EXPECT_GT(faint.Count(0x7FFF0000u, 3), 20) << "the pen's alpha";
    EXPECT_GT(faint.Count(0xFF000000u, 8), 10) << "the fill stays opaque";
}

TEST(TextRendererTest, WrapsAndAlignsInsideExtents) {
    TextStyle style = Style(16);
    style.bUseExtents = true;
    style.bWrap = true;
    style.extentWidth = 300;
    style.extentHeight = 50;
    const std::string longText(200, 'w');
    Drawn wrapped = Render(longText + " " + longText, style);
    EXPECT_EQ(wrapped.width, 300);
    EXPECT_EQ(wrapped.height, 50);
    EXPECT_GT(wrapped.right, 250) << "lines fill the box's width";
    EXPECT_GT(wrapped.bottom, 40) << "and run on past its bottom, cut there";

    struct Case {
        int align;
        double centre; // expected centre of the ink, as a fraction of the width
    };
    for (const Case& c : {Case{0, 0.05}, Case{1, 0.5}, Case{2, 0.95}}) {
        style.align = c.align;
        Drawn drawn = Render("Hi", style);
        EXPECT_NEAR((drawn.left + drawn.right) / 2.0 / drawn.width, c.centre, 0.05)
            << "align " << c.align;
        EXPECT_LT(drawn.top, 6) << "wrapped text starts at the top of the box";
    }
}

TEST(TextRendererTest, VerticalTextRunsDownInColumnsFromTheRight) {
    TextStyle style = Style(20);
    style.bVertical = true;
    TextRenderer renderer;
    ASSERT_TRUE(renderer.Layout("Vertical", style));
    EXPECT_GT(renderer.MeasuredHeight(), 2 * renderer.MeasuredWidth());
    Drawn one = Render("Vertical", style);
    EXPECT_GT(one.bottom - one.top, 2 * (one.right - one.left));
    EXPECT_GE(one.right, one.width - 6) << "the first column is at the right";

    Drawn two = Render("Vertical\nColumns", style);
    EXPECT_GT(two.width, one.width) << "a second line adds a column";
    EXPECT_GT(two.right - two.left, (one.right - one.left) * 3 / 2);
}

TEST(TextRendererTest, EveryLineOfALongerTextStaysInTheTexture) {
    // The texture is exactly as high as the three lines, so placing the first line at
    // (height - font size) / 2 would push the last one out.
    Drawn drawn = Render("Top\nMiddle\nBottom", Style(20));
    ASSERT_GT(drawn.inked, 0);
    EXPECT_LT(drawn.top, drawn.height / 6);
    EXPECT_GT(drawn.bottom, drawn.height * 2 / 3);
    EXPECT_LT(drawn.bottom, drawn.height - 1);
}

TEST(TextRendererTest, ChineseTextInACjkFaceHasGlyphs) {
    TextStyle style = Style(32);
    style.font = "Noto Sans CJK SC";
    Drawn drawn = Render("直播带货中文测试", style);
    EXPECT_EQ(TextRenderer().Layout("x", style), true);
    EXPECT_GT(drawn.inked, 8 * 40) << "eight full glyphs, not boxes or nothing";
    EXPECT_GT(drawn.width, 8 * 28);
}

TEST(TextRendererTest, EmptyTextMeasuresZeroWide) {
    TextRenderer renderer;
    ASSERT_TRUE(renderer.Layout("", Style()));
    EXPECT_EQ(renderer.MeasuredWidth(), 0.0f);
    int w = 0, h = 0;
    EXPECT_FALSE(
        TextTextureSize(renderer.MeasuredWidth(), renderer.MeasuredHeight(), Style(), w, h));
}

TEST(TextRendererTest, UnknownOrEmptyFaceFallsBack) {
    for (const char* face : {"", "No Such Face At All"}) {
        TextStyle style = Style();
        style.font = face;
        Drawn drawn = Render("Fallback", style);
        EXPECT_GT(drawn.inked, 50) << "'" << face << "'";
    }
}
