// A whole recording session with a stand-in camera in a corner of the scene, in this
// process: the recorded picture shows the camera's pattern there, the camera's thread runs
// beside the engine's (for ThreadSanitizer), and a frame is kept as a screenshot.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stb/stb_image_write.h>
#include <thread>

#include "device_capture_source.h"
#include "engine_fixture.h"
#include "fake_camera.h"
#include "session_support.h"
#include "sources/source_classes.h"

namespace {

constexpr int kBaseWidth = 640, kBaseHeight = 360;
constexpr int kCamWidth = 320, kCamHeight = 180;
constexpr int kCamX = 320, kCamY = 180;

class CameraSession : public EngineHome {
protected:
    void SetUp() override {
        EngineHome::SetUp();
        if (!Display() || !std::getenv("PULSE_SERVER"))
            GTEST_SKIP() << "needs the Xvfb and PulseAudio of scripts/with-services";
        if (!HaveTool("ffmpeg"))
            GTEST_SKIP() << "needs ffmpeg";
        WithDisplay();
        provider = std::make_shared<FakeCameraProvider>(std::vector<FakeCameraProvider::Camera>{
            {"Fake Cam",
             {{CameraPixelFormat::YUYV, kCamWidth, kCamHeight, {333333}},
              {CameraPixelFormat::MJPEG, kCamWidth, kCamHeight, {166666}}}}});
        SetCameraProvider(provider);
    }
    void TearDown() override {
        EngineHome::TearDown();
        SetCameraProvider(nullptr);
    }

    // The scene: the logo image over the whole canvas, the camera in the bottom-right quarter.
    TestZundra& StartEngine(int frameInterval) {
        const std::string logo = std::string(TIDRA_DATA_DIR) + "/demo/tidra-logo.png";
        const std::string scenes =
            "scenes : {\nMain : { class : Scene sources : {\n"
            "logo : { class : BitmapImageSource data : { path : \"" +
            logo +
            "\" } x : 0 y : 0 cx : 640 cy : 360 }\n"
            "camera : { class : DeviceCapture data : { device : \"Fake Cam\" resolutionWidth : "
            "320 resolutionHeight : 180 frameInterval : " +
            std::to_string(frameInterval) +
            " } x : 320 y : 180 cx : 320 cy : 180 }\n"
            "} }\nOther : { class : Scene }\n}\n";
        TestZundra& zundra =
            Start("[Video]\nFPS=30\nBaseWidth=640\nBaseHeight=360\n[Publish]\nMode=1\nSavePath=" +
                      Prog("save") + "\n",
                  scenes, BuiltInSourceClasses());
        EXPECT_TRUE(RegisterDeviceCapture());
        return zundra;
    }

    std::shared_ptr<FakeCameraProvider> provider;
};

TEST_F(CameraSession, TheRecordingShowsTheCamerasPatternInItsCorner) {
    struct Case {
        const char* what;
        int interval;
    };
    const Case cases[] = {{"yuyv", 333333}, {"mjpeg", 166666}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestZundra& zundra = StartEngine(c.interval);
        const std::string file = home / (std::string("camera-") + c.what + ".mp4");
        zundra.SetRecordingFile(file);
        ASSERT_TRUE(zundra.StartStream());
        // Counted in encoded frames, not seconds: under a sanitizer on a busy machine the
        // session runs far slower than its frame rate. 90 frames: the camera is long running
        // by the last of them.
        for (int i = 0; i < 12000 && zundra.GetStreamStatistics().framesEncoded < 90; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        zundra.StopStream();
        EXPECT_GT(provider->FramesSent(), 10u);

        const auto frames = DecodeVideoRGB(file, kBaseWidth, kBaseHeight);
        ASSERT_GT(frames.size(), 20u);
        // The last frames: the camera has long been running by then.
        const std::vector<uint8_t>& frame = frames[frames.size() - 5];
        const uint8_t* corner = frame.data() + (size_t(kCamY) * kBaseWidth + kCamX) * 3;
        const double psnr = CameraPatternPSNR(corner, kBaseWidth * 3, kCamWidth, kCamHeight);
        std::printf("camera pattern PSNR in the recording (%s): %.1f dB\n", c.what, psnr);
        EXPECT_GT(psnr, 30.0);

        const std::string shots = std::string(TIDRA_BINARY_DIR) + "/screenshots";
        std::filesystem::create_directories(shots);
        const std::string png = shots + "/camera-recording-" + c.what + ".png";
        EXPECT_TRUE(
            stbi_write_png(png.c_str(), kBaseWidth, kBaseHeight, 3, frame.data(), kBaseWidth * 3));
        StopEngine();
        CloseSettings();
    }
}

} // namespace
