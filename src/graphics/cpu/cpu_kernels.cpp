/*
 * Turns rows of four-byte pixels into BT.709 limited-range Y, Cb and Cr, shrinking them by one of
 * five fixed ratios on the way, and also holds a row colour key. A row passes through three
 * stages: weighted vertical sums into 16-bit columns, weighted horizontal sums per channel, then a
 * fixed-point matrix that scales and offsets the sums to bytes. The tap weights are whole numbers,
 * so no division happens before the matrix. ConvertScratch owns the intermediate buffers and
 * caches the horizontal taps between rows. The public entry points first lower the requested
 * kernel path to one the processor has, and the internal dispatchers rely on that.
 */
#include "graphics/cpu/cpu_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "graphics/cpu/cpu_kernels_internal.h"

namespace cpu_kernels {

// The weights of one output row add up to the ratio's numerator, 9 at most, so a column sum stays
// within 9 x 255 = 2295 and fits 16 bits.
void VerticalSumsPlain(const uint8_t* const* rows, const uint16_t* weights, int count, int bytes,
                       uint16_t* column) {
    for (int i = 0; i < bytes; ++i) {
        unsigned sum = 0;
        for (int j = 0; j < count; ++j)
            sum += unsigned(weights[j]) * rows[j][i];
        column[i] = uint16_t(sum);
    }
}

void HorizontalSumsPlain(const uint16_t* column, const HorizontalTaps& taps, int x0, int n,
                         uint16_t* sb, uint16_t* sg, uint16_t* sr) {
    // The four 16-bit channels of a pixel at once, in one 64-bit word (no lane can carry: a
    // sum is at most 81 x 255).
    const int stride = taps.stride;
    for (int x = x0; x < n; ++x) {
        uint64_t acc = 0;
        // Always three taps: PrepareTaps gives an unused one weight 0 and a valid column, so no
        // count is needed here.
        for (int i = 0; i < 3; ++i) {
            uint64_t v;
            std::memcpy(&v, column + size_t(taps.column[i * stride + x]) * 4, sizeof v);
            acc += v * taps.weight[i * stride + x];
        }
        // On a little-endian machine the pixel's first channel, blue, lies in the lowest lane. The
        // fourth channel is summed along with the others and then dropped.
        sb[x] = uint16_t(acc & 0xFFFF);
        sg[x] = uint16_t((acc >> 16) & 0xFFFF);
        sr[x] = uint16_t((acc >> 32) & 0xFFFF);
    }
}

void MatrixRowPlain(const uint16_t* r, const uint16_t* g, const uint16_t* b, int n,
                    const FixedMatrix& m, uint8_t* out) {
    for (int x = 0; x < n; ++x)
        out[x] = FixedToByte(r[x], g[x], b[x], m);
}

void MatrixRows3Plain(const uint16_t* r, const uint16_t* g, const uint16_t* b, int n,
                      const FixedMatrix* m, uint8_t* const* out) {
    for (int k = 0; k < 3; ++k)
        MatrixRowPlain(r, g, b, n, m[k], out[k]);
}

// Averages 2 x 2 blocks over two rows, cutting the fraction off rather than rounding: 10, 10, 10
// and 13 add up to 43 and give 10. Convert420Tail must use the same arithmetic, or the right edge
// would differ from the rest of the row.
void ChromaRowPlain(const uint8_t* a, const uint8_t* b, int samples, uint8_t* out) {
    for (int i = 0; i < samples; ++i)
        out[i] = uint8_t((a[2 * i] + a[2 * i + 1] + b[2 * i] + b[2 * i + 1]) >> 2);
}

// Alpha rises linearly with the distance from the key colour, and the output is tinted and
// premultiplied. With similarity 0.2 and blend 0.1, a distance of 0.25 gives alpha 0.5 before the
// tint. The input's own alpha byte is not read.
void ColorKeyRowPlain(const uint8_t* in, uint8_t* out, int pixels, const ColorKeyParams& p) {
    const float inv255 = 1.0f / 255.0f;
    // Keeps the division below finite: a blend of 0 becomes a practically hard edge at the
    // similarity distance.
    const float blend = std::max(p.blend, 0.00001f);
    for (int x = 0; x < pixels; ++x) {
        const uint8_t* s = in + x * 4;
        const float b = float(s[0]) * inv255, g = float(s[1]) * inv255, r = float(s[2]) * inv255;
        const float dr = r - p.keyR, dg = g - p.keyG, db = b - p.keyB;
        float d2 = dr * dr;
        d2 = d2 + dg * dg;
        d2 = d2 + db * db;
        // Dividing by the square root of 3, the length of the RGB cube's diagonal, makes the
        // distance from black to white 1.
        const float dist = std::sqrt(d2) / 1.7320508f;
        float alpha = (dist - p.similarity) / blend;
        alpha = std::min(std::max(alpha, 0.0f), 1.0f) * p.tint[3];
        // Alpha and the step to 0..255 in one factor, so multiplying a colour by it also
        // premultiplies it.
        const float scale = alpha * 255.0f;
        uint8_t* d = out + x * 4;
        d[0] = RoundToByte(b * p.tint[2] * scale);
        d[1] = RoundToByte(g * p.tint[1] * scale);
        d[2] = RoundToByte(r * p.tint[0] * scale);
        d[3] = RoundToByte(scale);
    }
}

} // namespace cpu_kernels

using namespace cpu_kernels;

namespace {

bool HasAVX2() {
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

bool HasSSE2() {
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("sse2");
#else
    return false;
#endif
}

// Lowers a path one level at a time until the processor supports it, and never raises it. The
// order of the two tests matters: an AVX2 request turned into SSE2 by the first must still pass
// the second.
KernelPath Usable(KernelPath path) {
    if (path == KernelPath::AVX2 && !HasAVX2())
        path = KernelPath::SSE2;
    if (path == KernelPath::SSE2 && !HasSSE2())
        path = KernelPath::Plain;
    return path;
}

// BT.709, limited range, for sums over n² base pixels (the shaders' formula, see the
// conversion shader files): Y = 16 + 219 Y', Cb = 128 + 112 (B - Y') / 0.9278,
// Cr = 128 + 112 (R - Y') / 0.7874, with R, G, B the averages in 0..1.
struct YCCMatrices {
    FixedMatrix y, cb, cr;
};
YCCMatrices MakeMatrices(Downscale f) {
    const double kr = 0.2126, kg = 0.7152, kb = 0.0722;
    // Tap weights add up to num along each axis whatever den is, so a full sum weighs num². At 3/2
    // a white pixel area sums to 9 x 255 = 2295, which this factor brings back to 1.
    const double norm = 1.0 / (255.0 * double(f.num) * double(f.num));
    const double ys = 219.0 * norm, cbs = 112.0 / 0.9278 * norm, crs = 112.0 / 0.7874 * norm;
    const double rows[3][4] = {{ys * kr, ys * kg, ys * kb, 16.0},
                               {-cbs * kr, -cbs * kg, cbs * (1.0 - kb), 128.0},
                               {crs * (1.0 - kr), -crs * kg, -crs * kb, 128.0}};
    // One shift for all three, the largest that keeps every coefficient in 16 signed bits
    // (Y's green one is the largest); 22 at most keeps a whole sum inside 32 bits.
    int shift = 0;
    // Tests the next shift before taking it. At 1/1 the green coefficient is about 0.614: a shift
    // of 15 makes it about 20127, while 16 would pass 32767, so 15 is kept. At 9/4 the limit of 22
    // ends the loop instead.
    while (shift < 22 && ys * kg * double(1 << (shift + 1)) < 32767.0)
        ++shift;
    FixedMatrix out[3];
    for (int k = 0; k < 3; ++k) {
        const double scale = double(1 << shift);
        // The coefficients go in as red, green, blue. Half of the divisor is added to the offset,
        // so that the later right shift rounds to nearest without a separate step.
        out[k] = {int16_t(std::lround(rows[k][0] * scale)),
                  int16_t(std::lround(rows[k][1] * scale)),
                  int16_t(std::lround(rows[k][2] * scale)),
                  int32_t(std::lround(rows[k][3] * scale)) + (int32_t(1) << (shift - 1)), shift};
    }
    return {out[0], out[1], out[2]};
}

// Made once per factor: the video loop converts every frame.
const YCCMatrices& MatricesFor(Downscale f) {
    static const YCCMatrices table[] = {MakeMatrices({1, 1}), MakeMatrices({3, 2}),
                                        MakeMatrices({2, 1}), MakeMatrices({9, 4}),
                                        MakeMatrices({3, 1})};
    // The ratio's two digits form the key, for example 94 for 9/4. The default serves 1/1, and any
    // ratio missing from the cases would get the 1/1 matrices too, so a new ratio in
    // DownscaleFromFactor needs an entry and a case here.
    switch (f.num * 10 + f.den) {
    case 32:
        return table[1];
    case 21:
        return table[2];
    case 94:
        return table[3];
    case 31:
        return table[4];
    default:
        break;
    }
    return table[0];
}

// The base pixels output pixel `i` covers along one axis, with weights in units of
// 1 / den of a base pixel (they add up to num); indices clamped to the edge.
int Taps(Downscale f, int i, int size, int first[3], uint16_t weights[3]) {
    // Works in units of 1 / den of a base pixel. At 3/2, output pixel 0 spans 0..3 and takes base
    // pixels 0 and 1 with weights 2 and 1; output pixel 1 spans 3..6 and takes pixels 1 and 2 with
    // weights 1 and 2. At 9/4, pixel 1 spans 9..18 and takes pixels 2, 3 and 4 with weights 3, 4
    // and 2. None of the five ratios needs more than three taps.
    const int start = i * f.num, end = start + f.num;
    int k = start / f.den, count = 0;
    for (; k * f.den < end && count < 3; ++k) {
        const int w = std::min(end, (k + 1) * f.den) - std::max(start, k * f.den);
        if (w <= 0)
            continue;
        // Past the edge the last pixel is repeated and keeps its weight, so the weights still add
        // up to num and the edge does not darken.
        first[count] = std::min(k, size - 1);
        weights[count] = uint16_t(w);
        ++count;
    }
    return count;
}

void VerticalSums(const uint8_t* const* rows, const uint16_t* weights, int count, int bytes,
                  uint16_t* column, KernelPath path) {
    // The path is taken at its word here, so callers must have passed it through Usable first.
    switch (path) {
    case KernelPath::AVX2:
        VerticalSumsAVX2(rows, weights, count, bytes, column);
        return;
    case KernelPath::SSE2:
        VerticalSumsSSE2(rows, weights, count, bytes, column);
        return;
    case KernelPath::Plain:
        break;
    }
    VerticalSumsPlain(rows, weights, count, bytes, column);
}

void HorizontalSums(const uint16_t* column, const HorizontalTaps& taps, int n, uint16_t* sb,
                    uint16_t* sg, uint16_t* sr, KernelPath path) {
    // The AVX2 kernel loads neighbouring pixels together, so it needs taps that are consecutive
    // columns. Clamped taps at the right edge break that, and the whole row then goes through the
    // plain version, as it does on the SSE2 path.
    if (path == KernelPath::AVX2 && taps.bContiguous)
        HorizontalSumsAVX2(column, taps, n, sb, sg, sr);
    else
        HorizontalSumsPlain(column, taps, 0, n, sb, sg, sr);
}

void MatrixRows3(const uint16_t* r, const uint16_t* g, const uint16_t* b, int n,
                 const FixedMatrix* m, uint8_t* const* out, KernelPath path) {
    switch (path) {
    case KernelPath::AVX2:
        MatrixRows3AVX2(r, g, b, n, m, out);
        return;
    case KernelPath::SSE2:
        // The SSE2 kernel makes one output plane per call, so the sums are read three times.
        for (int k = 0; k < 3; ++k)
            MatrixRowSSE2(r, g, b, n, m[k], out[k]);
        return;
    case KernelPath::Plain:
        break;
    }
    MatrixRows3Plain(r, g, b, n, m, out);
}

void ChromaRow(const uint8_t* a, const uint8_t* b, int samples, uint8_t* out, KernelPath path) {
    // There is no separate AVX2 version: both SIMD paths share the SSE2 one.
    if (path != KernelPath::Plain)
        ChromaRowSSE2(a, b, samples, out);
    else
        ChromaRowPlain(a, b, samples, out);
}

} // namespace

KernelPath BestKernelPath() {
    // Asking for the highest path and letting Usable lower it gives the best one available.
    return Usable(KernelPath::AVX2);
}

bool KernelPathSupported(KernelPath path) {
    // A path is supported exactly when Usable leaves it unchanged.
    return Usable(path) == path;
}

std::string_view KernelPathName(KernelPath path) {
    switch (path) {
    case KernelPath::AVX2:
        return "AVX2";
    case KernelPath::SSE2:
        return "SSE2";
    case KernelPath::Plain:
        break;
    }
    return "plain";
}

void ColorKeyRow(const uint8_t* in, uint8_t* out, int pixels, const ColorKeyParams& params,
                 KernelPath path) {
    // The path is resolved here, so callers may pass one the processor lacks. AVX2 also runs the
    // SSE2 kernel.
    if (Usable(path) != KernelPath::Plain)
        ColorKeyRowSSE2(in, out, pixels, params);
    else
        ColorKeyRowPlain(in, out, pixels, params);
}

bool DownscaleFromFactor(float factor, Downscale& out) {
    static const struct {
        float factor;
        Downscale d;
    } table[] = {{1.0f, {1, 1}}, {1.5f, {3, 2}}, {2.0f, {2, 1}}, {2.25f, {9, 4}}, {3.0f, {3, 1}}};
    // The tolerance absorbs float rounding: 1.5004 still selects 3/2, while 1.33 matches nothing,
    // returns false and leaves `out` untouched.
    for (const auto& e : table)
        if (std::fabs(factor - e.factor) < 0.001f) {
            out = e.d;
            return true;
        }
    return false;
}

ConvertScratch::~ConvertScratch() {
    // The buffers come from std::aligned_alloc, so they must go back through std::free and not
    // delete.
    std::free(column);
    std::free(sums);
    std::free(ycc);
    std::free(tapColumn);
    std::free(tapWeight);
    std::free(tapWeightLanes);
}

void ConvertScratch::PrepareTaps(Downscale f, int baseWidth, int outWidth) {
    // Must come before the cache test: when Reserve replaces the tap tables it sets tapOutWidth to
    // 0, which makes the test fail and the new, still empty tables get filled.
    Reserve(baseWidth, outWidth);
    // The taps depend only on the ratio and the two widths, so they are worked out for the first
    // row and reused for the following ones.
    if (tapFactor.num == f.num && tapFactor.den == f.den && tapBaseWidth == baseWidth &&
        tapOutWidth == outWidth)
        return;
    tapFactor = f;
    tapBaseWidth = baseWidth;
    tapOutWidth = outWidth;
    bTapsContiguous = true;
    for (int x = 0; x < outWidth; ++x) {
        int cols[3] = {0, 0, 0};
        uint16_t w[3] = {0, 0, 0};
        const int count = Taps(f, x, baseWidth, cols, w);
        for (int i = 0; i < 3; ++i) {
            const size_t at = size_t(i) * size_t(tapStride) + size_t(x);
            // An unused tap points at the first column with weight 0: the read stays valid and
            // adds nothing.
            tapColumn[at] = i < count ? cols[i] : cols[0];
            tapWeight[at] = i < count ? w[i] : 0;
            for (int lane = 0; lane < 4; ++lane) {
                // The same weights laid out for SIMD: 16 values per output pixel, four groups of
                // four, each weight repeated for the pixel's four channels. Weights 1 and 2 become
                // 1,1,1,1, 2,2,2,2 and eight zeros. The fourth group is always zero, because a
                // load of four pixels brings in one more than the three taps.
                tapWeightLanes[size_t(x) * 16 + size_t(i) * 4 + size_t(lane)] = tapWeight[at];
                tapWeightLanes[size_t(x) * 16 + 12 + size_t(lane)] = 0;
            }
            // One pixel with a gap or a repeated column, as edge clamping produces, clears the
            // flag for the whole row.
            if (i < count && cols[i] != cols[0] + i)
                bTapsContiguous = false;
        }
        // The load of four pixels from the first tap must stay inside the column buffer,
        // which holds the base width plus 16 pixels of slack.
        if (cols[0] + 4 > baseWidth + 16)
            bTapsContiguous = false;
    }
}

namespace {
// aligned_alloc takes only whole multiples of the alignment.
template <typename T> T* AllocAligned(size_t bytes) {
    // For example, 100 bytes become 128.
    return static_cast<T*>(std::aligned_alloc(64, (bytes + 63) & ~size_t(63)));
}
} // namespace

// Buffers only grow, and their contents are lost when they do. Pointers into the scratch taken
// before a growing call are then dangling, so callers reserve first and take pointers afterwards.
void ConvertScratch::Reserve(int baseWidth, int outWidth) {
    if (baseWidth > baseCapacity) {
        std::free(column);
        // 16 pixels of slack, zeroed, for loads of several pixels from the last columns.
        const size_t used = size_t(baseWidth) * 8, size = (used + 16 * 8 + 63) & ~size_t(63);
        column = static_cast<uint16_t*>(std::aligned_alloc(64, size));
        std::memset(reinterpret_cast<uint8_t*>(column) + used, 0, size - used);
        baseCapacity = baseWidth;
    }
    if (outWidth > outCapacity) {
        std::free(sums);
        std::free(ycc);
        // Rounding the width up to a multiple of 16 (100 becomes 112) starts each plane of `sums`
        // on a 32-byte boundary and each plane of `ycc` on a 16-byte one.
        const size_t padded = (size_t(outWidth) + 15) & ~size_t(15);
        sums = AllocAligned<uint16_t>(padded * 3 * sizeof(uint16_t));
        // Six byte planes: ConvertRowsPacked uses three, ConvertRows420 four.
        ycc = AllocAligned<uint8_t>(padded * 6);
        std::free(tapColumn);
        std::free(tapWeight);
        std::free(tapWeightLanes);
        tapColumn = AllocAligned<int32_t>(padded * 3 * sizeof(int32_t));
        tapWeight = AllocAligned<uint16_t>(padded * 3 * sizeof(uint16_t));
        tapWeightLanes = AllocAligned<uint16_t>(padded * 16 * sizeof(uint16_t));
        // The tap tables keep this stride even when a narrower output is prepared later, so they
        // must be indexed with tapStride and not with the current width.
        tapStride = int(padded);
        outCapacity = outWidth;
        // Marks the cached taps as stale, since the new tables hold nothing yet.
        tapOutWidth = 0;
    }
}

// Converts one output row at full chroma resolution; `y` counts output rows. The output pointers
// may lie in scratch.ycc, provided the caller has already reserved for these widths.
void ConvertRowYCC(const ConvertSource& src, Downscale f, int y, int outWidth, uint8_t* outY,
                   uint8_t* outCb, uint8_t* outCr, ConvertScratch& scratch, KernelPath path) {
    path = Usable(path);
    // Comes before any use of the scratch pointers below, as it may replace the buffers.
    scratch.PrepareTaps(f, src.width, outWidth);
    int rowIndex[3];
    uint16_t wy[3];
    const int rowCount = Taps(f, y, src.height, rowIndex, wy);
    const uint8_t* rows[3];
    for (int j = 0; j < rowCount; ++j)
        rows[j] = src.Row(rowIndex[j]);
    VerticalSums(rows, wy, rowCount, src.width * 4, scratch.column, path);

    const size_t padded = (size_t(outWidth) + 15) & ~size_t(15);
    // The planes lie in the order red, green, blue, while HorizontalSums takes them blue first,
    // like the pixels' bytes.
    uint16_t* sr = scratch.sums;
    uint16_t* sg = sr + padded;
    uint16_t* sb = sg + padded;
    const HorizontalTaps taps{scratch.tapColumn, scratch.tapWeight, scratch.tapWeightLanes,
                              scratch.tapStride, scratch.bTapsContiguous};
    HorizontalSums(scratch.column, taps, outWidth, sb, sg, sr, path);
    const YCCMatrices& m = MatricesFor(f);
    const FixedMatrix matrices[3] = {m.y, m.cb, m.cr};
    uint8_t* const outs[3] = {outY, outCb, outCr};
    MatrixRows3(sr, sg, sb, outWidth, matrices, outs, path);
}

void ConvertRowsPacked(const ConvertSource& src, Downscale f, int outWidth, int y0, int y1,
                       uint8_t* out, int outPitch, ConvertScratch& scratch, KernelPath path) {
    // Reserved before the loop takes pointers into `ycc`: otherwise the Reserve inside
    // ConvertRowYCC could free the planes it is about to write.
    scratch.Reserve(src.width, outWidth);
    for (int y = y0; y < y1; ++y) {
        const size_t padded = (size_t(outWidth) + 15) & ~size_t(15);
        uint8_t* py = scratch.ycc;
        uint8_t* pcb = py + padded;
        uint8_t* pcr = pcb + padded;
        ConvertRowYCC(src, f, y, outWidth, py, pcb, pcr, scratch, path);
        // `out` is the start of output row 0, not of row y0, so separate row ranges of one picture
        // share the same pointer.
        uint8_t* row = out + std::ptrdiff_t(y) * outPitch;
        for (int x = 0; x < outWidth; ++x) {
            // Byte order Cb, Y, Cr, then a constant 255.
            row[x * 4 + 0] = pcb[x];
            row[x * 4 + 1] = py[x];
            row[x * 4 + 2] = pcr[x];
            row[x * 4 + 3] = 255;
        }
    }
}

namespace {

// Columns [x0, outWidth) of output rows y and y + 1 straight from the base pixels, for what
// a SIMD pass leaves over at the right edge.
void Convert420Tail(const ConvertSource& src, Downscale f, int x0, int outWidth, int y,
                    const YUVPlanes& out, const YCCMatrices& m) {
    // Chroma is converted for each of the four pixels and averaged afterwards, in the same order
    // as the row path. `x0` and `y` must be even, so that halving them gives the block's chroma
    // sample.
    uint8_t cb[2][2], cr[2][2];
    for (int x = x0; x + 1 < outWidth; x += 2) {
        for (int k = 0; k < 2; ++k)
            for (int i = 0; i < 2; ++i) {
                int rows[3], cols[3];
                uint16_t wy[3], wx[3];
                const int rowCount = Taps(f, y + k, src.height, rows, wy);
                const int colCount = Taps(f, x + i, src.width, cols, wx);
                uint32_t sum[3] = {0, 0, 0};
                for (int j = 0; j < rowCount; ++j)
                    for (int t = 0; t < colCount; ++t) {
                        const uint8_t* p = src.Row(rows[j]) + cols[t] * 4;
                        for (int c = 0; c < 3; ++c)
                            sum[c] += uint32_t(wy[j]) * wx[t] * p[c];
                    }
                const int32_t b = int32_t(sum[0]), g = int32_t(sum[1]), r = int32_t(sum[2]);
                out.plane[0][std::ptrdiff_t(y + k) * out.stride[0] + x + i] =
                    FixedToByte(r, g, b, m.y);
                cb[k][i] = FixedToByte(r, g, b, m.cb);
                cr[k][i] = FixedToByte(r, g, b, m.cr);
            }
        const std::ptrdiff_t at = std::ptrdiff_t(y / 2) * out.stride[1] + x / 2;
        out.plane[1][at] = uint8_t((cb[0][0] + cb[0][1] + cb[1][0] + cb[1][1]) >> 2);
        out.plane[2][std::ptrdiff_t(y / 2) * out.stride[2] + x / 2] =
            uint8_t((cr[0][0] + cr[0][1] + cr[1][0] + cr[1][1]) >> 2);
    }
}

// The 1.5 downscale on AVX2, fused: both output rows of a pair from their three base rows in
// one pass, no intermediate rows. False where it does not apply.
bool ConvertRows420Fused(const ConvertSource& src, Downscale f, int outWidth, int y0, int y1,
                         const YUVPlanes& out, KernelPath path) {
    if (path != KernelPath::AVX2 || f.num != 3 || f.den != 2)
        return false;
    // Columns in whole SIMD groups whose base pixels all lie inside the row (no clamping).
    const int fused = std::min(outWidth / 16, src.width / 24) * 16;
    if (fused == 0)
        return false;
    const YCCMatrices& m = MatricesFor(f);
    const FixedMatrix matrices[3] = {m.y, m.cb, m.cr};
    for (int y = y0; y + 1 < y1; y += 2) {
        int rows[3];
        uint16_t weights[3];
        // Rows y and y + 1 share their middle base row: output rows 0 and 1 read base rows 0, 1
        // and 1, 2. This holds only when y is even, so y0 must be even. The weights go unused, as
        // they are 2, 1 and then 1, 2 for every such pair.
        Taps(f, y, src.height, rows, weights);
        const int top = rows[0], middle = rows[1];
        Taps(f, y + 1, src.height, rows, weights);
        const int bottom = rows[1];
        auto row = [&](int r) { return src.Row(r); };
        Convert420Rows15AVX2(row(top), row(middle), row(bottom), fused, matrices,
                             out.plane[0] + std::ptrdiff_t(y) * out.stride[0],
                             out.plane[0] + std::ptrdiff_t(y + 1) * out.stride[0],
                             out.plane[1] + std::ptrdiff_t(y / 2) * out.stride[1],
                             out.plane[2] + std::ptrdiff_t(y / 2) * out.stride[2]);
        if (fused < outWidth)
            Convert420Tail(src, f, fused, outWidth, y, out, m);
    }
    return true;
}

} // namespace

void ConvertRows420(const ConvertSource& src, Downscale f, int outWidth, int y0, int y1,
                    const YUVPlanes& out, ConvertScratch& scratch, KernelPath path) {
    path = Usable(path);
    // The fused version needs no scratch, so it is tried before anything is reserved.
    if (ConvertRows420Fused(src, f, outWidth, y0, y1, out, path))
        return;
    // Must precede taking the plane pointers, which stay in use across all the ConvertRowYCC calls
    // below.
    scratch.Reserve(src.width, outWidth);
    const size_t padded = (size_t(outWidth) + 15) & ~size_t(15);
    uint8_t* cb[2] = {scratch.ycc, scratch.ycc + padded};
    uint8_t* cr[2] = {scratch.ycc + 2 * padded, scratch.ycc + 3 * padded};
    // Rows go in pairs because each chroma row covers two luma rows. `y0` must be even, so that y
    // / 2 names the chroma row belonging to the pair.
    for (int y = y0; y + 1 < y1; y += 2) {
        for (int k = 0; k < 2; ++k)
            ConvertRowYCC(src, f, y + k, outWidth,
                          out.plane[0] + std::ptrdiff_t(y + k) * out.stride[0], cb[k], cr[k],
                          scratch, path);
        uint8_t* u = out.plane[1] + std::ptrdiff_t(y / 2) * out.stride[1];
        uint8_t* v = out.plane[2] + std::ptrdiff_t(y / 2) * out.stride[2];
        // Luma went straight to its plane above; only chroma passes through the scratch, where
        // both rows must be complete before they are averaged.
        ChromaRow(cb[0], cb[1], outWidth / 2, u, path);
        ChromaRow(cr[0], cr[1], outWidth / 2, v, path);
    }
}
