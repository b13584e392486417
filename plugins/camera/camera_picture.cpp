/*
 * Fills a CameraPicture from one camera frame. ViewYUYV checks the lengths and points plane 0 at
 * the caller's memory without copying. Decode calls DecodeFrame, which reads the JPEG header,
 * chooses a scale, decodes into buffers taken from the picture and moves the planes back into it.
 * The decoder handle lives from frame to frame and is replaced after a failure.
 */
#include "camera_picture.h"

#include <cstring>
#include <turbojpeg.h>

bool ViewYUYV(const uint8_t* data, size_t size, int width, int height, uint32_t bytesPerLine,
              CameraPicture& picture) {
    // Two pixels share one U and one V, so an odd width has no whole last pair.
    if (!data || width <= 0 || height <= 0 || width % 2)
        return false;
    const size_t rowBytes = size_t(width) * 2;
    // A line length too short for a row, 0 included, is taken to mean rows without padding.
    if (bytesPerLine < rowBytes)
        bytesPerLine = uint32_t(rowBytes);
    // The last row may come without its padding: 640 x 480 at 1344 bytes per line needs 1344 * 479
    // + 1280 = 645056 bytes, not 645120.
    if (size < size_t(bytesPerLine) * size_t(height - 1) + rowBytes)
        return false;
    CameraPicture::Plane& plane = picture.planes[0];
    plane.data = data;
    plane.width = width;
    plane.height = height;
    plane.stride = int(bytesPerLine);
    for (int i = 1; i < 3; ++i)
        picture.planes[i].data = nullptr;
    picture.layout = CameraPicture::Layout::Packed422;
    picture.width = width;
    picture.height = height;
    picture.bFullRange = false;
    return true;
}

// If the set-up fails the handle is null, and DecodeFrame reports that for each frame.
MjpegDecoder::MjpegDecoder() : handle(tjInitDecompress()) {}

MjpegDecoder::~MjpegDecoder() {
    if (handle)
        tjDestroy(static_cast<tjhandle>(handle));
}

bool MjpegDecoder::Decode(const uint8_t* data, size_t size, CameraPicture& picture,
                          std::string& error, int fillWidth, int fillHeight) {
    const bool bOk = DecodeFrame(data, size, picture, error, fillWidth, fillHeight);
    if (!bOk && handle) {
        // A handle that failed can keep answering from the broken frame: start afresh.
        tjDestroy(static_cast<tjhandle>(handle));
        handle = tjInitDecompress();
    }
    return bOk;
}

bool MjpegDecoder::DecodeFrame(const uint8_t* data, size_t size, CameraPicture& picture,
                               std::string& error, int fillWidth, int fillHeight) {
    if (!handle) {
        error = "the JPEG decoder could not be set up";
        return false;
    }
    auto tj = static_cast<tjhandle>(handle);
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (!data || size < 4 ||
        tjDecompressHeader3(tj, data, static_cast<unsigned long>(size), &width, &height,
                            &subsampling, &colorspace) != 0) {
        error = std::string("not a JPEG picture: ") + tjGetErrorStr2(tj);
        return false;
    }
    // Checked before any buffer is sized: even 8192 x 8192 with full chroma stays near 201 million
    // bytes.
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192) {
        error = "JPEG picture of " + std::to_string(width) + " x " + std::to_string(height);
        return false;
    }
    if (fillWidth > 0 && fillHeight > 0) {
        // Tried from the smallest picture up. To fill 400 x 300 from 1920 x 1080, 240 x 135 and
        // 480 x 270 fall short and 960 x 540 is taken; if none covers the area, the full size
        // stays.
        for (int denominator : {8, 4, 2}) {
            const tjscalingfactor factor{1, denominator};
            if (TJSCALED(width, factor) >= fillWidth && TJSCALED(height, factor) >= fillHeight) {
                width = TJSCALED(width, factor);
                height = TJSCALED(height, factor);
                break;
            }
        }
    }
    const bool bGray = subsampling == TJSAMP_GRAY;
    CameraPicture::Plane planes[3];
    unsigned char* dest[3] = {nullptr, nullptr, nullptr};
    int strides[3] = {0, 0, 0};
    for (int i = 0; i < (bGray ? 1 : 3); ++i) {
        CameraPicture::Plane& p = planes[i];
        // Chroma planes shrink with the subsampling: 960 x 540 in 4:2:0 has chroma of 480 x 270.
        // The library returns -1 for a layout it does not know, which the check below catches.
        p.width = tjPlaneWidth(i, width, subsampling);
        p.height = tjPlaneHeight(i, height, subsampling);
        if (p.width <= 0 || p.height <= 0) {
            error = "JPEG picture with an unknown chroma layout";
            return false;
        }
        p.stride = p.width;
        // Reuse the picture's buffers: the decoder runs every frame.
        p.bytes = std::move(picture.planes[i].bytes);
        p.bytes.resize(size_t(p.stride) * size_t(p.height));
        dest[i] = p.bytes.data();
        strides[i] = p.stride;
    }
    // The library derives its scaling from the width and height passed, so these must be the
    // scaled ones that the planes were sized for.
    const int r = tjDecompressToYUVPlanes(tj, data, static_cast<unsigned long>(size), dest, width,
                                          strides, height, TJFLAG_FASTDCT);
    // A warning also gives a nonzero result, but the planes are filled then, so only a fatal error
    // rejects the frame.
    if (r != 0 && tjGetErrorCode(tj) == TJERR_FATAL) {
        error = std::string("damaged JPEG picture: ") + tjGetErrorStr2(tj);
        return false;
    }
    if (bGray) {
        // Neutral chroma: one sample each.
        for (int i = 1; i < 3; ++i)
            planes[i] = {nullptr, std::vector<uint8_t>{128}, 1, 1, 1};
    }
    for (int i = 0; i < 3; ++i) {
        picture.planes[i] = std::move(planes[i]);
        // Set after the move, so that it points into the picture's own bytes; the grey planes have
        // no pointer until here.
        picture.planes[i].data = picture.planes[i].bytes.data();
    }
    // A slot used for YUYV before may still hold a device buffer; plane 0 no longer points there,
    // so it can go back.
    picture.lentBuffer.reset();
    picture.layout = CameraPicture::Layout::Planar;
    picture.width = width;
    picture.height = height;
    picture.bFullRange = true;
    return true;
}
