// The V4L2 layer against the kernel's own answers, where this machine has a camera node.
#include <gtest/gtest.h>

#include "camera_capture.h"
#include "camera_modes.h"
#include "v4l2_device.h"

namespace {

TEST(V4L2, EveryListedCameraOpensAndOffersModes) {
    // The nodes come from the machine itself, so an empty list skips the test instead of failing
    // it.
    const std::vector<V4L2Node> nodes = ListV4L2Cameras();
    if (nodes.empty())
        GTEST_SKIP() << "no V4L2 camera that streams YUYV or MJPEG on this machine";
    for (const V4L2Node& node : nodes) {
        SCOPED_TRACE(node.path + " " + node.name);
        EXPECT_FALSE(node.name.empty());
        std::string error;
        // Opens by the listed name, not the path, so this also checks that a listed name leads
        // back to a device.
        std::unique_ptr<CameraDevice> device = V4L2Provider().Open(node.name, error);
        ASSERT_TRUE(device) << error;
        EXPECT_FALSE(device->Modes().empty());
    }
}

TEST(V4L2, TheFirstCameraStreamsAFrame) {
    const std::vector<V4L2Node> nodes = ListV4L2Cameras();
    if (nodes.empty())
        GTEST_SKIP() << "no V4L2 camera that streams YUYV or MJPEG on this machine";
    std::string error;
    std::unique_ptr<CameraDevice> device = OpenV4L2Device(nodes[0].path, error);
    ASSERT_TRUE(device) << error;
    CameraChoice choice;
    // 640 by 480 is only the request; Start below gets the mode picked from the device's own list.
    ASSERT_TRUE(ChooseCameraMode(device->Modes(), {640, 480, 333333}, choice));
    CameraStreamFormat format;
    ASSERT_TRUE(
        device->Start(choice.format, choice.width, choice.height, choice.interval, format, error))
        << error;
    CameraFrameView frame;
    CameraRead result = CameraRead::Timeout;
    // Only a Timeout is tried again, at most 20 times; any other result ends the loop at once.
    for (int i = 0; i < 20 && result == CameraRead::Timeout; ++i)
        result = device->Read(500, frame);
    ASSERT_EQ(result, CameraRead::Frame);
    EXPECT_GT(frame.size, 0u);
    // Given back last, after the view's final use.
    device->Release(frame);
}

TEST(V4L2, NamesThatAreNoCameraDoNotOpen) {
    // An unknown name, a device node that exists but is no camera, and a path that does not exist.
    const char* names[] = {"No Such Camera", "/dev/null", "/dev/video-does-not-exist"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // Fresh for each name, so an earlier message cannot satisfy the check below.
        std::string error;
        EXPECT_EQ(V4L2Provider().Open(name, error), nullptr);
        EXPECT_FALSE(error.empty());
    }
}

} // namespace
