// SSE2 path: 16 pixels of a row pair per step, the remaining columns through the plain
// code, so every width gives the plain bytes.
#include "video/convert/convert_internal.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace convert_internal {

#if defined(__x86_64__) || defined(__i386__)

namespace {

// The green bytes of 16 pixels (four vectors of four BGRA pixels) as 16 bytes.
inline __m128i Luma16(__m128i p0, __m128i p1, __m128i p2, __m128i p3) {
    auto g = [](__m128i p) { return _mm_srli_epi32(_mm_slli_epi32(p, 16), 24); };
    return _mm_packus_epi16(_mm_packs_epi32(g(p0), g(p1)), _mm_packs_epi32(g(p2), g(p3)));
}

// Sums blue and red of the 2x2 blocks of four pixels of two rows: the result holds, in
// 16-bit lanes, (B, R) of block 0 then of block 1 in its low 64 bits (shifted by 2).
inline __m128i ChromaPairs(__m128i a, __m128i b) {
    const __m128i mask = _mm_set1_epi32(0x00FF00FF);
    __m128i s = _mm_add_epi16(_mm_and_si128(a, mask), _mm_and_si128(b, mask));
    s = _mm_add_epi16(s, _mm_srli_epi64(s, 32));
    s = _mm_srli_epi16(s, 2);
    return _mm_shuffle_epi32(s, _MM_SHUFFLE(3, 1, 2, 0));
}

} // namespace

void ConvertRowsSSE2(const uint8_t* input, int width, int pitch, int startY, int endY,
                     const Planes420& output) {
    const int simdWidth = width & ~15;
    const __m128i lowWord = _mm_set1_epi32(0x0000FFFF);
    for (int y = startY; y < endY; y += 2) {
        const uint8_t* row0 = input + static_cast<ptrdiff_t>(y) * pitch;
        const uint8_t* row1 = row0 + pitch;
        uint8_t* y0 = output.plane[0] + static_cast<ptrdiff_t>(y) * output.stride[0];
        uint8_t* y1 = y0 + output.stride[0];
        uint8_t* u = output.plane[1] + static_cast<ptrdiff_t>(y / 2) * output.stride[1];
        uint8_t* v = output.plane[2] + static_cast<ptrdiff_t>(y / 2) * output.stride[2];
        for (int x = 0; x < simdWidth; x += 16) {
            const __m128i* pa = reinterpret_cast<const __m128i*>(row0 + x * 4);
            const __m128i* pb = reinterpret_cast<const __m128i*>(row1 + x * 4);
            __m128i a0 = _mm_loadu_si128(pa), a1 = _mm_loadu_si128(pa + 1);
            __m128i a2 = _mm_loadu_si128(pa + 2), a3 = _mm_loadu_si128(pa + 3);
            __m128i b0 = _mm_loadu_si128(pb), b1 = _mm_loadu_si128(pb + 1);
            __m128i b2 = _mm_loadu_si128(pb + 2), b3 = _mm_loadu_si128(pb + 3);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(y0 + x), Luma16(a0, a1, a2, a3));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(y1 + x), Luma16(b0, b1, b2, b3));

            // Eight (B, R) block sums in 32-bit lanes, then split into Cb and Cr bytes.
            __m128i c0 = _mm_unpacklo_epi64(ChromaPairs(a0, b0), ChromaPairs(a1, b1));
            __m128i c1 = _mm_unpacklo_epi64(ChromaPairs(a2, b2), ChromaPairs(a3, b3));
            __m128i cb = _mm_packs_epi32(_mm_and_si128(c0, lowWord), _mm_and_si128(c1, lowWord));
            __m128i cr = _mm_packs_epi32(_mm_srli_epi32(c0, 16), _mm_srli_epi32(c1, 16));
            __m128i both = _mm_packus_epi16(cb, cr);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(u + x / 2), both);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(v + x / 2), _mm_srli_si128(both, 8));
        }
        ConvertPairPlain(row0, row1, simdWidth, width, y0, y1, u, v);
    }
}

#else

void ConvertRowsSSE2(const uint8_t* input, int width, int pitch, int startY, int endY,
                     const Planes420& output) {
    ConvertRowsPlain(input, width, pitch, startY, endY, output);
}

#endif

} // namespace convert_internal
