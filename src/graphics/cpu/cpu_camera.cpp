#include "graphics/cpu/cpu_camera.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "graphics/cpu/cpu_kernels_internal.h"

namespace {

float Saturate(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}

uint8_t ToByte(float v) {
    return uint8_t(Saturate(v) * 255.0f + 0.5f);
}

// The chroma of the key colour, worked out once per draw.
struct KeyChroma {
    float cb = 0, cr = 0, length = 0;
};

KeyChroma KeyOf(const CameraConvertParams& p) {
    KeyChroma k;
    k.cb = -0.168736f * p.keyR - 0.331264f * p.keyG + 0.5f * p.keyB;
    k.cr = 0.5f * p.keyR - 0.418688f * p.keyG - 0.081312f * p.keyB;
    k.length = std::sqrt(k.cb * k.cb + k.cr * k.cr);
    return k;
}

// y, cb, cr as sampled (0..1) to one straight BGRA pixel, as the shaders' Normalized and
// KeyedRGBA do it.
void ToPixel(float y, float cb, float cr, const CameraConvertParams& p, const KeyChroma& key,
             uint8_t* out) {
    cb -= 0.5019608f;
    cr -= 0.5019608f;
    if (!p.bFullRange) {
        y = (y - 0.0627451f) * 1.1643836f;
        cb *= 1.1383929f;
        cr *= 1.1383929f;
    }
    float alpha = 1.0f;
    if (p.bColorKey) {
        const float dcb = cb - key.cb, dcr = cr - key.cr;
        const float dist = std::sqrt(dcb * dcb + dcr * dcr) / 0.7071068f;
        alpha = Saturate((dist - p.similarity) / std::max(p.blend, 0.00001f));
        if (key.length > 0.001f) {
            const float dirCb = key.cb / key.length, dirCr = key.cr / key.length;
            const float along = std::max(0.0f, cb * dirCb + cr * dirCr) * p.spill * (1.0f - alpha);
            cb -= dirCb * along;
            cr -= dirCr * along;
        }
    }
    out[0] = ToByte(y + 1.772f * cb);
    out[1] = ToByte(y - 0.344136f * cb - 0.714136f * cr);
    out[2] = ToByte(y + 1.402f * cr);
    out[3] = ToByte(alpha);
}

uint8_t Premultiply(uint8_t c, uint8_t a) {
    const uint32_t t = uint32_t(c) * a + 128;
    return uint8_t((t + (t >> 8)) >> 8);
}

// A linear fetch at `s` (texel units, centres at k + 0.5) along `size` texels, clamped to
// the edge as the shaders' sampler is: the two texels and the second one's weight.
struct Lerp {
    int i0, i1;
    float w;
};

Lerp LinearAt(double s, int size) {
    const double f = s - 0.5;
    const double fl = std::floor(f);
    const int i = int(std::clamp(fl, -1.0, double(size)));
    return {std::clamp(i, 0, size - 1), std::clamp(i + 1, 0, size - 1), float(f - fl)};
}

// Point sampling takes the picture's pixel under the coordinate, sampled at its centre.
double Snap(double coord, int pixels, bool bPoint) {
    if (!bPoint)
        return coord;
    const double p = std::clamp(std::floor(coord * pixels), 0.0, double(pixels - 1));
    return (p + 0.5) / pixels;
}

// Source row `y` of a plane's texels [lo, hi) (`channels` bytes each) blended with the next
// by the vertical fetch at row coordinate t, as floats. Plain loops the compiler vectorises;
// built a second time for AVX2, which gives the same floats (no operation is fused).
[[gnu::always_inline]] inline void FilterRowBody(const CameraPlane& plane, double t, int lo, int hi,
                                                 int channels, float* __restrict out) {
    const Lerp v = LinearAt(t, plane.height);
    const uint8_t* __restrict a =
        plane.pixels + size_t(v.i0) * size_t(plane.pitch) + size_t(lo) * size_t(channels);
    const uint8_t* __restrict b =
        plane.pixels + size_t(v.i1) * size_t(plane.pitch) + size_t(lo) * size_t(channels);
    const int n = (hi - lo) * channels;
    if (v.w == 0.0f || v.i0 == v.i1) {
        for (int i = 0; i < n; ++i)
            out[i] = float(a[i]);
        return;
    }
    const float w = v.w;
    for (int i = 0; i < n; ++i)
        out[i] = float(a[i]) + (float(b[i]) - float(a[i])) * w;
}

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2")]] void FilterRowAVX2(const CameraPlane& plane, double t, int lo, int hi,
                                           int channels, float* out) {
    FilterRowBody(plane, t, lo, hi, channels, out);
}
#endif

void FilterRow(const CameraPlane& plane, double t, int lo, int hi, int channels, float* out,
               KernelPath path) {
#if defined(__x86_64__) || defined(__i386__)
    if (path == KernelPath::AVX2) {
        FilterRowAVX2(plane, t, lo, hi, channels, out);
        return;
    }
#endif
    (void)path;
    FilterRowBody(plane, t, lo, hi, channels, out);
}

// One channel as the conversion kernels' matrix rows give it (cpu_kernels_internal.h):
// the same operations in the same order, rounded and clamped alike.
[[gnu::always_inline]] inline uint32_t Channel(float y, float cb, float cr,
                                               const cpu_kernels::Matrix3& m) {
    float t = m.cr * y;
    t = t + m.cg * cb;
    t = t + m.cb * cr;
    float v = t + m.offset + 0.5f;
    v = v > 0.0f ? v : 0.0f;
    v = v < 255.0f ? v : 255.0f;
    return uint32_t(int(v));
}

// A row of Y, Cb, Cr to opaque BGRA in one pass.
[[gnu::always_inline]] inline void
PackRowBody(const float* __restrict y, const float* __restrict cb, const float* __restrict cr,
            int n, const cpu_kernels::Matrix3* m, uint32_t* __restrict out) {
    for (int x = 0; x < n; ++x)
        out[x] = 0xFF000000u | Channel(y[x], cb[x], cr[x], m[2]) << 16 |
                 Channel(y[x], cb[x], cr[x], m[1]) << 8 | Channel(y[x], cb[x], cr[x], m[0]);
}

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2")]] void PackRowAVX2(const float* y, const float* cb, const float* cr, int n,
                                         const cpu_kernels::Matrix3* m, uint32_t* out) {
    PackRowBody(y, cb, cr, n, m, out);
}
#endif

// m: the matrices of blue, green and red.
void PackRow(const float* y, const float* cb, const float* cr, int n, const cpu_kernels::Matrix3* m,
             uint32_t* out, KernelPath path) {
#if defined(__x86_64__) || defined(__i386__)
    if (path == KernelPath::AVX2) {
        PackRowAVX2(y, cb, cr, n, m, out);
        return;
    }
#endif
    (void)path;
    PackRowBody(y, cb, cr, n, m, out);
}

// Per output column of a packed picture: the first of the three neighbouring texels its
// fetches read (an offset in floats into the filtered row) and, for each of the three, the
// weights of its (Y0, Cb, Y1, Cr). Returns the texel range the columns read.
void PackedTaps(const CameraTexels& texels, const CameraMapping& map, int width, CameraScratch& s,
                int& lo, int& hi) {
    const int texelCount = texels.planes[0].width;
    const double pictureWidth = texels.pictureWidth;
    const double halfWidth = pictureWidth * 0.5;
    s.taps.resize(size_t(width));
    s.weights.assign(size_t(width) * 12, 0.0f);
    lo = texelCount;
    hi = 0;
    for (int x = 0; x < width; ++x) {
        const double u = Snap(map.u0 + x * map.du, texels.pictureWidth, map.bPoint);
        // As the shader: the even luma lattice's texel centres lie at pixels 2k + 0.5, the
        // odd one's at 2k + 1.5, one fetch on each, blended by nearness; chroma the mean
        // of the two fetches. The fetches are half a texel apart (a little more for an odd
        // width), so their four texels lie within three neighbours.
        const double q = u * pictureWidth;
        const Lerp even = LinearAt((q * 0.5 + 0.25) / halfWidth * texelCount, texelCount);
        const Lerp odd = LinearAt((q * 0.5 - 0.25) / halfWidth * texelCount, texelCount);
        const double half = (q - 0.5) * 0.5;
        const float oddWeight = float(1.0 - std::fabs(2.0 * (half - std::floor(half)) - 1.0));
        const int first = std::min(even.i0, odd.i0);
        s.taps[size_t(x)] = first;
        lo = std::min(lo, first);
        hi = std::max(hi, first + 3);
        float* w = &s.weights[size_t(x) * 12];
        auto add = [&](int texel, int channel, float weight) {
            w[(texel - first) * 4 + channel] += weight;
        };
        add(even.i0, 0, (1.0f - oddWeight) * (1.0f - even.w));
        add(even.i1, 0, (1.0f - oddWeight) * even.w);
        add(odd.i0, 2, oddWeight * (1.0f - odd.w));
        add(odd.i1, 2, oddWeight * odd.w);
        for (int c : {1, 3}) {
            add(even.i0, c, 0.5f * (1.0f - even.w));
            add(even.i1, c, 0.5f * even.w);
            add(odd.i0, c, 0.5f * (1.0f - odd.w));
            add(odd.i1, c, 0.5f * odd.w);
        }
    }
    for (int32_t& t : s.taps)
        t = (t - lo) * 4;
}

// The packed row's output columns: each the weighted sum of its three texels, channel by
// channel, then the two luma channels added. The same float operations in the same order
// with or without SSE, so both give the same bytes.
void PackedColumns(const float* __restrict row, const int32_t* __restrict taps,
                   const float* __restrict weights, int width, float* __restrict outY,
                   float* __restrict outCb, float* __restrict outCr) {
#if defined(__SSE2__)
    auto column = [&](int x) {
        const float* t = row + taps[x];
        const float* w = weights + size_t(x) * 12;
        __m128 acc = _mm_mul_ps(_mm_loadu_ps(t), _mm_loadu_ps(w));
        acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(t + 4), _mm_loadu_ps(w + 4)));
        return _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(t + 8), _mm_loadu_ps(w + 8)));
    };
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        // Four columns' (Y0, Cb, Y1, Cr) sums turned into four of each.
        __m128 a = column(x), b = column(x + 1), c = column(x + 2), d = column(x + 3);
        _MM_TRANSPOSE4_PS(a, b, c, d);
        _mm_storeu_ps(outY + x, _mm_add_ps(a, c));
        _mm_storeu_ps(outCb + x, b);
        _mm_storeu_ps(outCr + x, d);
    }
    for (; x < width; ++x) {
        alignas(16) float v[4];
        _mm_store_ps(v, column(x));
        outY[x] = v[0] + v[2];
        outCb[x] = v[1];
        outCr[x] = v[3];
    }
#else
    for (int x = 0; x < width; ++x, weights += 12) {
        const float* t = row + taps[x];
        float v[4];
        for (int c = 0; c < 4; ++c) {
            float a = t[c] * weights[c];
            a = a + t[4 + c] * weights[4 + c];
            v[c] = a + t[8 + c] * weights[8 + c];
        }
        outY[x] = v[0] + v[2];
        outCb[x] = v[1];
        outCr[x] = v[3];
    }
#endif
}

// Per output column of a planar picture, for each plane: two offsets and a weight.
void PlanarTaps(const CameraTexels& texels, const CameraMapping& map, int width, CameraScratch& s,
                int lo[3], int hi[3]) {
    s.taps.resize(size_t(width) * 6);
    s.weights.resize(size_t(width) * 3);
    for (int p = 0; p < 3; ++p) {
        lo[p] = texels.planes[p].width;
        hi[p] = 0;
    }
    for (int x = 0; x < width; ++x) {
        const double u = Snap(map.u0 + x * map.du, texels.planes[0].width, map.bPoint);
        for (int p = 0; p < 3; ++p) {
            const Lerp l = LinearAt(u * texels.planes[p].width, texels.planes[p].width);
            s.taps[size_t(x) * 6 + size_t(p) * 2] = l.i0;
            s.taps[size_t(x) * 6 + size_t(p) * 2 + 1] = l.i1;
            s.weights[size_t(x) * 3 + size_t(p)] = l.w;
            lo[p] = std::min(lo[p], l.i0);
            hi[p] = std::max(hi[p], l.i1 + 1);
        }
    }
    for (int x = 0; x < width; ++x)
        for (int p = 0; p < 3; ++p) {
            s.taps[size_t(x) * 6 + size_t(p) * 2] -= lo[p];
            s.taps[size_t(x) * 6 + size_t(p) * 2 + 1] -= lo[p];
        }
}

} // namespace

bool DrawCameraPixels(const CameraTexels& texels, const CameraMapping& map, int width, int height,
                      uint8_t* dst, int dstPitch, const CameraConvertParams& params,
                      CameraScratch& s, KernelPath path) {
    if (width <= 0 || height <= 0)
        return true;
    const KeyChroma key = KeyOf(params);
    for (auto& v : s.ycc)
        v.resize(size_t(width));
    float* __restrict outY = s.ycc[0].data();
    float* __restrict outCb = s.ycc[1].data();
    float* __restrict outCr = s.ycc[2].data();

    int lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    if (texels.bPacked) {
        PackedTaps(texels, map, width, s, lo[0], hi[0]);
        // A window may reach past the last texel (with weight 0): it reads zeros there.
        hi[0] = std::min(hi[0], texels.planes[0].width);
        s.rows[0].assign(size_t(hi[0] - lo[0] + 2) * 4, 0.0f);
    } else {
        PlanarTaps(texels, map, width, s, lo, hi);
        for (int p = 0; p < 3; ++p)
            s.rows[p].resize(size_t(hi[p] - lo[p]));
    }

    // Offsets and gains that take 0..255 samples to the picture's range, folded into the
    // matrix (BT.601, as the shaders' Normalized and KeyedRGBA).
    const float yGain = params.bFullRange ? 1.0f : 1.1643836f;
    const float cGain = params.bFullRange ? 1.0f : 1.1383929f;
    const float yOff = params.bFullRange ? 0.0f : 16.0f;
    const float cOff = 128.0f;
    const cpu_kernels::Matrix3 toB{yGain, 1.772f * cGain, 0.0f,
                                   -yGain * yOff - 1.772f * cGain * cOff};
    const cpu_kernels::Matrix3 toG{yGain, -0.344136f * cGain, -0.714136f * cGain,
                                   -yGain * yOff + (0.344136f + 0.714136f) * cGain * cOff};
    const cpu_kernels::Matrix3 toR{yGain, 0.0f, 1.402f * cGain,
                                   -yGain * yOff - 1.402f * cGain * cOff};
    const cpu_kernels::Matrix3 matrices[3] = {toB, toG, toR};

    bool bOpaque = true;
    for (int y = 0; y < height; ++y) {
        const double v = Snap(map.v0 + y * map.dv, texels.planes[0].height, map.bPoint);
        if (texels.bPacked) {
            const CameraPlane& plane = texels.planes[0];
            FilterRow(plane, v * plane.height, lo[0], hi[0], 4, s.rows[0].data(), path);
            PackedColumns(s.rows[0].data(), s.taps.data(), s.weights.data(), width, outY, outCb,
                          outCr);
        } else {
            float* outs[3] = {outY, outCb, outCr};
            for (int p = 0; p < 3; ++p) {
                const CameraPlane& plane = texels.planes[p];
                FilterRow(plane, v * plane.height, lo[p], hi[p], 1, s.rows[p].data(), path);
                const float* __restrict row = s.rows[p].data();
                const int32_t* __restrict t = s.taps.data() + p * 2;
                const float* __restrict w = s.weights.data() + p;
                float* __restrict out = outs[p];
                for (int x = 0; x < width; ++x, t += 6, w += 3) {
                    const float a = row[t[0]], b = row[t[1]];
                    out[x] = a + (b - a) * w[0];
                }
            }
        }

        uint8_t* out = dst + size_t(y) * size_t(dstPitch);
        if (params.bColorKey) {
            constexpr float inv255 = 1.0f / 255.0f;
            for (int x = 0; x < width; ++x) {
                uint8_t* px = out + size_t(x) * 4;
                ToPixel(outY[x] * inv255, outCb[x] * inv255, outCr[x] * inv255, params, key, px);
                if (px[3] != 255) {
                    bOpaque = false;
                    for (int c = 0; c < 3; ++c)
                        px[c] = Premultiply(px[c], px[3]);
                }
            }
            continue;
        }
        PackRow(outY, outCb, outCr, width, matrices, reinterpret_cast<uint32_t*>(out), path);
    }
    return bOpaque;
}
