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

// 0xAARRGGBB of pixel (x, y) in picture n.
inline uint32_t Pixel(int x, int y, uint32_t n) {
    if (y < kBlock && x < kBlock * kBits)
        return ((n >> (x / kBlock)) & 1) ? 0xFFFFFFFFu : 0xFF000000u;
    const int barX = int((n * 8u) % uint32_t(kWidth));
    if (x >= barX && x < barX + 40)
        return 0xFFFFFFFFu;
    const uint32_t r = uint32_t(x * 255 / (kWidth - 1));
    const uint32_t g = uint32_t(y * 255 / (kHeight - 1));
    const uint32_t b = uint32_t(((x ^ y) & 0x3F) * 4);
    return 0xFF000000u | r << 16 | g << 8 | b;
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
