// SSE2 twins of the CPU kernels: the same arithmetic as the plain code, four floats, eight
// sums or sixteen bytes at a time, the leftover pixels through the plain formula.
#include <algorithm>

#include "graphics/cpu/cpu_kernels_internal.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace cpu_kernels {

#if defined(__x86_64__) || defined(__i386__)

// Adds up to three weighted rows into 16-bit columns, column[i] being the sum of rows[j][i] x
// weights[j]: with weights 2 and 1, bytes 100 and 40 give 240. Products and sums wrap at 16 bits,
// so the weights may total at most 257 (257 x 255 = 65535).
void VerticalSumsSSE2(const uint8_t* const* rows, const uint16_t* weights, int count, int bytes,
                      uint16_t* column) {
    const __m128i zero = _mm_setzero_si128();
    int i = 0;
    // The test on i + 16 keeps the loads inside the rows: for 35 bytes the loop runs twice and
    // leaves 3 to the plain kernel.
    for (; i + 16 <= bytes; i += 16) {
        __m128i lo = zero, hi = zero;
        for (int j = 0; j < count; ++j) {
            const __m128i w = _mm_set1_epi16(short(weights[j]));
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[j] + i));
            lo = _mm_add_epi16(lo, _mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), w));
            hi = _mm_add_epi16(hi, _mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), w));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(column + i), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(column + i + 8), hi);
    }
    // The plain kernel counts from its own zero, so the row pointers move on by i along with
    // column. The array's three places limit count to three rows.
    const uint8_t* rest[3];
    for (int j = 0; j < count; ++j)
        rest[j] = rows[j] + i;
    VerticalSumsPlain(rest, weights, count, bytes - i, column + i);
}

// Works out (cr x r + cg x g + cb x b + bias) >> shift and clamps it to a byte. cr passes through
// uint16_t before it is joined with cg: sign-extended, a negative cr would fill the upper half
// where cg belongs.
void MatrixRowSSE2(const uint16_t* r, const uint16_t* g, const uint16_t* b, int n,
                   const FixedMatrix& m, uint8_t* out) {
    // Red and green side by side, then blue beside zero: one multiply-add each gives two
    // 32-bit halves of the sum. Sums stay below 2^15, so the signed multiply takes them.
    const __m128i crg = _mm_set1_epi32(int32_t(uint16_t(m.cr)) | (int32_t(m.cg) << 16));
    const __m128i cb0 = _mm_set1_epi32(int32_t(uint16_t(m.cb)));
    const __m128i bias = _mm_set1_epi32(m.bias), zero = _mm_setzero_si128();
    const __m128i shift = _mm_cvtsi32_si128(m.shift);
    auto eight = [&](int o) {
        const __m128i vr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + o));
        const __m128i vg = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + o));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + o));
        __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(vr, vg), crg),
                                   _mm_madd_epi16(_mm_unpacklo_epi16(vb, zero), cb0));
        __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(vr, vg), crg),
                                   _mm_madd_epi16(_mm_unpackhi_epi16(vb, zero), cb0));
        // The shift is arithmetic, so a negative sum stays negative and the unsigned pack at the
        // store clamps it to 0. A logical shift would turn it into a large positive number.
        lo = _mm_sra_epi32(_mm_add_epi32(lo, bias), shift);
        hi = _mm_sra_epi32(_mm_add_epi32(hi, bias), shift);
        return _mm_packs_epi32(lo, hi);
    };
    int x = 0;
    for (; x + 16 <= n; x += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                         _mm_packus_epi16(eight(x), eight(x + 8)));
    MatrixRowPlain(r + x, g + x, b + x, n - x, m, out + x);
}

// Each output byte is the mean of four, two neighbours from row a and two from row b, rounded
// down: 10, 11, 12 and 14 add to 47 and give 11. Both rows must hold 2 x samples bytes.
void ChromaRowSSE2(const uint8_t* a, const uint8_t* b, int samples, uint8_t* out) {
    // Bytes widened to 16 bits, the rows added, then each pair added by a multiply-add with
    // ones: at most 4 x 255, so nothing saturates on the way back to bytes.
    const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi16(1);
    auto eight = [&](const uint8_t* pa, const uint8_t* pb) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pa));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb));
        const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero));
        const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero));
        const __m128i sums = _mm_packs_epi32(_mm_madd_epi16(lo, ones), _mm_madd_epi16(hi, ones));
        return _mm_srli_epi16(sums, 2);
    };
    int i = 0;
    for (; i + 16 <= samples; i += 16) {
        const __m128i first = eight(a + 2 * i, b + 2 * i);
        const __m128i second = eight(a + 2 * i + 16, b + 2 * i + 16);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(first, second));
    }
    ChromaRowPlain(a + 2 * i, b + 2 * i, samples - i, out + i);
}

// Alpha is the pixel's distance from the key colour, less the similarity, over the blend width: a
// distance of 0.45 with similarity 0.4 and blend 0.1 gives 0.5. Colour is written multiplied by
// that alpha, and the input's own alpha is not read. Four pixels are loaded before they are
// stored, so in and out may be the same row, as DrawTextured has it.
void ColorKeyRowSSE2(const uint8_t* in, uint8_t* out, int pixels, const ColorKeyParams& p) {
    const __m128 inv255 = _mm_set1_ps(1.0f / 255.0f), f255 = _mm_set1_ps(255.0f);
    const __m128 keyR = _mm_set1_ps(p.keyR), keyG = _mm_set1_ps(p.keyG), keyB = _mm_set1_ps(p.keyB);
    const __m128 sim = _mm_set1_ps(p.similarity);
    // The floor keeps a blend of 0 from dividing by zero; the edge then becomes practically a hard
    // step.
    const __m128 blend = _mm_set1_ps(std::max(p.blend, 0.00001f));
    // Black to white is the longest way through the colour cube, the root of 3, so the division
    // brings distances between its colours to 0..1.
    const __m128 root3 = _mm_set1_ps(1.7320508f);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f);
    const __m128 tr = _mm_set1_ps(p.tint[0]), tg = _mm_set1_ps(p.tint[1]),
                 tb = _mm_set1_ps(p.tint[2]), ta = _mm_set1_ps(p.tint[3]);
    const __m128i byteMask = _mm_set1_epi32(0xFF);
    auto round = [&](__m128 v) {
        v = _mm_min_ps(_mm_max_ps(_mm_add_ps(v, half), zero), f255);
        return _mm_cvttps_epi32(v);
    };
    int x = 0;
    for (; x + 4 <= pixels; x += 4) {
        const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x * 4));
        const __m128 b = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(px, byteMask)), inv255);
        const __m128 g =
            _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(px, 8), byteMask)), inv255);
        const __m128 r =
            _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(px, 16), byteMask)), inv255);
        const __m128 dr = _mm_sub_ps(r, keyR), dg = _mm_sub_ps(g, keyG), db = _mm_sub_ps(b, keyB);
        __m128 d2 = _mm_mul_ps(dr, dr);
        d2 = _mm_add_ps(d2, _mm_mul_ps(dg, dg));
        d2 = _mm_add_ps(d2, _mm_mul_ps(db, db));
        const __m128 dist = _mm_div_ps(_mm_sqrt_ps(d2), root3);
        __m128 alpha = _mm_div_ps(_mm_sub_ps(dist, sim), blend);
        // The tint's alpha multiplies after the clamp, so it scales the finished key instead of
        // moving its edge.
        alpha = _mm_mul_ps(_mm_min_ps(_mm_max_ps(alpha, zero), one), ta);
        const __m128 scale = _mm_mul_ps(alpha, f255);
        const __m128i ob = round(_mm_mul_ps(_mm_mul_ps(b, tb), scale));
        const __m128i og = round(_mm_mul_ps(_mm_mul_ps(g, tg), scale));
        const __m128i orr = round(_mm_mul_ps(_mm_mul_ps(r, tr), scale));
        const __m128i oa = round(scale);
        const __m128i packed =
            _mm_or_si128(_mm_or_si128(ob, _mm_slli_epi32(og, 8)),
                         _mm_or_si128(_mm_slli_epi32(orr, 16), _mm_slli_epi32(oa, 24)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4), packed);
    }
    ColorKeyRowPlain(in + x * 4, out + x * 4, pixels - x, p);
}

#else

// Other processors get the same four names, passing the whole row to the plain kernel, so callers
// need no test of their own.
void VerticalSumsSSE2(const uint8_t* const* rows, const uint16_t* weights, int count, int bytes,
                      uint16_t* column) {
    VerticalSumsPlain(rows, weights, count, bytes, column);
}
void MatrixRowSSE2(const uint16_t* r, const uint16_t* g, const uint16_t* b, int n,
                   const FixedMatrix& m, uint8_t* out) {
    MatrixRowPlain(r, g, b, n, m, out);
}
void ChromaRowSSE2(const uint8_t* a, const uint8_t* b, int samples, uint8_t* out) {
    ChromaRowPlain(a, b, samples, out);
}
void ColorKeyRowSSE2(const uint8_t* in, uint8_t* out, int pixels, const ColorKeyParams& p) {
    ColorKeyRowPlain(in, out, pixels, p);
}

#endif

} // namespace cpu_kernels
