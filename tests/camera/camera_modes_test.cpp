// Which mode a camera source asks for, and the size list the settings dialog shows.
#include <gtest/gtest.h>

#include "camera_modes.h"

namespace {

using F = CameraPixelFormat;

// Sizes as a typical USB camera lists them: YUYV slow at the large sizes, MJPEG fast.
std::vector<CameraMode> UsbCamera() {
    // Durations are in units of 100 ns: 333333 is 30 frames a second, 166666 is 60 and 2000000 is
    // 5. Several choices below depend on which layout holds a duration, so a change here moves the
    // expected results of both tests.
    return {
        {F::YUYV, 640, 480, {333333, 666666}},
        {F::YUYV, 1280, 720, {1000000, 2000000}},
        {F::YUYV, 1920, 1080, {2000000}},
        {F::MJPEG, 1920, 1080, {333333, 400000}},
        {F::MJPEG, 1280, 720, {166666, 333333, 666666}},
        {F::MJPEG, 640, 480, {333333}},
    };
}

// Modes of one size are merged over the layouts and their durations sorted. For 640 x 480, YUYV
// gives 333333 and 666666 and MJPEG gives 333333 again, which must appear once.
TEST(CameraModes, SizesAreListedOnceLargestFirstWithEveryLayoutsDurations) {
    const std::vector<CameraSize> sizes = CameraSizes(UsbCamera());
    ASSERT_EQ(sizes.size(), 3u);
    EXPECT_EQ(sizes[0].width, 1920);
    EXPECT_EQ(sizes[0].intervals, (std::vector<int64_t>{333333, 400000, 2000000}));
    EXPECT_EQ(sizes[1].width, 1280);
    EXPECT_EQ(sizes[1].intervals, (std::vector<int64_t>{166666, 333333, 666666, 1000000, 2000000}));
    EXPECT_EQ(sizes[2].width, 640);
    EXPECT_EQ(sizes[2].intervals, (std::vector<int64_t>{333333, 666666}));
    EXPECT_TRUE(CameraSizes({}).empty());
}

TEST(CameraModes, TheChoiceFollowsSizeThenFrameRateThenTheCheaperLayout) {
    struct Case {
        const char* what;
        CameraRequest request;
        CameraChoice expected;
    };
    // Size is settled before rate. 1280 x 800 has 1024000 pixels and 1280 x 720, with 921600, is
    // the closest listed. At 400000 the MJPEG duration 333333 is off by 66667 and the best YUYV
    // one, 1000000, by 600000, so MJPEG wins.
    const Case cases[] = {
        {"720p30: only MJPEG keeps 30", {1280, 720, 333333}, {F::MJPEG, 1280, 720, 333333}},
        {"480p30: both keep it, YUYV needs no decoding",
         {640, 480, 333333},
         {F::YUYV, 640, 480, 333333}},
        {"480p15: YUYV has 15 exactly", {640, 480, 666666}, {F::YUYV, 640, 480, 666666}},
        {"720p at 5 fps: YUYV's 5 fps is exact",
         {1280, 720, 2000000},
         {F::YUYV, 1280, 720, 2000000}},
        {"720p at 25: MJPEG 30 is nearer than YUYV 10",
         {1280, 720, 400000},
         {F::MJPEG, 1280, 720, 333333}},
        {"no size asked: the largest, its fastest", {0, 0, 0}, {F::MJPEG, 1920, 1080, 333333}},
        {"unknown size: the nearest in area", {1280, 800, 333333}, {F::MJPEG, 1280, 720, 333333}},
        {"tiny size: the smallest", {160, 120, 333333}, {F::YUYV, 640, 480, 333333}},
        {"interval 0: the fastest at the size", {1280, 720, 0}, {F::MJPEG, 1280, 720, 166666}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CameraChoice choice;
        ASSERT_TRUE(ChooseCameraMode(UsbCamera(), c.request, choice));
        EXPECT_EQ(choice.format, c.expected.format);
        EXPECT_EQ(choice.width, c.expected.width);
        EXPECT_EQ(choice.height, c.expected.height);
        EXPECT_EQ(choice.interval, c.expected.interval);
    }
}

TEST(CameraModes, ACameraWithoutDurationsOrModes) {
    CameraChoice choice;
    EXPECT_FALSE(ChooseCameraMode({}, {1280, 720, 333333}, choice));
    // The one listed size is taken although another was asked for, and an empty duration list
    // yields interval 0 rather than a failure.
    ASSERT_TRUE(ChooseCameraMode({{F::YUYV, 800, 600, {}}}, {1280, 720, 333333}, choice));
    EXPECT_EQ(choice.width, 800);
    EXPECT_EQ(choice.interval, 0) << "the device then runs at its own rate";
}

} // namespace
