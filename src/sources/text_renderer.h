// Measuring and drawing a text with Pango and Cairo into a CPU BGRA surface.
//
// TextRenderer lays a text out in a style (face, size in pixels, bold, italic, underline,
// vertical lines running right to left, wrapping and alignment inside a box, an outline
// with round joins), reports its natural size and draws it antialiased into a surface.
// TextTextureSize gives the texture size a measured text gets.
//
// A renderer is used from one thread at a time; separate renderers may run on separate
// threads (Pango's default font map is per thread).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/bgra_view.h"

struct TextStyle {
    std::string font = "Arial";  // face name, UTF-8; only its first 31 characters count
    int fontSize = 12;           // pixels
    uint32_t color = 0xFF000000; // 0xRRGGBB in the low 24 bits; drawn opaque
    int textOpacity = 100;       // percent: the outline's alpha
    bool bBold = false;
    bool bItalic = false;
    bool bUnderline = false;
    bool bVertical = false; // columns top to bottom, running right to left
    bool bUseExtents = false;
    int extentWidth = 0;
    int extentHeight = 0;
    bool bWrap = false; // with extents: wrap inside the box
    int align = 0;      // with extents and wrap: 0 left, 1 centre, 2 right
    bool bUseOutline = false;
    uint32_t outlineColor = 0xFFFFFF; // 0xRRGGBB in the low 24 bits
    float outlineSize = 2.0f;         // pen width in pixels
};

class TextRenderer {
public:
    TextRenderer();
    ~TextRenderer();
    TextRenderer(const TextRenderer&) = delete;
    TextRenderer& operator=(const TextRenderer&) = delete;

    // Lays the UTF-8 text out. A face that cannot be found falls back to "Arial" (which
    // fontconfig maps to what is installed); false only when no font loads at all.
    bool Layout(const std::string& utf8, const TextStyle& style);

    // The laid-out text's size in pixels (its logical extents; for vertical text the
    // width is across the columns).
    float MeasuredWidth() const { return measuredWidth; }
    float MeasuredHeight() const { return measuredHeight; }

    // Clears dest to transparent and draws the laid-out text into it, rows top to bottom,
    // straight (not premultiplied) alpha. With extents and wrap the text is placed in the
    // box; otherwise it starts at the left (vertical: at the right) and is centred
    // vertically.
    void Draw(const BgraView& dest) const;

    // The name of the face actually used (after fallbacks).
    std::string FontUsed() const;

private:
    struct Objects;
    std::unique_ptr<Objects> objects;
    TextStyle style;
    float measuredWidth = 0.0f;
    float measuredHeight = 0.0f;
};

// The texture size for a measured text: each side truncated (after adding 0.0001); with
// extents, exactly the box when wrapping and at least the box otherwise; then rounded up
// to even and kept within 32…4096. False when the measured text is 0 wide or high.
bool TextTextureSize(float measuredWidth, float measuredHeight, const TextStyle& style, int& width,
                     int& height);
