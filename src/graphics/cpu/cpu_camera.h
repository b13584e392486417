// The camera plug-in's two pixel shaders as native kernels: a camera picture (packed 4:2:2
// or three planes) turned into straight BGRA at the picture's own size, colour-keyed as the
// shaders key. The sprite is then drawn from that picture as any other texture, so scaling,
// opacity and blending are the renderer's usual ones. Converting before sampling rather
// than after only moves results by rounding: the colour matrix is linear and the samples
// at pixel centres are the shaders' own.
#pragma once

#include <cstdint>

struct CameraConvertParams {
    bool bFullRange = false;
    bool bColorKey = false;
    float keyR = 1, keyG = 1, keyB = 1; // the key colour, 0..1
    float similarity = 0, blend = 0, spill = 0;
};

// A view of a renderer texture's BGRA bytes.
struct CameraPlane {
    const uint8_t* pixels = nullptr;
    int pitch = 0;
    int width = 0, height = 0;
};

// `packed`: one texel per pair of pixels, the camera's (Y0, Cb, Y1, Cr) uploaded as RGBA
// (so B = Y1, G = Cb, R = Y0, A = Cr). `width` pixels (at most 2 x the texels) by the
// texture's height go to `dst`.
void ConvertCameraPacked(const CameraPlane& packed, int width, uint8_t* dst, int dstPitch,
                         const CameraConvertParams& params);

// Three single-channel textures (the value in R) of Y, Cb and Cr; the chroma planes may be
// smaller and are sampled bilinearly at the luma plane's pixel centres. The luma plane's
// size goes to `dst`.
void ConvertCameraPlanar(const CameraPlane planes[3], uint8_t* dst, int dstPitch,
                         const CameraConvertParams& params);
