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

void HorizontalSumsAVX2(const uint16_t* column, const HorizontalTaps& taps, int n, float* sb,
                        float* sg, float* sr) {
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
        const __m256 bg = _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(acc)));
        const __m256 ra =
            _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(acc, 1)));
        _mm_storeu_ps(sb + x, _mm256_castps256_ps128(bg));
        _mm_storeu_ps(sg + x, _mm256_extractf128_ps(bg, 1));
        _mm_storeu_ps(sr + x, _mm256_castps256_ps128(ra));
    }
    HorizontalSumsPlain(column, taps, x, n, sb, sg, sr);
}

void MatrixRowAVX2(const float* r, const float* g, const float* b, int n, const Matrix3& m,
                   uint8_t* out) {
    const __m256 cr = _mm256_set1_ps(m.cr), cg = _mm256_set1_ps(m.cg), cb = _mm256_set1_ps(m.cb);
    const __m256 offset = _mm256_set1_ps(m.offset), half = _mm256_set1_ps(0.5f);
    const __m256 lo = _mm256_setzero_ps(), top = _mm256_set1_ps(255.0f);
    int x = 0;
    for (; x + 16 <= n; x += 16) {
        __m256i v[2];
        for (int k = 0; k < 2; ++k) {
            const int o = x + k * 8;
            __m256 t = _mm256_mul_ps(cr, _mm256_loadu_ps(r + o));
            t = _mm256_add_ps(t, _mm256_mul_ps(cg, _mm256_loadu_ps(g + o)));
            t = _mm256_add_ps(t, _mm256_mul_ps(cb, _mm256_loadu_ps(b + o)));
            t = _mm256_add_ps(_mm256_add_ps(t, offset), half);
            t = _mm256_min_ps(_mm256_max_ps(t, lo), top);
            v[k] = _mm256_cvttps_epi32(t);
        }
        // Packing works per 128-bit lane; put the 16 bytes back in order.
        const __m256i w = _mm256_permute4x64_epi64(_mm256_packs_epi32(v[0], v[1]), 0xD8);
        const __m128i bytes =
            _mm_packus_epi16(_mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), bytes);
    }
    MatrixRowPlain(r + x, g + x, b + x, n - x, m, out + x);
}

#else

void HorizontalSumsAVX2(const uint16_t* column, const HorizontalTaps& taps, int n, float* sb,
                        float* sg, float* sr) {
    HorizontalSumsPlain(column, taps, 0, n, sb, sg, sr);
}
void VerticalSumsAVX2(const uint8_t* const* rows, const uint16_t* weights, int count, int bytes,
                      uint16_t* column) {
    VerticalSumsSSE2(rows, weights, count, bytes, column);
}
void MatrixRowAVX2(const float* r, const float* g, const float* b, int n, const Matrix3& m,
                   uint8_t* out) {
    MatrixRowSSE2(r, g, b, n, m, out);
}

#endif

} // namespace cpu_kernels
