// The capture thread against a stand-in camera: pictures arrive, the newest wins, an
// unplugged camera is reported and taken up again when it comes back, and the thread stops
// at once.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "camera_capture.h"
#include "fake_camera.h"

namespace {

using namespace std::chrono_literals;

// Waits (bounded, never asserted on time) until the condition holds.
template <typename Condition> bool WaitFor(Condition condition, std::chrono::seconds bound = 10s) {
    // The steady clock is used so that a change of the system time cannot shorten or stretch the
    // wait.
    const auto end = std::chrono::steady_clock::now() + bound;
    // The condition runs on the calling thread and is not run again once it has given true. It may
    // therefore have an effect, such as taking a picture and storing the pointer in a captured
    // variable.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Gives each test its own fake provider, installed for the whole process, and keeps a shared
// pointer to it so that a test can unplug cameras and read the counters. Captures are locals of
// the test bodies, so they have ended before TearDown removes the provider.
class CameraCaptureTest : public testing::Test {
protected:
    void SetUp() override {
        provider = std::make_shared<FakeCameraProvider>(
            std::vector<FakeCameraProvider::Camera>{{"Fake Cam", TypicalCameraModes()}});
        SetCameraProvider(provider);
    }
    void TearDown() override { SetCameraProvider(nullptr); }

    std::shared_ptr<FakeCameraProvider> provider;
};

TEST_F(CameraCaptureTest, PicturesArriveInTheChosenLayout) {
    struct Case {
        const char* what;
        // Width, height and the time between frames in units of 100 ns: 333333 is about 30 frames
        // a second and 166666 about 60.
        CameraRequest request;
        CameraPicture::Layout layout;
        int width, height;
    };
    const Case cases[] = {
        {"720p30 YUYV", {1280, 720, 333333}, CameraPicture::Layout::Packed422, 1280, 720},
        {"480p30 YUYV", {640, 480, 333333}, CameraPicture::Layout::Packed422, 640, 480},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CameraCapture capture("Fake Cam", c.request);
        const CameraPicture* picture = nullptr;
        ASSERT_TRUE(WaitFor([&] { return (picture = capture.TakeLatest()) != nullptr; }));
        EXPECT_EQ(capture.GetState(), CameraCapture::State::Running);
        EXPECT_EQ(picture->layout, c.layout);
        EXPECT_EQ(picture->width, c.width);
        EXPECT_EQ(picture->height, c.height);
        const std::vector<uint8_t> expected = PatternYUYV(c.width, c.height);
        // Packed 4:2:2 takes two bytes a pixel, so a row 1280 wide has 2560 bytes. This must hold
        // before the comparison below, which reads the plane as one unbroken run of
        // expected.size() bytes.
        ASSERT_EQ(picture->planes[0].stride, c.width * 2);
        EXPECT_EQ(std::vector<uint8_t>(picture->planes[0].data,
                                       picture->planes[0].data + expected.size()),
                  expected);
    }
}

TEST_F(CameraCaptureTest, MjpegFramesAreDecodedOnTheCaptureThread) {
    // Only MJPEG offers 720p at 60 here, so asking for it takes that layout.
    provider = std::make_shared<FakeCameraProvider>(
        std::vector<FakeCameraProvider::Camera>{{"Jpeg Cam",
                                                 {{CameraPixelFormat::MJPEG, 640, 360, {166666}},
                                                  {CameraPixelFormat::YUYV, 640, 360, {666666}}}}});
    SetCameraProvider(provider);
    // YUYV offers just 666666 here, about 15 frames a second, so an interval of 166666 can be met
    // by the MJPEG mode alone.
    CameraCapture capture("Jpeg Cam", {640, 360, 166666});
    const CameraPicture* picture = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (picture = capture.TakeLatest()) != nullptr; }));
    EXPECT_EQ(picture->layout, CameraPicture::Layout::Planar);
    EXPECT_EQ(capture.Started().format, CameraPixelFormat::MJPEG);
    EXPECT_EQ(picture->planes[0].width, 640);
    // The second plane has half the width of the first, as colour planes do when they are
    // subsampled across.
    EXPECT_EQ(picture->planes[1].width, 320);
    EXPECT_GT(capture.ThreadCpuSeconds(), 0.0);
}

TEST_F(CameraCaptureTest, TheNewestPictureWinsAndATakenOneStaysUntilTheNextTake) {
    CameraCapture capture("Fake Cam", {640, 480, 333333});
    const CameraPicture* first = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (first = capture.TakeLatest()) != nullptr; }));
    // Copied out now, because the picture behind the pointer is promised to last just until the
    // next take.
    const uint64_t firstSequence = first->sequence;
    // The video thread is busy for a while: frames pile up, only the newest is kept.
    ASSERT_TRUE(WaitFor([&] { return capture.FramesCaptured() >= firstSequence + 4; }));
    EXPECT_EQ(first->sequence, firstSequence) << "the taken picture is never written over";
    const CameraPicture* next = capture.TakeLatest();
    ASSERT_NE(next, nullptr);
    EXPECT_GE(next->sequence, firstSequence + 4);
    // Four or more frames came after the first and one of them was taken, so about three went
    // unused; asking for two leaves some slack.
    EXPECT_GE(capture.FramesDropped(), 2u);
    // Nothing new yet right after a take of the newest... or one more frame; never an old one.
    if (const CameraPicture* again = capture.TakeLatest()) {
        // A second take may find a frame that arrived in between, so both null and a newer picture
        // are accepted.
        EXPECT_GT(again->sequence, next->sequence);
    }
}

TEST_F(CameraCaptureTest, DeviceBuffersGoBackSoTheCameraNeverRunsDry) {
    {
        CameraCapture capture("Fake Cam", {640, 480, 333333});
        // A slow video thread: one take for every few frames, for a while.
        uint64_t taken = 0;
        for (int i = 0; i < 8; ++i) {
            // Set from the current count in every round, so each round needs three new frames. If
            // buffers were held back, the count would stand still and the wait would run out.
            const uint64_t target = capture.FramesCaptured() + 3;
            ASSERT_TRUE(WaitFor([&] { return capture.FramesCaptured() >= target; }))
                << "frames stopped coming: buffers were not given back";
            if (capture.TakeLatest())
                ++taken;
        }
        // There are eight rounds, so each of them must have yielded a picture.
        EXPECT_GE(taken, 8u);
        // The counters change on the capture thread, so they are read under the provider's mutex.
        // The lock is declared after capture and so is released before capture is destroyed, which
        // is when the last buffers go back.
        std::lock_guard lock(provider->mutex);
        EXPECT_LE(provider->mostLent, 3) << "the one drawn, the one waiting and the one arriving";
    }
    std::lock_guard lock(provider->mutex);
    EXPECT_EQ(provider->lent, 0) << "all returned when the capture ends";
}

TEST_F(CameraCaptureTest, AnUnpluggedCameraIsReportedAndTakenUpAgainWhenItReturns) {
    CameraCapture capture("Fake Cam", {640, 480, 333333});
    // Waits for the camera to be running first, so that the unplugging hits an open device and not
    // one still being started.
    ASSERT_TRUE(WaitFor([&] { return capture.GetState() == CameraCapture::State::Running; }));
    provider->Unplug("Fake Cam");
    ASSERT_TRUE(WaitFor([&] { return capture.GetState() == CameraCapture::State::Unplugged; }));
    // Empties out pictures left from before the unplugging, so the take after the return must
    // deliver a new one.
    while (capture.TakeLatest()) {
    }
    const uint64_t before = capture.FramesCaptured();
    provider->Replug("Fake Cam");
    ASSERT_TRUE(WaitFor([&] { return capture.GetState() == CameraCapture::State::Running; }));
    ASSERT_TRUE(WaitFor([&] { return capture.TakeLatest() != nullptr; }));
    EXPECT_GT(capture.FramesCaptured(), before);
    // One open at the start and one after the return; more would mean that the camera had been
    // opened again needlessly.
    EXPECT_EQ(provider->Opens("Fake Cam"), 2);
}

TEST_F(CameraCaptureTest, AMissingOrUnusableCameraIsReported) {
    {
        CameraCapture capture("No Such Cam", {640, 480, 333333});
        // A name that matches no camera gives the same state as one pulled out, which leaves room
        // for it to appear later.
        EXPECT_TRUE(WaitFor([&] { return capture.GetState() == CameraCapture::State::Unplugged; }));
        EXPECT_EQ(capture.TakeLatest(), nullptr);
    }
    // This camera is present but lists no modes, so there is nothing to choose from and the state
    // is Failed, not Unplugged.
    provider = std::make_shared<FakeCameraProvider>(
        std::vector<FakeCameraProvider::Camera>{{"Odd Cam", {}}});
    SetCameraProvider(provider);
    CameraCapture capture("Odd Cam", {640, 480, 333333});
    EXPECT_TRUE(WaitFor([&] { return capture.GetState() == CameraCapture::State::Failed; }));
}

TEST_F(CameraCaptureTest, StoppingWakesAThreadWaitingForASlowCamera) {
    provider = std::make_shared<FakeCameraProvider>(std::vector<FakeCameraProvider::Camera>{
        {"Slow Cam", {{CameraPixelFormat::YUYV, 64, 48, {600000000}}}}}); // a frame a minute
    SetCameraProvider(provider);
    // Held by pointer so that the test decides the moment of destruction.
    auto capture = std::make_unique<CameraCapture>("Slow Cam", CameraRequest{64, 48, 600000000});
    // The first frame comes soon and the next is a minute away, so from here on the capture thread
    // is waiting for the camera.
    ASSERT_TRUE(WaitFor([&] { return capture->FramesCaptured() == 1; }));
    capture.reset(); // would hang for the read's wait if the stop did not interrupt it
    SUCCEED();
}

} // namespace
