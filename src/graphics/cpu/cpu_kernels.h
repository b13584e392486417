// The CPU renderer's own pixel kernels: the parts of the program's shaders that pixman has
// no operator for.
//
//   colour key        ColorKey_RGB: alpha from the distance to a key colour
//   YCbCr conversion  DrawYUVTexture and the DownscaleYUV shaders: the exact area average of
//                     the base pixels an output pixel covers (1, 1.5, 2, 2.25 or 3 base
//                     pixels wide and high), BT.709 in limited range, either packed as the
//                     shaders write it (Cr red, Y green, Cb blue) or straight into 4:2:0
//                     planes (chroma the truncating average of the 2x2 block, as the 4:2:0
//                     conversion of a packed frame gives)
//
// Alpha ignore needs no kernel: an opaque pixman view of the same bytes samples alpha as 1.
//
// Every kernel has a plain path and SIMD paths that give the same bytes: the conversions
// work on exact integer sums and a fixed-point matrix, and the colour key's float work is
// done in the same order on every path (no fused multiply-add).
// Pure functions: several threads may run them on disjoint output rows at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

enum class KernelPath {
    Plain,
    SSE2,
    AVX2,
};

// The fastest path this processor runs.
KernelPath BestKernelPath();
bool KernelPathSupported(KernelPath path);
std::string_view KernelPathName(KernelPath path);

// Colour key of straight BGRA pixels: `key` 0..1 RGB, `similarity` and `blend` 0..1; the
// result is premultiplied BGRA with alpha = saturate((distance / sqrt(3) - similarity) /
// max(blend, 0.00001)) times the tint's alpha, colour times the tint's colour.
struct ColorKeyParams {
    float keyR = 0, keyG = 1, keyB = 0;
    float similarity = 0, blend = 0;
    float tint[4] = {1, 1, 1, 1}; // r, g, b, a
};
void ColorKeyRow(const uint8_t* in, uint8_t* out, int pixels, const ColorKeyParams& params,
                 KernelPath path);

// The downscale factors of the conversion shaders, as numerator / denominator.
struct Downscale {
    int num = 1, den = 1;
};
// 1.0, 1.5, 2.0, 2.25 and 3.0; false for any other factor.
bool DownscaleFromFactor(float factor, Downscale& out);

// The base frame the conversion reads: BGRA rows, top row first, either `pitch` apart from
// `pixels` or, where `rows` is given, each where its entry says (a frame that is partly the
// screen capture's own rows and partly its own).
struct ConvertSource {
    const uint8_t* pixels = nullptr;
    int pitch = 0;
    int width = 0, height = 0;
    const uint8_t* const* rows = nullptr;

    const uint8_t* Row(int y) const { return rows ? rows[y] : pixels + std::ptrdiff_t(y) * pitch; }
};

// Scratch for one thread's conversion rows; sized for a base width by Reserve.
class ConvertScratch {
public:
    ConvertScratch() = default;
    ~ConvertScratch();
    ConvertScratch(const ConvertScratch&) = delete;
    ConvertScratch& operator=(const ConvertScratch&) = delete;
    void Reserve(int baseWidth, int outWidth);

    // The columns and weights of every output column's taps (three, unused ones weigh 0),
    // for the factor and widths they were made for: tap i of column x at [i * tapStride + x].
    void PrepareTaps(Downscale factor, int baseWidth, int outWidth);

    uint16_t* column = nullptr; // vertical sums, 4 channels per base pixel
    uint16_t* sums = nullptr;   // horizontal sums, planar R, G, B of the output row
    uint8_t* ycc = nullptr;     // Y, Cb, Cr of two output rows
    int32_t* tapColumn = nullptr;
    uint16_t* tapWeight = nullptr;
    uint16_t* tapWeightLanes = nullptr; // 16 lanes per x, for SIMD multiplies
    int tapStride = 0;
    bool bTapsContiguous = false;
    int baseCapacity = 0, outCapacity = 0;
    Downscale tapFactor{0, 0};
    int tapBaseWidth = 0, tapOutWidth = 0;
};

// Output row `y` of `outWidth` pixels as Y, Cb, Cr bytes (three arrays of outWidth).
void ConvertRowYCC(const ConvertSource& src, Downscale factor, int y, int outWidth, uint8_t* outY,
                   uint8_t* outCb, uint8_t* outCr, ConvertScratch& scratch, KernelPath path);

// Rows [y0, y1) packed into BGRA (Cr, Y, Cb in red, green, blue; alpha 255).
void ConvertRowsPacked(const ConvertSource& src, Downscale factor, int outWidth, int y0, int y1,
                       uint8_t* out, int outPitch, ConvertScratch& scratch, KernelPath path);

// Rows [y0, y1) (both even, outWidth even) into I420 planes.
struct YUVPlanes {
    uint8_t* plane[3] = {nullptr, nullptr, nullptr};
    int stride[3] = {0, 0, 0};
};
void ConvertRows420(const ConvertSource& src, Downscale factor, int outWidth, int y0, int y1,
                    const YUVPlanes& out, ConvertScratch& scratch, KernelPath path);
