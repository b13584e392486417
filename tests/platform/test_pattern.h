// The moving test picture the Wayland pattern window shows, as a function of the picture
// number: a picture number in binary (32 blocks of 16x16 in the top-left corner, bit 0
// first, white for 1), a white bar 40 pixels wide moving 8 pixels a picture, and colour
// ramps with a fine texture elsewhere, so that a picture shifted, scaled or with its
// channels swapped compares badly.
#pragma once

#include <cstdint>

namespace test_pattern {

constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kBlock = 16, kBits = 32;

// The ramps and texture under the bar and the number (0xAARRGGBB).
inline uint32_t Ramp(int x, int y) {
    const uint32_t r = uint32_t(x * 255 / (kWidth - 1));
    const uint32_t g = uint32_t(y * 255 / (kHeight - 1));
    const uint32_t b = uint32_t(((x ^ y) & 0x3F) * 4);
    return 0xFF000000u | r << 16 | g << 8 | b;
}

// 0xAARRGGBB of pixel (x, y) in picture n.
inline uint32_t Pixel(int x, int y, uint32_t n) {
    if (y < kBlock && x < kBlock * kBits)
        return ((n >> (x / kBlock)) & 1) ? 0xFFFFFFFFu : 0xFF000000u;
    const int barX = int((n * 8u) % uint32_t(kWidth));
    if (x >= barX && x < barX + 40)
        return 0xFFFFFFFFu;
    return Ramp(x, y);
}

// Whether `argb` can be pixel (x, y) of some picture: the number blocks and the bar take
// any picture's values there (black or white, white), the ramps are the same in all.
inline bool FitsSomePicture(int x, int y, uint32_t argb, int tolerance = 2) {
    auto near = [&](uint32_t want) {
        for (int shift = 0; shift < 24; shift += 8) {
            const int d = int((want >> shift) & 0xFF) - int((argb >> shift) & 0xFF);
            if (d > tolerance || d < -tolerance)
                return false;
        }
        return true;
    };
    if (near(0xFFFFFFFFu))
        return true;
    if (y < kBlock && x < kBlock * kBits)
        return near(0xFF000000u);
    return near(Ramp(x, y));
}

// The picture number read back from a picture's top-left blocks (their centre pixels);
// `pixel(x, y)` gives 0xAARRGGBB.
template <typename PixelAt> uint32_t ReadNumber(PixelAt pixel) {
    uint32_t n = 0;
    for (int bit = 0; bit < kBits; ++bit) {
        const uint32_t p = pixel(bit * kBlock + kBlock / 2, kBlock / 2);
        const int luma = int((p >> 16) & 0xFF) + int((p >> 8) & 0xFF) + int(p & 0xFF);
        if (luma > 3 * 128)
            n |= 1u << bit;
    }
    return n;
}

} // namespace test_pattern
