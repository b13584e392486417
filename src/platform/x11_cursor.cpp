/*
 * Keeps a local copy of the pointer image and blends it into captured pictures. Fetch refreshes
 * the copy from the server; Draw works from the copy alone and makes no X request, so nothing is
 * drawn until a Fetch has succeeded. Draw turns the screen position into a place in the picture
 * and leaves the clipping to BlendPremultiplied.
 */
#include "platform/x11_cursor.h"

#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <memory>

#include "platform/x11_display.h"

namespace {

struct XFreeDeleter {
    void operator()(XFixesCursorImage* p) const { XFree(p); }
};

} // namespace

CursorCapture::CursorCapture(X11Display& d) : display(d) {}

bool CursorCapture::Fetch() {
    if (!display.HasFixes())
        return false;
    X11ErrorTrap trap(display.Get());
    std::unique_ptr<XFixesCursorImage, XFreeDeleter> image(XFixesGetCursorImage(display.Get()));
    if (trap.Failed() || !image)
        return false;
    cursor.x = image->x;
    cursor.y = image->y;
    cursor.xhot = image->xhot;
    cursor.yhot = image->yhot;
    // Position and hotspot are taken on each fetch, the pixels only when the shape changes. The
    // size test also makes the first fetch copy if the server's serial equals the initial 0.
    if (image->cursor_serial != cursor.serial || cursor.width != image->width ||
        cursor.height != image->height) {
        cursor.serial = image->cursor_serial;
        cursor.width = image->width;
        cursor.height = image->height;
        // Xlib hands the 32-bit pixels out as unsigned long, 8 bytes each here.
        const size_t count = size_t(image->width) * image->height;
        cursor.pixels.resize(count);
        for (size_t i = 0; i < count; ++i)
            cursor.pixels[i] = static_cast<uint32_t>(image->pixels[i]);
    }
    return true;
}

void CursorCapture::Draw(const BgraView& dest, int originX, int originY) const {
    if (cursor.pixels.empty())
        return;
    BlendPremultiplied(dest, cursor.x - cursor.xhot - originX, cursor.y - cursor.yhot - originY,
                       cursor.pixels.data(), cursor.width, cursor.height);
}

void BlendPremultiplied(const BgraView& dest, int left, int top, const uint32_t* pixels, int width,
                        int height) {
    // With left -5, width 24 and a wide dest, x runs from 0 to 18 and reads source columns 5 to
    // 23. Wholly outside, x0 >= x1 and the loop is skipped.
    const int x0 = std::max(left, 0), x1 = std::min(left + width, dest.width);
    const int y0 = std::max(top, 0), y1 = std::min(top + height, dest.height);
    for (int y = y0; y < y1; ++y) {
        const uint32_t* src = pixels + size_t(y - top) * width;
        uint32_t* out = dest.Row(y);
        for (int x = x0; x < x1; ++x) {
            const uint32_t s = src[x - left];
            const uint32_t alpha = s >> 24;
            if (alpha == 0)
                continue;
            const uint32_t d = out[x];
            const uint32_t inverse = 255 - alpha;
            uint32_t result = 0xFF000000u;
            for (int shift = 0; shift < 24; shift += 8) {
                const uint32_t sc = (s >> shift) & 0xFF;
                const uint32_t dc = (d >> shift) & 0xFF;
                // The source is already multiplied by alpha, so only dest is scaled; 127 rounds to
                // nearest. Alpha 128, sc 64, dc 200: 64 + (200 * 127 + 127) / 255 = 164. The cap
                // keeps an overflow out of the next channel.
                const uint32_t c = std::min<uint32_t>(255, sc + (dc * inverse + 127) / 255);
                result |= c << shift;
            }
            out[x] = result;
        }
    }
}
