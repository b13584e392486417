// The camera source drawn on real GL (Mesa, headless) from a stand-in camera: the picture
// matches the camera's, flips flip it, the colour key keys, and an unplugged camera shows a
// notice until it is back.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/locale_lookup.h"
#include "device_capture_source.h"
#include "engine_fixture.h"
#include "fake_camera.h"
#include "graphics/gl/gl.h"

namespace {

using namespace std::chrono_literals;

// Scene, render target and camera share this size, so each target pixel stands for one camera
// pixel and can be compared without scaling.
constexpr int kWidth = 320, kHeight = 180;
constexpr uint32_t kBackground = 0xFFFF0000; // red: nothing of the pattern is pure red

// The extra data is pasted into the camera's data block, so it must be written as "name : value"
// pairs. The camera is the first item of scene A, which is where the tests look for it.
std::string CameraScene(const std::string& extraData, int interval) {
    return "scenes : { A : { class : Scene sources : {\n"
           "cam : { class : DeviceCapture data : { device : \"Fake Cam\" resolutionWidth : 320 "
           "resolutionHeight : 180 frameInterval : " +
           std::to_string(interval) + " " + extraData +
           " } x : 0 y : 0 cx : 320 cy : 180 }\n"
           "} } B : { class : Scene } }\n";
}

// Runs the engine's scene on a real graphics system, with the test thread in the place of the
// video thread. A test starts the camera, waits for an uploaded picture, renders it into the
// target and reads the pixels back.
class CameraSource : public EngineHome {
protected:
    void SetUp() override {
        EngineHome::SetUp();
        // Each layout has one duration of its own, so the frame interval in the scene decides the
        // layout: 333333 leads to YUYV and 166666 to MJPEG.
        provider = std::make_shared<FakeCameraProvider>(std::vector<FakeCameraProvider::Camera>{
            {"Fake Cam",
             {{CameraPixelFormat::YUYV, kWidth, kHeight, {333333}},
              {CameraPixelFormat::MJPEG, kWidth, kHeight, {166666}}}}});
        SetCameraProvider(provider);
        GraphicsWindowInfo info;
        info.width = kWidth;
        info.height = kHeight;
        graphics = CreateD3D10System(info);
        // The engine and its sources draw through this global, so it is set before a test starts
        // the engine.
        GS = graphics.get();
        textureVS = GS->CreateVertexShaderFromFile("shaders/DrawTexture.vShader");
        texturePS = GS->CreatePixelShaderFromFile("shaders/DrawTexture.pShader");
        ASSERT_TRUE(textureVS && texturePS);
        target = GS->CreateRenderTarget(kWidth, kHeight, ColorFormat::BGRA, false);
        ASSERT_TRUE(target);
    }
    // The order matters: the session and the engine end while the graphics system still exists,
    // then the target and shaders go, and the system that made them goes last. The provider is
    // taken away once nothing here uses a camera.
    void TearDown() override {
        if (engine)
            engine->StopSceneSession();
        EngineHome::TearDown();
        GS->UnloadAllData();
        target.reset();
        textureVS.reset();
        texturePS.reset();
        GS = nullptr;
        graphics.reset();
        SetCameraProvider(nullptr);
    }

    // The camera class is registered after the engine starts and before the scene session does, so
    // that the scene's DeviceCapture item can find its class. The returned source is for use while
    // that session runs.
    DeviceCaptureSource& StartCamera(const std::string& extraData = "", int interval = 333333) {
        TestZundra& zundra = Start("[Video]\nFPS=30\n", CameraScene(extraData, interval));
        EXPECT_TRUE(RegisterDeviceCapture());
        zundra.StartSceneSession(kWidth, kHeight);
        SceneItem* item = zundra.GetScene()->GetSceneItem(0);
        EXPECT_NE(item, nullptr);
        auto* source = dynamic_cast<DeviceCaptureSource*>(item->GetSource());
        EXPECT_NE(source, nullptr);
        return *source;
    }
    // As the video thread does each frame, until the source has uploaded a new picture.
    bool RenderNewPicture(DeviceCaptureSource& source) {
        // The count is taken first, so a picture uploaded earlier does not satisfy the wait. On a
        // timeout the function returns false and leaves the target as it was.
        const uint64_t before = source.PicturesUploaded();
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (source.PicturesUploaded() == before) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            // The pause gives the camera's thread time to deliver. Preprocess is then called
            // again, as a frame reaches the texture through it and not by waiting alone.
            std::this_thread::sleep_for(5ms);
            engine->GetScene()->Preprocess();
        }
        Render();
        return true;
    }
    void Render() {
        GS->SetRenderTarget(target.get());
        GS->Ortho(0, kWidth, kHeight, 0, -100, 100);
        GS->SetViewport(0, 0, kWidth, kHeight);
        // With the blending below, whatever the source leaves transparent or undrawn stays red,
        // which the key, opacity and unplug tests measure.
        GS->ClearColorBuffer(kBackground);
        GS->EnableBlending(true);
        GS->BlendFunction(BlendType::SrcAlpha, BlendType::InvSrcAlpha, 1.0f);
        GS->LoadVertexShader(textureVS.get());
        GS->LoadPixelShader(texturePS.get());
        engine->GetScene()->Render();
    }
    // The target as RGB rows.
    std::vector<uint8_t> ReadRGB() {
        // A failed readback gives an empty vector, so callers check the size before they index
        // into it.
        std::vector<uint8_t> rgb;
        auto readback = GS->CreateReadbackBuffer(kWidth, kHeight);
        const uint8_t* data = nullptr;
        uint32_t pitch = 0;
        if (!readback || !readback->CopyFrom(target.get()) || !readback->Map(data, pitch))
            return rgb;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                // Mapped rows lie pitch bytes apart, which may be more than four bytes per pixel.
                // The target is BGRA, so bytes 2, 1 and 0 give red, green and blue.
                const uint8_t* p = data + size_t(y) * pitch + size_t(x) * 4;
                rgb.insert(rgb.end(), {p[2], p[1], p[0]});
            }
        readback->Unmap();
        return rgb;
    }

    // Kept by the fixture so that tests can unplug the camera and count how often it was opened.
    std::shared_ptr<FakeCameraProvider> provider;
    std::unique_ptr<GraphicsSystem> graphics;
    std::unique_ptr<Shader> textureVS, texturePS;
    std::unique_ptr<Texture> target;
};

TEST_F(CameraSource, BothLayoutsShowTheCamerasPictureAndFlipsFlipIt) {
    struct Case {
        const char* what;
        const char* data;
        int interval;
        bool bFlipX, bFlipY;
        CameraPixelFormat format;
    };
    const Case cases[] = {
        {"YUYV", "", 333333, false, false, CameraPixelFormat::YUYV},
        {"YUYV mirrored", "flipImageHorizontal : 1", 333333, true, false, CameraPixelFormat::YUYV},
        {"YUYV upside down", "flipImage : 1", 333333, false, true, CameraPixelFormat::YUYV},
        {"YUYV both", "flipImage : 1 flipImageHorizontal : 1", 333333, true, true,
         CameraPixelFormat::YUYV},
        // 60 frames per second only come as MJPEG from this camera.
        {"MJPEG", "", 166666, false, false, CameraPixelFormat::MJPEG},
        {"MJPEG both", "flipImage : 1 flipImageHorizontal : 1", 166666, true, true,
         CameraPixelFormat::MJPEG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceCaptureSource& source = StartCamera(c.data, c.interval);
        ASSERT_TRUE(RenderNewPicture(source));
        ASSERT_NE(source.Capture(), nullptr);
        EXPECT_EQ(source.Capture()->Started().format, c.format);
        std::vector<uint8_t> rgb = ReadRGB();
        ASSERT_EQ(rgb.size(), size_t(kWidth * kHeight * 3));
        // The expected pattern is flipped, not the picture read back. The limit of 30 dB used
        // below is a root mean square error of about 8 levels out of 255.
        const double psnr =
            CameraPatternPSNR(rgb.data(), kWidth * 3, kWidth, kHeight, c.bFlipX, c.bFlipY);
        // Comparing with the unflipped pattern as well shows that the flip really happened; 20 dB
        // means an error of about 25 levels.
        const double unflipped = CameraPatternPSNR(rgb.data(), kWidth * 3, kWidth, kHeight);
        EXPECT_GT(psnr, 30.0);
        if (c.bFlipX || c.bFlipY) {
            EXPECT_LT(unflipped, 20.0) << "the picture is not the unflipped one";
        }
        // The white square is where the flips put it.
        const int x = c.bFlipX ? kWidth - 5 : 4, y = c.bFlipY ? kHeight - 5 : 4;
        // The square is 22 pixels wide at this height, so a point 4 pixels in from both edges is
        // well inside it. Green is tested because the red background has none.
        EXPECT_GT(rgb[size_t((y * kWidth + x) * 3 + 1)], 230);
        // Every case has its own scene text, so the session, the engine and the settings are
        // closed before the next start.
        engine->StopSceneSession();
        StopEngine();
        CloseSettings();
    }
}

TEST_F(CameraSource, TheColourKeyTakesOutItsColourOnly) {
    // The green bar (16, 235, 16) keyed; the other bars stay.
    DeviceCaptureSource& source =
        StartCamera("useChromaKey : 1 keyColor : -15672560 keySimilarity : 10 keyBlend : 5 "
                    "keySpillReduction : 0");
    ASSERT_TRUE(RenderNewPicture(source));
    std::vector<uint8_t> rgb = ReadRGB();
    ASSERT_FALSE(rgb.empty());
    auto at = [&](int x, int y) { return &rgb[size_t((y * kWidth + x) * 3)]; };
    const int barY = kHeight / 2;
    // Bars are 40 pixels wide, so this is x = 140, the middle of bar 3, which spans 120 to 159.
    // Sampling the middle keeps chroma shared across a bar's edge out of the result.
    const uint8_t* green = at(kWidth * 3 / 8 + kWidth / 16, barY);
    EXPECT_GT(green[0], 230) << "the background shows through the keyed bar";
    EXPECT_LT(green[1], 30);
    const uint8_t* cyan = at(kWidth * 2 / 8 + kWidth / 16, barY);
    EXPECT_LT(cyan[0], 40) << "cyan is no key colour";
    EXPECT_GT(cyan[1], 220);
    // The ramp starts at row 120. Here, at x = 160, it is 125 in all three channels, and a key
    // that tinted it would pull them apart.
    const uint8_t* grey = at(kWidth / 2, kHeight - 4);
    EXPECT_NEAR(grey[0], grey[1], 4) << "grey ramp untouched";
}

TEST_F(CameraSource, OpacityLetsTheBackgroundThrough) {
    DeviceCaptureSource& source = StartCamera("opacity : 50");
    ASSERT_TRUE(RenderNewPicture(source));
    std::vector<uint8_t> rgb = ReadRGB();
    ASSERT_FALSE(rgb.empty());
    // The black corner square over red at half opacity.
    const uint8_t* p = &rgb[size_t((4 * kWidth + kWidth - 5) * 3)];
    // Black at half opacity over red 255 leaves about 127 in red and nothing in green.
    EXPECT_NEAR(p[0], 127, 6);
    EXPECT_LT(p[1], 8);
}

TEST_F(CameraSource, AnUnpluggedCameraShowsANoticeAndThenItsPictureAgain) {
    DeviceCaptureSource& source = StartCamera();
    ASSERT_TRUE(RenderNewPicture(source));
    EXPECT_EQ(source.NoticeId(), 0u);

    provider->Unplug("Fake Cam");
    const auto end = std::chrono::steady_clock::now() + 10s;
    // The notice appears while the scene is being preprocessed, so the loop has to keep calling
    // that. An id of 0 stands for no notice.
    while (source.NoticeId() == 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(5ms);
        engine->GetScene()->Preprocess();
    }
    ASSERT_NE(source.NoticeId(), 0u);
    EXPECT_EQ(engine->GetTopStatusText(), Str("Sources.DeviceCapture.Unplugged"));
    Render();
    std::vector<uint8_t> rgb = ReadRGB();
    ASSERT_FALSE(rgb.empty());
    EXPECT_EQ(rgb[size_t((4 * kWidth + 4) * 3)], 255) << "nothing drawn: the background";
    // Green decides here: the pattern's white corner would also have red 255, but its green would
    // be 255 too.
    EXPECT_EQ(rgb[size_t((4 * kWidth + 4) * 3 + 1)], 0);

    provider->Replug("Fake Cam");
    // The source has to open the camera anew after the replug, so this waits for a fresh upload
    // before the notice is expected to be gone.
    ASSERT_TRUE(RenderNewPicture(source));
    EXPECT_EQ(source.NoticeId(), 0u);
    EXPECT_EQ(engine->GetTopStatusText(), "");
    rgb = ReadRGB();
    EXPECT_GT(CameraPatternPSNR(rgb.data(), kWidth * 3, kWidth, kHeight), 30.0);
}

TEST_F(CameraSource, ChangedSettingsRestartTheCameraInTheNewMode) {
    DeviceCaptureSource& source = StartCamera();
    ASSERT_TRUE(RenderNewPicture(source));
    EXPECT_EQ(source.Capture()->Started().format, CameraPixelFormat::YUYV);
    XElement* data = engine->GetScene()->GetSceneItem(0)->GetElement()->GetElement("data");
    ASSERT_NE(data, nullptr);
    // The element is the scene item's own data, so the source finds the new value when
    // UpdateSettings makes it look again.
    data->SetInt("frameInterval", 166666);
    source.UpdateSettings();
    ASSERT_TRUE(RenderNewPicture(source));
    EXPECT_EQ(source.Capture()->Started().format, CameraPixelFormat::MJPEG);
    // One open from the start and one from the changed interval.
    EXPECT_EQ(provider->Opens("Fake Cam"), 2);
    // Opacity alone does not reopen the camera.
    data->SetInt("opacity", 80);
    source.UpdateSettings();
    EXPECT_EQ(provider->Opens("Fake Cam"), 2);
}

} // namespace
