// Camera pictures on the CPU renderer: the YCbCr conversion and chroma key of the camera
// shaders, done per pixel. Camera pictures cover a corner of the canvas at most a few
// hundred pixels on a side, so plain float code keeps up; the filtered fetches are pixman's,
// placed exactly as the shaders place theirs.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/cpu/cpu_system.h"
#include "graphics/cpu/cpu_texture.h"

namespace {

struct CameraKey {
    bool bEnabled = false;
    float keyCb = 0, keyCr = 0, keyLength = 0;
    float similarity = 0, blend = 0, spill = 0;
};

float Saturate(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}

// Straight BGRA bytes, as the blend reads them.
uint32_t PackBGRA(const float c[4]) {
    auto unit = [](float v) { return uint32_t(Saturate(v) * 255.0f + 0.5f); };
    return unit(c[3]) << 24 | unit(c[0]) << 16 | unit(c[1]) << 8 | unit(c[2]);
}

float Channel(uint32_t pixel, int shift) {
    return float((pixel >> shift) & 0xFF) / 255.0f;
}

// Limited range (16..235 luma, 16..240 chroma) unless full; chroma centred on 0.
void Normalize(float& y, float& cb, float& cr, bool bFullRange) {
    cb -= 0.5019608f;
    cr -= 0.5019608f;
    if (!bFullRange) {
        y = (y - 0.0627451f) * 1.1643836f;
        cb *= 1.1383929f;
        cr *= 1.1383929f;
    }
}

// BT.601 to straight RGBA: by chroma distance from the key, spill taken from what stays.
void KeyedRGBA(float y, float cb, float cr, const CameraKey& key, float out[4]) {
    float alpha = 1.0f;
    if (key.bEnabled) {
        const float dist = std::hypot(cb - key.keyCb, cr - key.keyCr) / 0.7071068f;
        alpha = Saturate((dist - key.similarity) / std::max(key.blend, 0.00001f));
        if (key.keyLength > 0.001f) {
            const float dirCb = key.keyCb / key.keyLength, dirCr = key.keyCr / key.keyLength;
            const float along = std::max(0.0f, cb * dirCb + cr * dirCr) * key.spill * (1 - alpha);
            cb -= dirCb * along;
            cr -= dirCr * along;
        }
    }
    out[0] = Saturate(y + 1.402f * cr);
    out[1] = Saturate(y - 0.344136f * cb - 0.714136f * cr);
    out[2] = Saturate(y + 1.772f * cb);
    out[3] = alpha;
}

} // namespace

void CPUSystem::SampleInto(CPUTexture* texture, const Quad& quad, const PixelRect& rect,
                           std::vector<uint32_t>& out) {
    const int w = rect.Width(), h = rect.Height();
    out.resize(size_t(w) * size_t(h));
    pixman_image_t* dst =
        pixman_image_create_bits_no_clear(PIXMAN_a8r8g8b8, w, h, out.data(), w * 4);
    pixman_image_t* src = texture->Raw();
    SetSampling(src, quad, texture->Width(), texture->Height());
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, rect.x0, rect.y0, 0, 0, 0, 0, w, h);
    pixman_image_unref(dst);
}

void CPUSystem::DrawCamera(CPUTexture* texture, const Quad& quad, const PixelRect& rect) {
    CPUShader& shader = *curPixelShader;
    auto param = [&](const char* name, float fallback) {
        float v = fallback;
        shader.ReadFloats(shader.GetParameterByName(name), &v, 1);
        return v;
    };
    const bool bFullRange = param("fullRange", 0.0f) > 0.5f;
    CameraKey key;
    key.bEnabled = param("useColorKey", 0.0f) > 0.5f;
    if (key.bEnabled) {
        float rgb[4] = {1, 1, 1, 1};
        shader.ReadFloats(shader.hKeyColor, rgb, 4);
        key.keyCb = rgb[0] * -0.168736f + rgb[1] * -0.331264f + rgb[2] * 0.5f;
        key.keyCr = rgb[0] * 0.5f + rgb[1] * -0.418688f + rgb[2] * -0.081312f;
        key.keyLength = std::hypot(key.keyCb, key.keyCr);
        key.similarity = param("similarity", 0.0f);
        key.blend = param("blend", 0.0f);
        key.spill = param("spill", 0.0f);
    }
    float tint[4];
    Tint(tint);

    const int w = rect.Width(), h = rect.Height();
    const bool bPacked = shader.kernel == PixelKernel::CameraPacked;
    float pictureWidth = 2.0f;
    if (bPacked) {
        float size[2] = {2.0f, 1.0f};
        shader.ReadFloats(shader.GetParameterByName("pictureSize"), size, 2);
        pictureWidth = std::max(size[0], 1.0f);
        // Even luma samples sit at texel centres for picture positions 2k + 0.5, odd ones a
        // texel's half to the left: a quarter texel either side of the position.
        const float shift = 0.5f / pictureWidth;
        Quad even = quad, odd = quad;
        even.u0 += shift;
        even.u1 += shift;
        odd.u0 -= shift;
        odd.u1 -= shift;
        SampleInto(texture, even, rect, cameraSamples[0]);
        SampleInto(texture, odd, rect, cameraSamples[1]);
    } else {
        CPUTexture* cb = static_cast<CPUTexture*>(curTextures[1]);
        CPUTexture* cr = static_cast<CPUTexture*>(curTextures[2]);
        if (!cb || !cr)
            return;
        SampleInto(texture, quad, rect, cameraSamples[0]);
        SampleInto(cb, quad, rect, cameraSamples[1]);
        SampleInto(cr, quad, rect, cameraSamples[2]);
    }

    const uint32_t pitch = uint32_t(w) * 4;
    cameraPixels.resize(size_t(pitch) * size_t(h));
    const float du = (quad.u1 - quad.u0) / (quad.x1 - quad.x0);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = cameraPixels.data() + size_t(y) * pitch;
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            float luma, cb, cr;
            if (bPacked) {
                const uint32_t even = cameraSamples[0][i], odd = cameraSamples[1][i];
                const float u = quad.u0 + (float(rect.x0 + x) + 0.5f - quad.x0) * du;
                const float q = u * pictureWidth;
                const float half = (q - 0.5f) * 0.5f;
                const float oddWeight = 1.0f - std::fabs(2.0f * (half - std::floor(half)) - 1.0f);
                // Texels are (Y0, Cb, Y1, Cr) in red, green, blue and alpha.
                luma = Channel(even, 16) + (Channel(odd, 0) - Channel(even, 16)) * oddWeight;
                cb = (Channel(even, 8) + Channel(odd, 8)) * 0.5f;
                cr = (Channel(even, 24) + Channel(odd, 24)) * 0.5f;
            } else {
                luma = Channel(cameraSamples[0][i], 16);
                cb = Channel(cameraSamples[1][i], 16);
                cr = Channel(cameraSamples[2][i], 16);
            }
            Normalize(luma, cb, cr, bFullRange);
            float rgba[4];
            KeyedRGBA(luma, cb, cr, key, rgba);
            for (int c = 0; c < 4; ++c)
                rgba[c] *= tint[c];
            const uint32_t packed = PackBGRA(rgba);
            std::memcpy(row + x * 4, &packed, 4);
        }
    }
    BlendScratch(cameraPixels.data(), pitch, rect, false);
}
