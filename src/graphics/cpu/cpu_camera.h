// The camera plug-in's two pixel shaders as a native kernel: the pixels a camera sprite
// covers are sampled straight from the picture's Y, Cb and Cr (packed 4:2:2 or three
// planes) as the shaders sample them, then converted and colour-keyed as the shaders do.
// Only the pixels drawn are worked out, and the filtering is the shaders' own (on Y/Cb/Cr,
// before the conversion), so a camera drawn small costs little and looks as it does on GL.
//
// Pure functions on caller-owned scratch: several threads may draw with their own.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/cpu/cpu_kernels.h"

struct CameraConvertParams {
    bool bFullRange = false;
    bool bColorKey = false;
    float keyR = 1, keyG = 1, keyB = 1; // the key colour, 0..1
    float similarity = 0, blend = 0, spill = 0;
};

// Texels in the client's layout, as uploaded.
struct CameraPlane {
    const uint8_t* pixels = nullptr;
    int pitch = 0;
    int width = 0, height = 0; // in texels
};

// What is sampled: `packed`, one four-byte texel (Y0, Cb, Y1, Cr) per pair of pixels of a
// picture `pictureWidth` pixels wide (the shader's pictureSize); or three one-byte planes
// of Y, Cb and Cr, each at its own size.
struct CameraTexels {
    bool bPacked = true;
    int pictureWidth = 0;
    CameraPlane planes[3];
};

// Where the output's pixels sample: the centre of output column x (from 0) is at texture
// coordinate u0 + x * du, of row y at v0 + y * dv (0..1 over the texture, as a fragment's
// interpolated coordinate). Point sampling takes the texel under the coordinate.
struct CameraMapping {
    double u0 = 0, du = 0, v0 = 0, dv = 0;
    bool bPoint = false;
};

// Grown on demand, never shrunk: a steady stream of draws allocates nothing.
struct CameraScratch {
    std::vector<int32_t> taps;   // per output column, byte offsets into the filtered row
    std::vector<float> weights;  // per output column
    std::vector<float> rows[3];  // one filtered source row per plane
    std::vector<float> ycc[3];   // the output row's Y, Cb, Cr (0..255)
    std::vector<uint8_t> bgr[3]; // the output row converted
};

// `width` x `height` output pixels to `dst` (`dstPitch` bytes a row) as premultiplied BGRA,
// alpha the key's (255 without a key). True when every pixel came out opaque.
bool DrawCameraPixels(const CameraTexels& texels, const CameraMapping& mapping, int width,
                      int height, uint8_t* dst, int dstPitch, const CameraConvertParams& params,
                      CameraScratch& scratch, KernelPath path);
