// AVX2 path: 32 pixels of a row pair per step, the same arithmetic as the SSE2 path on
// 256-bit registers, with permutes to undo the per-lane packing; the remaining columns go
// through the plain code. Compiled for AVX2 by function attribute only, so the rest of
// the library stays runnable on any x86-64 and the path is chosen at run time.
#include "video/convert/convert_internal.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace convert_internal {

#if defined(__x86_64__) || defined(__i386__)

namespace {

__attribute__((target("avx2"))) inline __m256i Green(__m256i p) {
    return _mm256_srli_epi32(_mm256_slli_epi32(p, 16), 24);
}

__attribute__((target("avx2"))) inline __m256i Luma32(__m256i p0, __m256i p1, __m256i p2,
                                                      __m256i p3) {
    // The packs work per 128-bit lane, so the groups of four pixels come out in the order
    // 0 2 4 6 1 3 5 7; one cross-lane permute of 32-bit words restores it.
    __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(Green(p0), Green(p1)),
                                         _mm256_packs_epi32(Green(p2), Green(p3)));
    return _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

__attribute__((target("avx2"))) inline __m256i ChromaPairs256(__m256i a, __m256i b) {
    const __m256i mask = _mm256_set1_epi32(0x00FF00FF);
    __m256i s = _mm256_add_epi16(_mm256_and_si256(a, mask), _mm256_and_si256(b, mask));
    s = _mm256_add_epi16(s, _mm256_srli_epi64(s, 32));
    s = _mm256_srli_epi16(s, 2);
    // Keep the block sums (the even 32-bit lanes) in pixel order in the low 128 bits.
    return _mm256_permutevar8x32_epi32(s, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
}

} // namespace

__attribute__((target("avx2"))) void ConvertRowsAVX2(const uint8_t* input, int width, int pitch,
                                                     int startY, int endY,
                                                     const Planes420& output) {
    const int simdWidth = width & ~31;
    const __m256i lowWord = _mm256_set1_epi32(0x0000FFFF);
    for (int y = startY; y < endY; y += 2) {
        const uint8_t* row0 = input + static_cast<ptrdiff_t>(y) * pitch;
        const uint8_t* row1 = row0 + pitch;
        uint8_t* y0 = output.plane[0] + static_cast<ptrdiff_t>(y) * output.stride[0];
        uint8_t* y1 = y0 + output.stride[0];
        uint8_t* u = output.plane[1] + static_cast<ptrdiff_t>(y / 2) * output.stride[1];
        uint8_t* v = output.plane[2] + static_cast<ptrdiff_t>(y / 2) * output.stride[2];
        for (int x = 0; x < simdWidth; x += 32) {
            const __m256i* pa = reinterpret_cast<const __m256i*>(row0 + x * 4);
            const __m256i* pb = reinterpret_cast<const __m256i*>(row1 + x * 4);
            __m256i a0 = _mm256_loadu_si256(pa), a1 = _mm256_loadu_si256(pa + 1);
            __m256i a2 = _mm256_loadu_si256(pa + 2), a3 = _mm256_loadu_si256(pa + 3);
            __m256i b0 = _mm256_loadu_si256(pb), b1 = _mm256_loadu_si256(pb + 1);
            __m256i b2 = _mm256_loadu_si256(pb + 2), b3 = _mm256_loadu_si256(pb + 3);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(y0 + x), Luma32(a0, a1, a2, a3));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(y1 + x), Luma32(b0, b1, b2, b3));

            // Each ChromaPairs256 gives four (B, R) block sums in its low 128 bits.
            __m256i c0 =
                _mm256_permute2x128_si256(ChromaPairs256(a0, b0), ChromaPairs256(a1, b1), 0x20);
            __m256i c1 =
                _mm256_permute2x128_si256(ChromaPairs256(a2, b2), ChromaPairs256(a3, b3), 0x20);
            __m256i cb =
                _mm256_packs_epi32(_mm256_and_si256(c0, lowWord), _mm256_and_si256(c1, lowWord));
            __m256i cr = _mm256_packs_epi32(_mm256_srli_epi32(c0, 16), _mm256_srli_epi32(c1, 16));
            // Per lane: cb words then cr words; lane 0 holds blocks 0-3 and 8-11 of Cb.
            __m256i both = _mm256_packus_epi16(cb, cr);
            both = _mm256_permutevar8x32_epi32(both, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(u + x / 2), _mm256_castsi256_si128(both));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(v + x / 2),
                             _mm256_extracti128_si256(both, 1));
        }
        ConvertPairPlain(row0, row1, simdWidth, width, y0, y1, u, v);
    }
}

#else

void ConvertRowsAVX2(const uint8_t* input, int width, int pitch, int startY, int endY,
                     const Planes420& output) {
    ConvertRowsPlain(input, width, pitch, startY, endY, output);
}

#endif

} // namespace convert_internal
