// A BGRA frame with padded rows and I420 planes with padded strides and guard bytes, so a
// conversion that reads or writes outside its rows shows up as changed guards.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "video/convert/convert.h"

constexpr uint8_t kGuard = 0xA5;

struct TestFrame {
    int width, height, pitch;
    std::vector<uint8_t> bgra;

    TestFrame(int w, int h, int padPixels = 3) : width(w), height(h), pitch((w + padPixels) * 4) {
        bgra.assign(static_cast<size_t>(pitch) * h, 0);
    }
    void FillRandom(uint32_t seed) {
        std::mt19937 rng(seed);
        for (uint8_t& b : bgra)
            b = static_cast<uint8_t>(rng());
    }
    void Fill(uint8_t value) { std::fill(bgra.begin(), bgra.end(), value); }
    uint8_t* Pixel(int x, int y) { return bgra.data() + static_cast<size_t>(y) * pitch + x * 4; }
};

struct TestPicture {
    int width, height;
    int stride[3];
    std::vector<uint8_t> plane[3];

    TestPicture(int w, int h, int extra = 5) : width(w), height(h) {
        stride[0] = w + extra;
        stride[1] = stride[2] = w / 2 + extra;
        for (int i = 0; i < 3; i++)
            plane[i].assign(static_cast<size_t>(stride[i]) * (i ? h / 2 : h), kGuard);
    }
    Planes420 Planes() {
        Planes420 p;
        for (int i = 0; i < 3; i++) {
            p.plane[i] = plane[i].data();
            p.stride[i] = stride[i];
        }
        return p;
    }
    bool operator==(const TestPicture& o) const {
        return plane[0] == o.plane[0] && plane[1] == o.plane[1] && plane[2] == o.plane[2];
    }
};

// The conversion as its contract states it, one sample at a time.
inline TestPicture Reference(TestFrame& f) {
    TestPicture pic(f.width, f.height);
    for (int y = 0; y < f.height; y++)
        for (int x = 0; x < f.width; x++)
            pic.plane[0][y * pic.stride[0] + x] = f.Pixel(x, y)[1];
    for (int y = 0; y < f.height / 2; y++)
        for (int x = 0; x < f.width / 2; x++)
            for (int c = 1; c <= 2; c++) {
                int byte = c == 1 ? 0 : 2;
                int sum = f.Pixel(2 * x, 2 * y)[byte] + f.Pixel(2 * x + 1, 2 * y)[byte] +
                          f.Pixel(2 * x, 2 * y + 1)[byte] + f.Pixel(2 * x + 1, 2 * y + 1)[byte];
                pic.plane[c][y * pic.stride[c] + x] = static_cast<uint8_t>(sum / 4);
            }
    return pic;
}
