#include "graphics/cpu/cpu_camera.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

// A bilinear sample of the R byte at (sx, sy) in texel units (texel centres at k + 0.5),
// clamped to the edge as the shaders' sampler is.
float SampleR(const CameraPlane& plane, float sx, float sy) {
    const float fx = std::clamp(sx - 0.5f, 0.0f, float(plane.width - 1));
    const float fy = std::clamp(sy - 0.5f, 0.0f, float(plane.height - 1));
    const int x0 = int(fx), y0 = int(fy);
    const int x1 = std::min(x0 + 1, plane.width - 1), y1 = std::min(y0 + 1, plane.height - 1);
    const float ax = fx - float(x0), ay = fy - float(y0);
    auto at = [&](int x, int y) {
        return float(plane.pixels[size_t(y) * size_t(plane.pitch) + size_t(x) * 4 + 2]);
    };
    const float top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * ax;
    const float bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * ax;
    return (top + (bottom - top) * ay) / 255.0f;
}

} // namespace

void ConvertCameraPacked(const CameraPlane& packed, int width, uint8_t* dst, int dstPitch,
                         const CameraConvertParams& params) {
    const KeyChroma key = KeyOf(params);
    const int texels = packed.width;
    width = std::min(width, texels * 2);
    for (int y = 0; y < packed.height; ++y) {
        const uint8_t* row = packed.pixels + size_t(y) * size_t(packed.pitch);
        uint8_t* out = dst + size_t(y) * size_t(dstPitch);
        for (int x = 0; x < width; ++x) {
            const int k = x / 2;
            const uint8_t* t = row + size_t(k) * 4;
            // Chroma is sited between the pair: at a pixel centre it is 3/4 its own pair's
            // and 1/4 the neighbouring pair's on that side (the edge pair repeats).
            const int n = std::clamp(x % 2 ? k + 1 : k - 1, 0, texels - 1);
            const uint8_t* neighbour = row + size_t(n) * 4;
            const float cb = (3.0f * t[1] + neighbour[1]) / (4.0f * 255.0f);
            const float cr = (3.0f * t[3] + neighbour[3]) / (4.0f * 255.0f);
            const float luma = float(x % 2 ? t[0] : t[2]) / 255.0f;
            ToPixel(luma, cb, cr, params, key, out + size_t(x) * 4);
        }
    }
}

void ConvertCameraPlanar(const CameraPlane planes[3], uint8_t* dst, int dstPitch,
                         const CameraConvertParams& params) {
    const KeyChroma key = KeyOf(params);
    const CameraPlane& luma = planes[0];
    const float scaleX[2] = {float(planes[1].width) / float(luma.width),
                             float(planes[2].width) / float(luma.width)};
    const float scaleY[2] = {float(planes[1].height) / float(luma.height),
                             float(planes[2].height) / float(luma.height)};
    for (int y = 0; y < luma.height; ++y) {
        const uint8_t* row = luma.pixels + size_t(y) * size_t(luma.pitch);
        uint8_t* out = dst + size_t(y) * size_t(dstPitch);
        const float cy = float(y) + 0.5f;
        for (int x = 0; x < luma.width; ++x) {
            const float cx = float(x) + 0.5f;
            const float cb = SampleR(planes[1], cx * scaleX[0], cy * scaleY[0]);
            const float cr = SampleR(planes[2], cx * scaleX[1], cy * scaleY[1]);
            ToPixel(float(row[size_t(x) * 4 + 2]) / 255.0f, cb, cr, params, key,
                    out + size_t(x) * 4);
        }
    }
}
