// Frames into pictures: YUYV rows as they came, JPEG frames decoded into planes, and what
// damaged frames do.
#include <gtest/gtest.h>

#include <cstring>

#include "camera_picture.h"
#include "fake_camera.h"

namespace {

TEST(CameraPicture, YuyvFramesAreReadWhereTheyLieWithTheirRowPitch) {
    const int width = 6, height = 3, bytesPerLine = 16;
    std::vector<uint8_t> frame(size_t(bytesPerLine) * height, 0xEE);
    CameraPicture picture;
    ASSERT_TRUE(ViewYUYV(frame.data(), frame.size(), width, height, bytesPerLine, picture));
    EXPECT_EQ(picture.layout, CameraPicture::Layout::Packed422);
    EXPECT_FALSE(picture.bFullRange);
    EXPECT_EQ(picture.planes[0].data, frame.data()) << "no copy";
    EXPECT_EQ(picture.planes[0].stride, bytesPerLine);
    EXPECT_EQ(picture.width, width);
    EXPECT_EQ(picture.height, height);

    // The last row needs no padding after it; one byte less is a short frame.
    const size_t least = size_t(bytesPerLine) * (height - 1) + width * 2;
    EXPECT_TRUE(ViewYUYV(frame.data(), least, width, height, bytesPerLine, picture));
    EXPECT_FALSE(ViewYUYV(frame.data(), least - 1, width, height, bytesPerLine, picture));
    EXPECT_FALSE(ViewYUYV(frame.data(), frame.size(), 5, height, bytesPerLine, picture))
        << "YUYV pairs need an even width";
    // A pitch below the row's bytes is the row's bytes.
    ASSERT_TRUE(ViewYUYV(frame.data(), frame.size(), width, height, 4, picture));
    EXPECT_EQ(picture.planes[0].stride, width * 2);
}

TEST(CameraPicture, AJpegFrameDecodesIntoPlanesAtItsChromaLayout) {
    const int width = 320, height = 180;
    const std::vector<uint8_t> jpeg = PatternJPEG(width, height, 95);
    ASSERT_FALSE(jpeg.empty());
    MjpegDecoder decoder;
    CameraPicture picture;
    std::string error;
    ASSERT_TRUE(decoder.Decode(jpeg.data(), jpeg.size(), picture, error)) << error;
    EXPECT_EQ(picture.layout, CameraPicture::Layout::Planar);
    EXPECT_TRUE(picture.bFullRange);
    EXPECT_EQ(picture.width, width);
    EXPECT_EQ(picture.height, height);
    EXPECT_EQ(picture.planes[0].width, width);
    EXPECT_EQ(picture.planes[0].height, height);
    EXPECT_EQ(picture.planes[1].width, width / 2) << "4:2:2";
    EXPECT_EQ(picture.planes[1].height, height);
    // The white corner square: full-range luma near 255 and neutral chroma.
    EXPECT_GT(picture.planes[0].bytes[2 * width + 2], 245);
    EXPECT_NEAR(picture.planes[1].bytes[size_t(2 * picture.planes[1].stride + 1)], 128, 3);
    EXPECT_NEAR(picture.planes[2].bytes[size_t(2 * picture.planes[2].stride + 1)], 128, 3);

    // Drawn smaller, the frame is decoded at the smallest scale that still covers the size.
    struct Case {
        int fillWidth, fillHeight, width, height;
    };
    const Case cases[] = {{100, 50, 160, 90},  {80, 45, 80, 45}, {20, 10, 40, 23},
                          {161, 10, 320, 180}, {0, 0, 320, 180}, {640, 360, 320, 180}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fillWidth) + "x" + std::to_string(c.fillHeight));
        ASSERT_TRUE(
            decoder.Decode(jpeg.data(), jpeg.size(), picture, error, c.fillWidth, c.fillHeight));
        EXPECT_EQ(picture.width, c.width);
        EXPECT_EQ(picture.height, c.height);
        EXPECT_EQ(picture.planes[0].width, c.width);
        EXPECT_EQ(picture.planes[1].width, (c.width + 1) / 2);
        EXPECT_EQ(picture.planes[0].data, picture.planes[0].bytes.data());
    }
}

TEST(CameraPicture, DamagedJpegFramesAreRefusedWithAReason) {
    const std::vector<uint8_t> good = PatternJPEG(64, 48);
    std::vector<uint8_t> huge = good;
    // The SOF0 frame header's height and width fields: 30000 × 30000.
    for (size_t i = 0; i + 8 < huge.size(); ++i)
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
            huge[i + 5] = 30000 >> 8;
            huge[i + 6] = 30000 & 0xFF;
            huge[i + 7] = 30000 >> 8;
            huge[i + 8] = 30000 & 0xFF;
            break;
        }
    const std::vector<uint8_t> text = {'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'};
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"not a JPEG", text},
        {"empty", {}},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
        {"30000 x 30000 header", huge},
    };
    MjpegDecoder decoder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CameraPicture picture;
        std::string error;
        EXPECT_FALSE(decoder.Decode(c.bytes.data(), c.bytes.size(), picture, error));
        EXPECT_FALSE(error.empty());
    }
    // A frame cut short still decodes (its lost rows grey), as cameras drop bytes.
    const std::vector<uint8_t> large = PatternJPEG(320, 180);
    CameraPicture picture;
    std::string error;
    EXPECT_TRUE(decoder.Decode(large.data(), large.size() * 3 / 4, picture, error)) << error;
    EXPECT_EQ(picture.width, 320);
    // The decoder is still good for whole frames afterwards.
    EXPECT_TRUE(decoder.Decode(good.data(), good.size(), picture, error)) << error;
    EXPECT_EQ(picture.width, 64);
}

} // namespace
