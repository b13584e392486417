// Shared by the conversion paths; not part of the public interface.
#pragma once

#include <cstdint>

#include "video/convert/convert.h"

namespace convert_internal {

// Plain conversion of pixels [xStart, xEnd) (both even) of one pair of rows.
inline void ConvertPairPlain(const uint8_t* row0, const uint8_t* row1, int xStart, int xEnd,
                             uint8_t* y0, uint8_t* y1, uint8_t* u, uint8_t* v) {
    for (int x = xStart; x < xEnd; x += 2) {
        const uint8_t* a = row0 + x * 4;
        const uint8_t* b = row1 + x * 4;
        y0[x] = a[1];
        y0[x + 1] = a[5];
        y1[x] = b[1];
        y1[x + 1] = b[5];
        u[x / 2] = static_cast<uint8_t>((a[0] + a[4] + b[0] + b[4]) >> 2);
        v[x / 2] = static_cast<uint8_t>((a[2] + a[6] + b[2] + b[6]) >> 2);
    }
}

// The geometry rules of Convert444To420 (frame rows [startY, endY)).
inline bool ValidGeometry(const uint8_t* input, int width, int pitch, int startY, int endY,
                          const Planes420& output) {
    if (!input || width <= 0 || (width & 1) || startY < 0 || (startY & 1) || (endY & 1) ||
        endY < startY || pitch < width * 4)
        return false;
    for (int i = 0; i < 3; i++)
        if (!output.plane[i] || output.stride[i] < (i == 0 ? width : width / 2))
            return false;
    return true;
}

// Each converts the row pairs of [startY, endY) with arguments already checked.
void ConvertRowsPlain(const uint8_t* input, int width, int pitch, int startY, int endY,
                      const Planes420& output);
void ConvertRowsSSE2(const uint8_t* input, int width, int pitch, int startY, int endY,
                     const Planes420& output);
void ConvertRowsAVX2(const uint8_t* input, int width, int pitch, int startY, int endY,
                     const Planes420& output);

} // namespace convert_internal
