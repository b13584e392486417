// The pieces of the CPU kernels that have SIMD twins (see cpu_kernels.h).
#pragma once

#include <cstdint>

#include "graphics/cpu/cpu_kernels.h"

namespace cpu_kernels {

// column[i] = sum over rows of weight[j] * rows[j][i], for `bytes` bytes (4 per pixel).
void VerticalSumsPlain(const uint8_t* const* rows, const uint16_t* weights, int count, int bytes,
                       uint16_t* column);
void VerticalSumsSSE2(const uint8_t* const* rows, const uint16_t* weights, int count, int bytes,
                      uint16_t* column);
void VerticalSumsAVX2(const uint8_t* const* rows, const uint16_t* weights, int count, int bytes,
                      uint16_t* column);

// The horizontal sums of one output row: for every output column x, the weighted sum of its
// three taps' 16-bit channel sums in `column`, planar (b, g, r). Sums are exact integers (at
// most 81 x 255), so every path gives the same ones whatever order it adds in.
struct HorizontalTaps {
    const int32_t* column;  // tap i of x at [i * stride + x]
    const uint16_t* weight; // likewise
    // Per x, the three weights each in four 16-bit lanes, then four zero lanes (16 lanes):
    // what multiplies the four pixels from the first tap's column on.
    const uint16_t* weightLanes;
    int stride;
    // Every weighed tap is the column after the one before: the taps of an x are one load.
    bool bContiguous;
};
void HorizontalSumsPlain(const uint16_t* column, const HorizontalTaps& taps, int x0, int n,
                         uint16_t* sb, uint16_t* sg, uint16_t* sr);
void HorizontalSumsAVX2(const uint16_t* column, const HorizontalTaps& taps, int n, uint16_t* sb,
                        uint16_t* sg, uint16_t* sr);

// A matrix row in floats, out = offset + cr * a + cg * b + cb * c, for the camera's texels.
struct Matrix3 {
    float cr, cg, cb, offset;
};

// One output component from the integer sums, in fixed point: out = (cr * r + cg * g + cb * b
// + bias) >> shift, clamped to a byte, where bias holds the offset and the rounding half.
// The coefficients are the formula's scaled to the most bits a signed 16-bit multiply takes,
// so the result is the exact formula's to within a hundredth of a level.
struct FixedMatrix {
    int16_t cr, cg, cb;
    int32_t bias;
    int shift;
};
inline uint8_t FixedToByte(int32_t cr, int32_t cg, int32_t cb, const FixedMatrix& m) {
    const int32_t v =
        (int32_t(m.cr) * cr + int32_t(m.cg) * cg + int32_t(m.cb) * cb + m.bias) >> m.shift;
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}
void MatrixRowPlain(const uint16_t* r, const uint16_t* g, const uint16_t* b, int n,
                    const FixedMatrix& m, uint8_t* out);
void MatrixRowSSE2(const uint16_t* r, const uint16_t* g, const uint16_t* b, int n,
                   const FixedMatrix& m, uint8_t* out);

// Three components from the same planar sums in one pass: out[k] from m[k].
void MatrixRows3Plain(const uint16_t* r, const uint16_t* g, const uint16_t* b, int n,
                      const FixedMatrix* m, uint8_t* const* out);
void MatrixRows3AVX2(const uint16_t* r, const uint16_t* g, const uint16_t* b, int n,
                     const FixedMatrix* m, uint8_t* const* out);

// The 1.5 downscale straight into 4:2:0, two output rows at a time: base rows a, b, c (the
// first weighs 2 in the upper output row, the middle 1 in both, the last 2 in the lower) and
// the first `outPixels` columns (a multiple of 16, with 1.5 x that many base pixels in each
// row). m: Y, Cb, Cr.
void Convert420Rows15AVX2(const uint8_t* a, const uint8_t* b, const uint8_t* c, int outPixels,
                          const FixedMatrix* m, uint8_t* y0, uint8_t* y1, uint8_t* u, uint8_t* v);

// out[i] = (a[2i] + a[2i+1] + b[2i] + b[2i+1]) >> 2: a 4:2:0 chroma sample from the full
// resolution ones of two rows, truncated as the conversion of a packed frame truncates.
void ChromaRowPlain(const uint8_t* a, const uint8_t* b, int samples, uint8_t* out);
void ChromaRowSSE2(const uint8_t* a, const uint8_t* b, int samples, uint8_t* out);

void ColorKeyRowPlain(const uint8_t* in, uint8_t* out, int pixels, const ColorKeyParams& params);
void ColorKeyRowSSE2(const uint8_t* in, uint8_t* out, int pixels, const ColorKeyParams& params);

// The scalar formula every path shares for the pixels a SIMD loop leaves over.
inline uint8_t RoundToByte(float v) {
    v = v + 0.5f;
    if (!(v > 0.0f))
        return 0;
    if (v >= 255.0f)
        return 255;
    return uint8_t(int(v));
}

} // namespace cpu_kernels
