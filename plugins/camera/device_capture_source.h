// DeviceCaptureSource ("DeviceCapture"): a camera.
//
// Keys of its "data" element: "device" (the name the device list gives), "resolutionWidth"
// and "resolutionHeight" (taken when "customResolution" is not 0; else the camera's
// largest size), "frameInterval" (100-ns units, default 666666), "flipImage" (upside
// down), "flipImageHorizontal" (mirrored), "opacity" (percent, default 100), and the
// chroma key: "useChromaKey", "keyColor" (0xAARRGGBB, default white), "keySimilarity"
// (default 0), "keyBlend" (default 80) and "keySpillReduction" (default 50), each in
// hundredths of the shader's range. "flipOldImage" and "usePreferredType" are read and
// have no effect: there is one renderer, and the layout is chosen by the frame rate the
// camera can keep (YUYV when it can, since it needs no decoding).
//
// A CameraCapture thread delivers pictures; Preprocess uploads the newest one (YUYV as it
// came, JPEG frames as their decoded planes, no larger than the size drawn last needs) and Render
// draws it through the YUV shaders, which also do the colour key. While the camera is missing
// nothing is drawn and a status notice says so; it goes when the camera is back.
//
// Threads: Preprocess and Render on the video thread; construction, UpdateSettings and the
// setters on the UI thread under the scene lock (UpdateSettings takes it itself).
#pragma once

#include <cstdint>
#include <memory>

#include "base/strings.h"
#include "camera_capture.h"
#include "core/image_source.h"

class XElement;
class Texture;
class Shader;
struct ShaderParam;

class DeviceCaptureSource : public ImageSource {
public:
    explicit DeviceCaptureSource(XElement* data);
    ~DeviceCaptureSource() override;
    DeviceCaptureSource(const DeviceCaptureSource&) = delete;
    DeviceCaptureSource& operator=(const DeviceCaptureSource&) = delete;

    void Preprocess() override;
    void Render(const Vect2& pos, const Vect2& size) override;
    Vect2 GetSize() const override;
    void UpdateSettings() override;
    void SetInt(const String& name, int value) override;
    bool GetInt(const String& name, int& out) const override;

    // For diagnostics, tests and the benchmark.
    const CameraCapture* Capture() const { return capture.get(); }
    uint32_t NoticeId() const { return noticeID; }
    uint64_t PicturesUploaded() const { return picturesUploaded; }
    // CPU time spent in Preprocess and Render (video thread), in seconds.
    double VideoThreadCpuSeconds() const { return videoCpuNanoseconds * 1e-9; }

private:
    enum class Notice { Clear, Unplugged, Failed };
    void ShowNotice(Notice notice);
    void Upload(const CameraPicture& picture);
    bool EnsureTextures(const CameraPicture& picture);

    XElement* data = nullptr;
    String device;
    CameraRequest request;
    bool bFlipVertical = false;
    bool bFlipHorizontal = false;
    int opacity = 100;
    bool bUseChromaKey = false;
    uint32_t keyColor = 0xFFFFFFFF;
    int keySimilarity = 0;
    int keyBlend = 80;
    int keySpillReduction = 50;

    std::unique_ptr<CameraCapture> capture;
    std::unique_ptr<Shader> packedShader, planarShader;
    std::unique_ptr<Texture> textures[3];
    CameraPicture::Layout textureLayout = CameraPicture::Layout::Packed422;
    int pictureWidth = 0, pictureHeight = 0; // as uploaded
    int streamWidth = 0, streamHeight = 0;   // as the camera sends it
    bool bFullRange = false;
    bool bHavePicture = false;
    uint64_t picturesUploaded = 0;
    uint64_t videoCpuNanoseconds = 0;

    Notice shownNotice = Notice::Clear;
    uint32_t noticeID = 0;
};

// Registers "DeviceCapture" with the engine (what the plug-in's LoadPlugin does).
bool RegisterDeviceCapture();
