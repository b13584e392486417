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
// three taps' 16-bit channel sums in `column`, as planar floats (b, g, r).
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
                         float* sb, float* sg, float* sr);
void HorizontalSumsAVX2(const uint16_t* column, const HorizontalTaps& taps, int n, float* sb,
                        float* sg, float* sr);

// One output component from planar sums: out = offset + cr * r + cg * g + cb * b, rounded
// and clamped to a byte.
struct Matrix3 {
    float cr, cg, cb, offset;
};
void MatrixRowPlain(const float* r, const float* g, const float* b, int n, const Matrix3& m,
                    uint8_t* out);
void MatrixRowSSE2(const float* r, const float* g, const float* b, int n, const Matrix3& m,
                   uint8_t* out);
void MatrixRowAVX2(const float* r, const float* g, const float* b, int n, const Matrix3& m,
                   uint8_t* out);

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
