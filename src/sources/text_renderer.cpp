/*
 * Turns a styled text into pixels in two stages. Layout builds a Pango layout and records its
 * size; Draw later renders that stored layout through Cairo straight into the caller's pixel
 * memory. The two share the copied style, the measured size and the Objects bundle, which stays
 * null unless the last Layout succeeded, so Draw then clears the surface and paints no text.
 * Vertical text is laid out as ordinary horizontal lines and turned a quarter when drawn, which is
 * why sizes are swapped for it. TextTextureSize needs no renderer: it works from the measured size
 * and the style alone.
 */
#include "sources/text_renderer.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

namespace {

// Free is a template argument and not a stored pointer, so the deleter has no state and the smart
// pointers need no room for it.
template <typename T, void (*Free)(T*)> struct Deleter {
    void operator()(T* p) const {
        if (p)
            Free(p);
    }
};
// Takes void* because any GObject pointer converts to it, so one function serves the context,
// layout and font pointers alike.
void UnrefObject(void* p) {
    g_object_unref(p);
}
using ContextPtr = std::unique_ptr<PangoContext, Deleter<void, UnrefObject>>;
using LayoutPtr = std::unique_ptr<PangoLayout, Deleter<void, UnrefObject>>;
using FontPtr = std::unique_ptr<PangoFont, Deleter<void, UnrefObject>>;
using FontDescriptionPtr =
    std::unique_ptr<PangoFontDescription,
                    Deleter<PangoFontDescription, pango_font_description_free>>;
using SurfacePtr =
    std::unique_ptr<cairo_surface_t, Deleter<cairo_surface_t, cairo_surface_destroy>>;
using CairoPtr = std::unique_ptr<cairo_t, Deleter<cairo_t, cairo_destroy>>;
using FontOptionsPtr = std::unique_ptr<cairo_font_options_t,
                                       Deleter<cairo_font_options_t, cairo_font_options_destroy>>;
using AttrListPtr = std::unique_ptr<PangoAttrList, Deleter<PangoAttrList, pango_attr_list_unref>>;

// The first `count` characters of a UTF-8 text.
std::string FirstCharacters(const std::string& text, size_t count) {
    size_t end = 0, characters = 0;
    while (end < text.size() && characters < count) {
        // Takes one lead byte, then its continuation bytes (10xxxxxx), so a cut never splits a
        // character. For the bytes C3 A9, end goes from 0 to 1, then A9 & 0xC0 is 0x80 and end
        // becomes 2, counted as one character.
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            ++end;
        ++characters;
    }
    return text.substr(0, end);
}

FontDescriptionPtr Describe(const std::string& face, const TextStyle& style) {
    FontDescriptionPtr description(pango_font_description_new());
    pango_font_description_set_family(description.get(), face.c_str());
    // An absolute size is in device units and does not depend on the font map's resolution. Pango
    // counts in 1/PANGO_SCALE (1024) steps, so 12 pixels become 12288; zero or negative sizes are
    // raised to 1 pixel.
    pango_font_description_set_absolute_size(description.get(),
                                             std::max(style.fontSize, 1) * double(PANGO_SCALE));
    pango_font_description_set_weight(description.get(),
                                      style.bBold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(description.get(),
                                     style.bItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return description;
}

// The top byte of rgb is ignored and opacity comes from alpha alone. 0x336699 gives 0.2, 0.4 and
// 0.6.
void SetSourceRgb(cairo_t* cr, uint32_t rgb, double alpha) {
    cairo_set_source_rgba(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                          (rgb & 0xFF) / 255.0, alpha);
}

// Converts in place from the premultiplied alpha Cairo writes to straight alpha. It must run once
// per drawing, after the last Cairo operation, because Cairo blends on premultiplied pixels.
void Unpremultiply(const BgraView& view) {
    for (int y = 0; y < view.height; ++y) {
        uint32_t* row = view.Row(y);
        for (int x = 0; x < view.width; ++x) {
            const uint32_t p = row[x];
            const uint32_t a = p >> 24;
            // Alpha 0 would divide by zero and has no colour to recover; at 255 both forms are
            // equal.
            if (a == 0 || a == 255)
                continue;
            uint32_t out = a << 24;
            for (int shift = 0; shift < 24; shift += 8) {
                const uint32_t c = (p >> shift) & 0xFF;
                // Adding a / 2 rounds to nearest: c = 64 with a = 128 gives (16320 + 64) / 128 =
                // 128. The cap keeps a channel larger than its alpha from spilling into the next
                // byte.
                out |= std::min<uint32_t>(255, (c * 255 + a / 2) / a) << shift;
            }
            row[x] = out;
        }
    }
}

} // namespace

// What a successful Layout leaves for Draw and FontUsed. Defined here so that the header needs no
// Pango types.
struct TextRenderer::Objects {
    ContextPtr context;
    LayoutPtr layout;
    std::string face;
};

TextRenderer::TextRenderer() = default;
// Defaulted here and not in the header, because unique_ptr can only delete Objects where the type
// is complete.
TextRenderer::~TextRenderer() = default;

bool TextRenderer::Layout(const std::string& utf8, const TextStyle& textStyle) {
    style = textStyle;
    // The old result goes first, so a failed Layout leaves no text and a zero size, not those of
    // the previous call.
    objects.reset();
    measuredWidth = measuredHeight = 0.0f;

    // Built in a local and moved into objects at the very end, so the early return below cannot
    // leave a half-made layout behind.
    auto made = std::make_unique<Objects>();
    made->context.reset(pango_font_map_create_context(pango_cairo_font_map_get_default()));
    FontOptionsPtr options(cairo_font_options_create());
    cairo_font_options_set_antialias(options.get(), CAIRO_ANTIALIAS_GRAY);
    // Unhinted metrics: the text measures the same at any position and scale.
    cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(made->context.get(), options.get());
    if (style.bVertical) {
        // Draw turns the whole line clockwise; east gravity turns the glyphs the other way, so
        // upright scripts such as Chinese stand upright in the column. The natural hint lets
        // scripts such as Latin lie along the line.
        pango_context_set_base_gravity(made->context.get(), PANGO_GRAVITY_EAST);
        pango_context_set_gravity_hint(made->context.get(), PANGO_GRAVITY_HINT_NATURAL);
    }

    std::string face = FirstCharacters(style.font, 31);
    FontDescriptionPtr description;
    for (const std::string& candidate : {face, std::string("Arial")}) {
        // An empty face name goes straight on to the fallback.
        if (candidate.empty())
            continue;
        description = Describe(candidate, style);
        FontPtr font(pango_context_load_font(made->context.get(), description.get()));
        if (font) {
            made->face = candidate;
            break;
        }
        // Dropped after a failed load, so that a null description after the loop means no
        // candidate loaded.
        description.reset();
    }
    if (!description)
        return false;

    made->layout.reset(pango_layout_new(made->context.get()));
    PangoLayout* layout = made->layout.get();
    pango_layout_set_font_description(layout, description.get());
    pango_layout_set_text(layout, utf8.data(), int(utf8.size()));
    if (style.bUnderline) {
        AttrListPtr attributes(pango_attr_list_new());
        // The list takes ownership of the attribute, and a new attribute covers the whole text by
        // default. The layout holds its own reference to the list, so releasing ours is fine.
        pango_attr_list_insert(attributes.get(), pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        pango_layout_set_attributes(layout, attributes.get());
    }
    // Without this block the layout has no width limit and lines break only where the text itself
    // breaks them.
    if (style.bUseExtents && style.bWrap) {
        // A vertical line runs down the box, so the box's height limits its length. The minimum of
        // 1 below matters because Pango reads a width of -1 as no wrapping.
        const int lineLength = style.bVertical ? style.extentHeight : style.extentWidth;
        pango_layout_set_width(layout, std::max(lineLength, 1) * PANGO_SCALE);
        // Breaks between words, and inside a word only when it does not fit on a line by itself.
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        // For vertical text align moves the block of columns sideways instead, which Draw does.
        if (!style.bVertical) {
            static constexpr PangoAlignment kAlign[3] = {PANGO_ALIGN_LEFT, PANGO_ALIGN_CENTER,
                                                         PANGO_ALIGN_RIGHT};
            pango_layout_set_alignment(layout, kAlign[std::clamp(style.align, 0, 2)]);
        }
    }
    PangoRectangle logical{};
    pango_layout_get_extents(layout, nullptr, &logical);
    // An empty text still has a line's height; it is its zero width that counts.
    const float along = float(logical.width) / PANGO_SCALE;
    const float across = float(logical.height) / PANGO_SCALE;
    // The layout is measured unrotated, so for vertical text its line length becomes the height
    // and its stacked lines the width.
    measuredWidth = style.bVertical ? across : along;
    measuredHeight = style.bVertical ? along : across;
    objects = std::move(made);
    return true;
}

std::string TextRenderer::FontUsed() const {
    return objects ? objects->face : std::string();
}

void TextRenderer::Draw(const BgraView& dest) const {
    if (!dest.IsValid())
        return;
    // Cairo draws directly into dest's memory without a copy, so that memory must stay valid until
    // the surface is destroyed at the end of this call.
    SurfacePtr surface(cairo_image_surface_create_for_data(dest.bits, CAIRO_FORMAT_ARGB32,
                                                           dest.width, dest.height, dest.pitch));
    CairoPtr cr(cairo_create(surface.get()));
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr.get());
    if (!objects) {
        cairo_surface_flush(surface.get());
        return;
    }
    PangoLayout* layout = objects->layout.get();
    const double w = dest.width, h = dest.height;
    const bool bBox = style.bUseExtents && style.bWrap;
    if (!style.bVertical) {
        // Centred vertically by the text's own height, so no line of a longer text is
        // pushed out of the texture.
        cairo_translate(cr.get(), 0.0, bBox ? 0.0 : (h - measuredHeight) * 0.5);
    } else {
        // The layout runs along x; turned a quarter clockwise its lines stack leftwards.
        double right = w;
        // right is the x of the first column's right edge. With w = 400 and columns = 100, align 0
        // gives 100 (block at 0 to 100), 1 gives 250 (150 to 250) and 2 gives 400 (300 to 400).
        if (bBox) {
            const double columns = measuredWidth;
            right = style.align == 0 ? columns : style.align == 1 ? (w + columns) * 0.5 : w;
        }
        // The move has to come before the turn, so that it is measured along the texture's own
        // axes.
        cairo_translate(cr.get(), right, bBox ? 0.0 : (h - measuredHeight) * 0.5);
        cairo_rotate(cr.get(), M_PI / 2);
    }
    cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_GRAY);
    if (!style.bUseOutline) {
        cairo_set_operator(cr.get(), CAIRO_OPERATOR_OVER);
        SetSourceRgb(cr.get(), style.color, 1.0);
        pango_cairo_show_layout(cr.get(), layout);
    } else {
        pango_cairo_layout_path(cr.get(), layout);
        cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
        SetSourceRgb(cr.get(), style.color, 1.0);
        // Keeps the glyph path, which the stroke below uses again.
        cairo_fill_preserve(cr.get());
        cairo_set_operator(cr.get(), CAIRO_OPERATOR_OVER);
        // Integer arithmetic: 50 percent becomes 127. Only the outline gets this alpha; the fill
        // above is opaque.
        const int alpha = std::clamp(style.textOpacity, 0, 100) * 255 / 100;
        SetSourceRgb(cr.get(), style.outlineColor, alpha / 255.0);
        // The pen is centred on the glyph's edge, so half its width covers the fill: a size of 2
        // paints 1 pixel inwards and 1 outwards.
        cairo_set_line_width(cr.get(), style.outlineSize);
        cairo_set_line_join(cr.get(), CAIRO_LINE_JOIN_ROUND);
        cairo_stroke(cr.get());
    }
    // Finishes Cairo's pending drawing before Unpremultiply touches the pixels directly.
    cairo_surface_flush(surface.get());
    Unpremultiply(dest);
}

bool TextTextureSize(float measuredWidth, float measuredHeight, const TextStyle& style, int& width,
                     int& height) {
    // Bounded before the cast: a float beyond int's range does not convert.
    int w = int(std::clamp(measuredWidth + 0.0001f, 0.0f, 1.0e6f));
    // The small addition keeps float error from costing a pixel: 63.99995 becomes 64, not 63.
    int h = int(std::clamp(measuredHeight + 0.0001f, 0.0f, 1.0e6f));
    // Tested before the extents are applied, so an empty text fails even with a box set, and width
    // and height are left unwritten.
    if (w <= 0 || h <= 0)
        return false;
    if (style.bUseExtents) {
        if (style.bWrap) {
            w = style.extentWidth;
            h = style.extentHeight;
        } else {
            w = std::max(w, style.extentWidth);
            h = std::max(h, style.extentHeight);
        }
    }
    auto even = [](int v) {
        // Limited first so that adding 1 cannot overflow. 33 becomes 34, 5 becomes 6 and then 32,
        // and 5000 becomes 4096.
        v = std::clamp(v, 0, 4096);
        return std::clamp(v + (v & 1), 32, 4096);
    };
    width = even(w);
    height = even(h);
    return true;
}
