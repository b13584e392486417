// SSE2 twins of the CPU kernels: the same arithmetic as the plain code, four floats or
// sixteen bytes at a time, the leftover pixels through the plain formula.
#include <algorithm>

#include "graphics/cpu/cpu_kernels_internal.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace cpu_kernels {

#if defined(__x86_64__) || defined(__i386__)

void VerticalSumsSSE2(const uint8_t* const* rows, const uint16_t* weights, int count, int bytes,
                      uint16_t* column) {
    const __m128i zero = _mm_setzero_si128();
    int i = 0;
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
    const uint8_t* rest[3];
    for (int j = 0; j < count; ++j)
        rest[j] = rows[j] + i;
    VerticalSumsPlain(rest, weights, count, bytes - i, column + i);
}

void MatrixRowSSE2(const float* r, const float* g, const float* b, int n, const Matrix3& m,
                   uint8_t* out) {
    const __m128 cr = _mm_set1_ps(m.cr), cg = _mm_set1_ps(m.cg), cb = _mm_set1_ps(m.cb);
    const __m128 offset = _mm_set1_ps(m.offset), half = _mm_set1_ps(0.5f);
    const __m128 lo = _mm_setzero_ps(), top = _mm_set1_ps(255.0f);
    int x = 0;
    for (; x + 16 <= n; x += 16) {
        __m128i v[4];
        for (int k = 0; k < 4; ++k) {
            const int o = x + k * 4;
            __m128 t = _mm_mul_ps(cr, _mm_loadu_ps(r + o));
            t = _mm_add_ps(t, _mm_mul_ps(cg, _mm_loadu_ps(g + o)));
            t = _mm_add_ps(t, _mm_mul_ps(cb, _mm_loadu_ps(b + o)));
            t = _mm_add_ps(_mm_add_ps(t, offset), half);
            t = _mm_min_ps(_mm_max_ps(t, lo), top);
            v[k] = _mm_cvttps_epi32(t);
        }
        const __m128i w0 = _mm_packs_epi32(v[0], v[1]), w1 = _mm_packs_epi32(v[2], v[3]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(w0, w1));
    }
    MatrixRowPlain(r + x, g + x, b + x, n - x, m, out + x);
}

void ColorKeyRowSSE2(const uint8_t* in, uint8_t* out, int pixels, const ColorKeyParams& p) {
    const __m128 inv255 = _mm_set1_ps(1.0f / 255.0f), f255 = _mm_set1_ps(255.0f);
    const __m128 keyR = _mm_set1_ps(p.keyR), keyG = _mm_set1_ps(p.keyG), keyB = _mm_set1_ps(p.keyB);
    const __m128 sim = _mm_set1_ps(p.similarity);
    const __m128 blend = _mm_set1_ps(std::max(p.blend, 0.00001f));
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

void VerticalSumsSSE2(const uint8_t* const* rows, const uint16_t* weights, int count, int bytes,
                      uint16_t* column) {
    VerticalSumsPlain(rows, weights, count, bytes, column);
}
void MatrixRowSSE2(const float* r, const float* g, const float* b, int n, const Matrix3& m,
                   uint8_t* out) {
    MatrixRowPlain(r, g, b, n, m, out);
}
void ColorKeyRowSSE2(const uint8_t* in, uint8_t* out, int pixels, const ColorKeyParams& p) {
    ColorKeyRowPlain(in, out, pixels, p);
}

#endif

} // namespace cpu_kernels
