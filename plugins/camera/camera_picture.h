// A camera frame as the GPU takes it: the YUV samples as the camera sent them (YUYV, read
// in place in the device's buffer) or as the JPEG decoder left them (one plane per
// component), never converted to RGB on the CPU.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct CameraPicture {
    enum class Layout {
        Packed422, // plane 0: width × height pixels as Y0 U Y1 V, two bytes per pixel
        Planar,    // planes 0, 1, 2: Y, Cb, Cr, each at its own size
    };
    struct Plane {
        const uint8_t* data = nullptr; // into `bytes`, or into the device's buffer
        std::vector<uint8_t> bytes;
        int width = 0;  // samples per row (Packed422: pixels)
        int height = 0; // rows
        int stride = 0; // bytes from one row to the next
    };

    Layout layout = Layout::Packed422;
    int width = 0;
    int height = 0;
    // JPEG pictures use the whole 0…255 range (JFIF); YUYV from a camera uses 16…235.
    bool bFullRange = false;
    Plane planes[3];
    uint64_t sequence = 0; // counts the frames captured
    // Keeps the device's buffer that plane 0 points into lent until this is reset.
    std::shared_ptr<void> lentBuffer;
};

// Points the picture at YUYV rows (bytesPerLine apart) where they lie; the caller keeps
// them alive through lentBuffer. False when the data is too short for the size.
bool ViewYUYV(const uint8_t* data, size_t size, int width, int height, uint32_t bytesPerLine,
              CameraPicture& picture);

// Decodes JPEG frames into planes with libjpeg-turbo, without colour conversion.
class MjpegDecoder {
public:
    MjpegDecoder();
    ~MjpegDecoder();
    MjpegDecoder(const MjpegDecoder&) = delete;
    MjpegDecoder& operator=(const MjpegDecoder&) = delete;

    // False with a reason for data that is not a JPEG picture of at most 8192 pixels a
    // side; the picture's contents are then undefined (its buffers are kept for reuse).
    // A picture cut short decodes with its missing rows grey, as libjpeg-turbo leaves them.
    // With a size to fill, the picture is decoded at the smallest of 1/2, 1/4 and 1/8 of
    // its size that still covers it (the decoder's own scaling, much cheaper than the
    // whole picture, and a better filter than drawing the whole one small).
    bool Decode(const uint8_t* data, size_t size, CameraPicture& picture, std::string& error,
                int fillWidth = 0, int fillHeight = 0);

private:
    bool DecodeFrame(const uint8_t* data, size_t size, CameraPicture& picture, std::string& error,
                     int fillWidth, int fillHeight);
    void* handle = nullptr; // tjhandle
};
