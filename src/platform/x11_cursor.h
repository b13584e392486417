// The mouse cursor: its image and position from XFixes, and drawing it into a capture.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/bgra_view.h"

class X11Display;

struct CursorImage {
    int x = 0, y = 0;       // pointer position on the screen
    int xhot = 0, yhot = 0; // hotspot inside the image
    int width = 0, height = 0;
    unsigned long serial = 0;     // changes when the cursor's shape changes
    std::vector<uint32_t> pixels; // premultiplied 0xAARRGGBB, width × height
};

class CursorCapture {
public:
    explicit CursorCapture(X11Display& display);

    // Reads the current cursor; false when XFixes is missing or the server refused.
    bool Fetch();
    const CursorImage& Image() const { return cursor; }

    // Blends the cursor over dest, whose top-left shows screen position (originX,
    // originY); a cursor outside that rectangle changes nothing.
    void Draw(const BgraView& dest, int originX, int originY) const;

private:
    X11Display& display;
    CursorImage cursor;
};

// Blends a premultiplied ARGB image over dest with its top-left at (left, top), clipped.
void BlendPremultiplied(const BgraView& dest, int left, int top, const uint32_t* pixels, int width,
                        int height);
