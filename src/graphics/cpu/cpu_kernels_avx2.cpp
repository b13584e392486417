// AVX2 twins of the CPU kernels (compiled with -mavx2 only; chosen at run time).
#include "graphics/cpu/cpu_kernels_internal.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace cpu_kernels {

#if (defined(__x86_64__) || defined(__i386__)) && defined(__AVX2__)

void VerticalSumsAVX2(const uint8_t* const* rows, const uint16_t* weights, int count, int bytes,
                      uint16_t* column) {
    int i = 0;
    for (; i + 16 <= bytes; i += 16) {
        __m256i acc = _mm256_setzero_si256();
        for (int j = 0; j < count; ++j) {
            const __m256i w = _mm256_set1_epi16(short(weights[j]));
            const __m256i v = _mm256_cvtepu8_epi16(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[j] + i)));
            acc = _mm256_add_epi16(acc, _mm256_mullo_epi16(v, w));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(column + i), acc);
    }
    const uint8_t* rest[3];
    for (int j = 0; j < count; ++j)
        rest[j] = rows[j] + i;
    VerticalSumsPlain(rest, weights, count, bytes - i, column + i);
}

void HorizontalSumsAVX2(const uint16_t* column, const HorizontalTaps& taps, int n, uint16_t* sb,
                        uint16_t* sg, uint16_t* sr) {
    // Gathers are slow where the processor's gather mitigation is on (most virtual
    // machines): an x's taps are adjacent columns, so four pixels from the first are one load,
    // weighed lane by lane (the fourth weighs 0) and folded.
    auto one = [&](int x) {
        const __m256i pixels = _mm256_loadu_si256(
            reinterpret_cast<const __m256i*>(column + size_t(taps.column[x]) * 4));
        const __m256i weights =
            _mm256_load_si256(reinterpret_cast<const __m256i*>(taps.weightLanes + size_t(x) * 16));
        const __m256i products = _mm256_mullo_epi16(pixels, weights);
        const __m128i half =
            _mm_add_epi16(_mm256_castsi256_si128(products), _mm256_extracti128_si256(products, 1));
        return _mm_add_epi16(half, _mm_unpackhi_epi64(half, half)); // the sum in the low 64 bits
    };
    // Per 128-bit lane (two pixels of B, G, R, A): B0 B1 G0 G1 R0 R1 A0 A1.
    const __m256i byChannel =
        _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2, 3, 10,
                         11, 4, 5, 12, 13, 6, 7, 14, 15);
    // Then across lanes: B0..B3 G0..G3 R0..R3 A0..A3.
    const __m256i acrossLanes = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int x = 0;
    for (; x + 4 <= n; x += 4) {
        const __m128i lo = _mm_unpacklo_epi64(one(x), one(x + 1));
        const __m128i hi = _mm_unpacklo_epi64(one(x + 2), one(x + 3));
        __m256i acc = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
        acc = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(acc, byChannel), acrossLanes);
        const __m128i bg = _mm256_castsi256_si128(acc), ra = _mm256_extracti128_si256(acc, 1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(sb + x), bg);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(sg + x), _mm_unpackhi_epi64(bg, bg));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(sr + x), ra);
    }
    HorizontalSumsPlain(column, taps, x, n, sb, sg, sr);
}

void MatrixRows3AVX2(const uint16_t* r, const uint16_t* g, const uint16_t* b, int n,
                     const FixedMatrix* m, uint8_t* const* out) {
    // The three components share each load of the sums; see the SSE2 twin for the layout.
    __m256i crg[3], cb0[3], bias[3];
    for (int k = 0; k < 3; ++k) {
        crg[k] = _mm256_set1_epi32(int32_t(uint16_t(m[k].cr)) | (int32_t(m[k].cg) << 16));
        cb0[k] = _mm256_set1_epi32(int32_t(uint16_t(m[k].cb)));
        bias[k] = _mm256_set1_epi32(m[k].bias);
    }
    const __m128i shift = _mm_cvtsi32_si128(m[0].shift);
    const __m256i zero = _mm256_setzero_si256();
    int x = 0;
    for (; x + 16 <= n; x += 16) {
        const __m256i vr = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + x));
        const __m256i vg = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g + x));
        const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + x));
        const __m256i rgLo = _mm256_unpacklo_epi16(vr, vg), rgHi = _mm256_unpackhi_epi16(vr, vg);
        const __m256i bLo = _mm256_unpacklo_epi16(vb, zero), bHi = _mm256_unpackhi_epi16(vb, zero);
        for (int k = 0; k < 3; ++k) {
            // Unpacking works per 128-bit lane: lo holds pixels 0-3 and 8-11, hi 4-7 and
            // 12-15, which the pack puts back in order within each lane.
            __m256i lo =
                _mm256_add_epi32(_mm256_madd_epi16(rgLo, crg[k]), _mm256_madd_epi16(bLo, cb0[k]));
            __m256i hi =
                _mm256_add_epi32(_mm256_madd_epi16(rgHi, crg[k]), _mm256_madd_epi16(bHi, cb0[k]));
            lo = _mm256_sra_epi32(_mm256_add_epi32(lo, bias[k]), shift);
            hi = _mm256_sra_epi32(_mm256_add_epi32(hi, bias[k]), shift);
            const __m256i words = _mm256_packs_epi32(lo, hi);
            const __m128i bytes =
                _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out[k] + x), bytes);
        }
    }
    for (int k = 0; k < 3; ++k)
        MatrixRowPlain(r + x, g + x, b + x, n - x, m[k], out[k] + x);
}

namespace {

// Four output pixels of the 1.5 downscale along one base row (2 p0 + p1, p1 + 2 p2 of two
// groups of three base pixels), B G R in 16 bits and alpha 0, a pixel per 64-bit lane, from
// the 24 bytes at `p`. Each 128-bit lane holds one group: the low lane loads from the group
// (its pixels 0-2 of four), the high lane from a pixel before its group (pixels 1-3), so no
// load reaches past the 24 base pixels of the step. Byte pairs are gathered in the lane and
// weighted by one multiply-add, which keeps the shuffle port to one operation per register.
inline __m256i Horizontal15(const uint8_t* p, __m256i pairs, __m256i weights) {
    const __m256i pixels = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)), 1);
    return _mm256_maddubs_epi16(_mm256_shuffle_epi8(pixels, pairs), weights);
}

// The gather of Horizontal15: for each output pixel the B, G and R bytes of its two base
// pixels, then two zero bytes for alpha; pixel offsets (0, 1, 2) in the low lane, (1, 2, 3)
// in the high one.
inline __m256i Horizontal15Pairs() {
    auto lane = [](int first) {
        alignas(16) int8_t idx[16];
        for (int o = 0; o < 2; ++o) {
            const int a = first + o, b = first + o + 1; // the output pixel's two base pixels
            for (int c = 0; c < 3; ++c) {
                idx[o * 8 + c * 2] = int8_t(a * 4 + c);
                idx[o * 8 + c * 2 + 1] = int8_t(b * 4 + c);
            }
            idx[o * 8 + 6] = idx[o * 8 + 7] = int8_t(-128);
        }
        return _mm_load_si128(reinterpret_cast<const __m128i*>(idx));
    };
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lane(0)), lane(1), 1);
}

// One component of eight pixels (two registers of four, B G R A sums) in 32 bits, lanes in the
// order 0 1 4 5 | 2 3 6 7 (the horizontal add works per 128-bit lane).
inline __m256i Component8(__m256i q0, __m256i q1, __m256i coefficients, __m256i bias,
                          __m128i shift) {
    const __m256i sums =
        _mm256_hadd_epi32(_mm256_madd_epi16(q0, coefficients), _mm256_madd_epi16(q1, coefficients));
    return _mm256_sra_epi32(_mm256_add_epi32(sums, bias), shift);
}

} // namespace

void Convert420Rows15AVX2(const uint8_t* a, const uint8_t* b, const uint8_t* c, int outPixels,
                          const FixedMatrix* m, uint8_t* y0, uint8_t* y1, uint8_t* u, uint8_t* v) {
    // Per pixel B G R A: blue and green, then red and the unused alpha, each pair summed by
    // one multiply-add.
    __m256i coefficients[3], bias[3];
    for (int k = 0; k < 3; ++k) {
        coefficients[k] =
            _mm256_set1_epi64x(int64_t(uint16_t(m[k].cb)) | (int64_t(uint16_t(m[k].cg)) << 16) |
                               (int64_t(uint16_t(m[k].cr)) << 32));
        bias[k] = _mm256_set1_epi32(m[k].bias);
    }
    const __m128i shift = _mm_cvtsi32_si128(m[0].shift);
    const __m256i zero = _mm256_setzero_si256(), top = _mm256_set1_epi16(255);
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i pairs = Horizontal15Pairs();
    // 2 p0 + p1 and p1 + 2 p2, per channel; alpha's pair is zero either way.
    const __m256i weights = _mm256_setr_epi8(2, 1, 2, 1, 2, 1, 0, 0, 1, 2, 1, 2, 1, 2, 0, 0, 2, 1,
                                             2, 1, 2, 1, 0, 0, 1, 2, 1, 2, 1, 2, 0, 0);
    for (int x = 0; x < outPixels; x += 16) {
        const int base = x * 3 / 2 * 4;
        // Sixteen output pixels of each row: q[row][0..3], four pixels each, in order.
        __m256i q[2][4];
        for (int k = 0; k < 4; ++k) {
            const int at = base + k * 24;
            const __m256i ha = Horizontal15(a + at, pairs, weights);
            const __m256i hb = Horizontal15(b + at, pairs, weights);
            const __m256i hc = Horizontal15(c + at, pairs, weights);
            q[0][k] = _mm256_add_epi16(_mm256_slli_epi16(ha, 1), hb);
            q[1][k] = _mm256_add_epi16(hb, _mm256_slli_epi16(hc, 1));
        }
        // Words in the order 0 1 4 5 8 9 12 13 | 2 3 6 7 10 11 14 15.
        auto words = [&](int row, int k) {
            return _mm256_packs_epi32(
                Component8(q[row][0], q[row][1], coefficients[k], bias[k], shift),
                Component8(q[row][2], q[row][3], coefficients[k], bias[k], shift));
        };
        uint8_t* const luma[2] = {y0 + x, y1 + x};
        for (int row = 0; row < 2; ++row) {
            const __m256i bytes = _mm256_packus_epi16(words(row, 0), zero);
            // Pairs of bytes from each lane, alternately: back in order.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(luma[row]),
                             _mm_unpacklo_epi16(_mm256_castsi256_si128(bytes),
                                                _mm256_extracti128_si256(bytes, 1)));
        }
        uint8_t* const chroma[2] = {u + x / 2, v + x / 2};
        for (int k = 1; k < 3; ++k) {
            // Each pixel's byte (clamped as a byte is), then the 2 x 2 block's truncated mean;
            // a block's two pixels of a row are neighbours in the word order above.
            const __m256i upper = _mm256_min_epi16(_mm256_max_epi16(words(0, k), zero), top);
            const __m256i lower = _mm256_min_epi16(_mm256_max_epi16(words(1, k), zero), top);
            const __m256i blocks =
                _mm256_srli_epi32(_mm256_madd_epi16(_mm256_add_epi16(upper, lower), ones), 2);
            // Blocks 0 2 4 6 | 1 3 5 7.
            const __m128i even = _mm256_castsi256_si128(blocks);
            const __m128i odd = _mm256_extracti128_si256(blocks, 1);
            const __m128i ordered =
                _mm_packs_epi32(_mm_unpacklo_epi32(even, odd), _mm_unpackhi_epi32(even, odd));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(chroma[k - 1]),
                             _mm_packus_epi16(ordered, ordered));
        }
    }
}

#else

void MatrixRows3AVX2(const uint16_t* r, const uint16_t* g, const uint16_t* b, int n,
                     const FixedMatrix* m, uint8_t* const* out) {
    for (int k = 0; k < 3; ++k)
        MatrixRowSSE2(r, g, b, n, m[k], out[k]);
}
void HorizontalSumsAVX2(const uint16_t* column, const HorizontalTaps& taps, int n, uint16_t* sb,
                        uint16_t* sg, uint16_t* sr) {
    HorizontalSumsPlain(column, taps, 0, n, sb, sg, sr);
}
void VerticalSumsAVX2(const uint8_t* const* rows, const uint16_t* weights, int count, int bytes,
                      uint16_t* column) {
    VerticalSumsSSE2(rows, weights, count, bytes, column);
}
void Convert420Rows15AVX2(const uint8_t*, const uint8_t*, const uint8_t*, int, const FixedMatrix*,
                          uint8_t*, uint8_t*, uint8_t*, uint8_t*) {}

#endif

} // namespace cpu_kernels
