// A view of a CPU pixel surface in BGRA byte order (32 bits a pixel, rows top to bottom).
// The view does not own the pixels; whoever hands it out says how long they live.
#pragma once

#include <cstdint>

struct BgraView {
    uint8_t* bits = nullptr;
    int width = 0;
    int height = 0;
    int pitch = 0; // bytes from one row to the next
    // A System V shared-memory segment holding the pixels, and a number unique to it in
    // this process (ids are reused once a segment is gone); -1 when the pixels are not one.
    int shmId = -1;
    uint64_t shmSerial = 0;

    bool IsValid() const { return bits != nullptr && width > 0 && height > 0; }
    uint32_t* Row(int y) const { return reinterpret_cast<uint32_t*>(bits + y * pitch); }
    uint32_t Pixel(int x, int y) const { return Row(y)[x]; }

    // Sets the rectangle (clipped to the surface) to one packed 0xAARRGGBB value.
    void Fill(int x, int y, int w, int h, uint32_t argb) const;
    void Fill(uint32_t argb) const { Fill(0, 0, width, height, argb); }
};
