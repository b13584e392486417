/*
 * Shows a camera as a scene source: settings pick a device and a mode, a CameraCapture delivers
 * pictures, and the video thread turns them into textures and draws them. UpdateSettings creates
 * or replaces the capture; Preprocess then follows its state and hands a new picture to Upload,
 * which fills the textures that EnsureTextures has sized. Render draws from those textures, so it
 * can repeat the last picture when no new one has come. bHavePicture links the two: Upload sets
 * it, and a lost camera, a failed texture or a new capture clears it.
 */
#include "device_capture_source.h"

#include <cmath>
#include <cstring>
#include <ctime>

#include "base/locale_lookup.h"
#include "base/log.h"
#include "base/text_convert.h"
#include "base/xconfig.h"
#include "core/api_interface.h"
#include "graphics/graphics_system.h"
#include "sources/source_util.h"

namespace {

// Holds the scene mutex for the life of the object, so the early returns in UpdateSettings leave
// it too. API must not turn null or non-null while a scope is open, or enter and leave would no
// longer pair up.
class SceneLockScope {
public:
    SceneLockScope() {
        if (API)
            API->EnterSceneMutex();
    }
    ~SceneLockScope() {
        if (API)
            API->LeaveSceneMutex();
    }
    SceneLockScope(const SceneLockScope&) = delete;
    SceneLockScope& operator=(const SceneLockScope&) = delete;
};

// CPU time of the calling thread, for the source's own account of what it costs.
class ThreadCpuMeter {
public:
    // The total is held by reference and must outlive the meter. The destructor adds to it, so
    // early returns of Preprocess and Render are counted as well.
    explicit ThreadCpuMeter(uint64_t& total) : sum(total), start(Now()) {}
    ~ThreadCpuMeter() { sum += Now() - start; }
    ThreadCpuMeter(const ThreadCpuMeter&) = delete;
    ThreadCpuMeter& operator=(const ThreadCpuMeter&) = delete;

private:
    // This clock stands still while the thread sleeps or is blocked, so waiting is not counted as
    // cost.
    static uint64_t Now() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
    }
    uint64_t& sum;
    uint64_t start;
};

std::unique_ptr<ImageSource> CreateDeviceCapture(XElement* data) {
    if (!data)
        return nullptr;
    return std::make_unique<DeviceCaptureSource>(data);
}

// rowBytes is the picture data in one row, without the padding that plane.stride may include.
void CopyPlane(const CameraPicture::Plane& plane, int rowBytes, Texture& texture) {
    uint8_t* mapped = nullptr;
    uint32_t pitch = 0;
    if (!texture.Map(mapped, pitch))
        return;
    // Bounding by the pitch keeps a row from running into the next one, or past the mapping on the
    // last row.
    const size_t bytes = size_t(std::min<uint32_t>(uint32_t(rowBytes), pitch));
    // A single copy needs equal row lengths and no padding: 1280 bytes with stride and pitch 1280
    // qualify, while a pitch of 1536 goes row by row.
    if (pitch == uint32_t(plane.stride) && bytes == pitch) {
        std::memcpy(mapped, plane.data, size_t(pitch) * size_t(plane.height));
    } else {
        for (int y = 0; y < plane.height; ++y)
            std::memcpy(mapped + size_t(pitch) * size_t(y),
                        plane.data + size_t(plane.stride) * size_t(y), bytes);
    }
    texture.Unmap();
}

} // namespace

DeviceCaptureSource::DeviceCaptureSource(XElement* element) : data(element) {
    // Without a graphics system the shaders stay null, and Render then draws nothing.
    if (GS) {
        packedShader = GS->CreatePixelShaderFromFile("shaders/CameraYUYV.pShader");
        planarShader = GS->CreatePixelShaderFromFile("shaders/CameraYUVPlanar.pShader");
    }
    UpdateSettings();
}

DeviceCaptureSource::~DeviceCaptureSource() {
    capture.reset();
    // The status line belongs to the API, so it would outlive the source if it were not removed
    // here.
    ShowNotice(Notice::Clear);
}

void DeviceCaptureSource::UpdateSettings() {
    // Held across the whole update, because the capture that Preprocess and Render use on the
    // video thread is destroyed and made anew below.
    SceneLockScope lock;
    const String newDevice = data->GetString("device");
    CameraRequest newRequest;
    if (data->GetInt("customResolution", 1) != 0) {
        newRequest.width = data->GetInt("resolutionWidth", 0);
        newRequest.height = data->GetInt("resolutionHeight", 0);
    }
    // The default is about 15 frames a second (10000000 / 666666). Negative values become 0 before
    // the comparison below, so they do not count as a change from 0.
    newRequest.interval = data->GetInt("frameInterval", 666666);
    if (newRequest.interval < 0)
        newRequest.interval = 0;
    bFlipVertical = data->GetInt("flipImage", 0) != 0;
    bFlipHorizontal = data->GetInt("flipImageHorizontal", 0) != 0;
    opacity = data->GetInt("opacity", 100);
    bUseChromaKey = data->GetInt("useChromaKey", 0) != 0;
    // The default -1 becomes 0xFFFFFFFF, opaque white.
    keyColor = uint32_t(data->GetInt("keyColor", -1));
    keySimilarity = data->GetInt("keySimilarity", 0);
    keyBlend = data->GetInt("keyBlend", 80);
    keySpillReduction = data->GetInt("keySpillReduction", 50);

    // Only a new device, size or interval restarts the camera; the picture settings above take
    // effect without interrupting the stream.
    const bool bSame = capture && newDevice == device && newRequest.width == request.width &&
                       newRequest.height == request.height &&
                       newRequest.interval == request.interval;
    if (bSame)
        return;
    // The old capture goes before the new one is made, since both may want the same device node
    // and a node streams for one owner at a time.
    capture.reset();
    device = newDevice;
    request = newRequest;
    // The old camera's picture must not be drawn any more, and zero sizes make GetSize fall back
    // to the request until a new picture comes.
    bHavePicture = false;
    streamWidth = streamHeight = 0;
    if (device.empty()) {
        AppWarning("DeviceCapture: no device set");
        return;
    }
    capture = std::make_unique<CameraCapture>(AnsiToUtf8(device), request);
}

// Changes the live value but not data, so the next UpdateSettings puts the stored one back. Other
// names are ignored.
void DeviceCaptureSource::SetInt(const String& name, int value) {
    if (EqualsI(name, "opacity"))
        opacity = value;
    else if (EqualsI(name, "flipImage"))
        bFlipVertical = value != 0;
    else if (EqualsI(name, "flipImageHorizontal"))
        bFlipHorizontal = value != 0;
    else if (EqualsI(name, "useChromaKey"))
        bUseChromaKey = value != 0;
    else if (EqualsI(name, "keyColor"))
        keyColor = uint32_t(value);
    else if (EqualsI(name, "keySimilarity"))
        keySimilarity = value;
    else if (EqualsI(name, "keyBlend"))
        keyBlend = value;
    else if (EqualsI(name, "keySpillReduction"))
        keySpillReduction = value;
}

bool DeviceCaptureSource::GetInt(const String& name, int& out) const {
    if (EqualsI(name, "opacity"))
        out = opacity;
    else if (EqualsI(name, "flipImage"))
        out = bFlipVertical;
    else if (EqualsI(name, "flipImageHorizontal"))
        out = bFlipHorizontal;
    else if (EqualsI(name, "useChromaKey"))
        out = bUseChromaKey;
    else
        return false;
    return true;
}

Vect2 DeviceCaptureSource::GetSize() const {
    // The camera's own size, also when its JPEG frames are decoded smaller.
    if (streamWidth > 0 && streamHeight > 0)
        return Vect2(float(streamWidth), float(streamHeight));
    return Vect2(float(std::max(request.width, 0)), float(std::max(request.height, 0)));
}

// Keeps at most one status line per source, with noticeID 0 while there is none. Going from
// Unplugged to Failed rewrites the same line, and a repeated notice returns at once, so Preprocess
// can call this on every pass.
void DeviceCaptureSource::ShowNotice(Notice notice) {
    if (notice == shownNotice || !API)
        return;
    if (notice == Notice::Clear) {
        API->RemoveStatusText(noticeID);
        noticeID = 0;
    } else {
        const String text = Str(notice == Notice::Unplugged ? "Sources.DeviceCapture.Unplugged"
                                                            : "Sources.DeviceCapture.Failed");
        if (noticeID)
            API->SetStatusText(noticeID, text);
        else
            noticeID = API->AddStatusText(text, 2);
    }
    shownNotice = notice;
}

// Reuses the textures while layout and sizes match. A failed creation leaves its slot null, so the
// next picture does not fit and tries again.
bool DeviceCaptureSource::EnsureTextures(const CameraPicture& picture) {
    if (!GS)
        return false;
    const bool bPacked = picture.layout == CameraPicture::Layout::Packed422;
    auto fits = [&](int i, int w, int h) {
        return textures[i] && textures[i]->Width() == uint32_t(w) &&
               textures[i]->Height() == uint32_t(h);
    };
    bool bFits = textureLayout == picture.layout;
    if (bPacked) {
        // One RGBA texel holds the four bytes of two YUYV pixels, so 640 pixels need 320 texels
        // and 641 round up to 321.
        bFits = bFits && fits(0, (picture.width + 1) / 2, picture.height);
    } else {
        for (int i = 0; i < 3; ++i)
            bFits = bFits && fits(i, picture.planes[i].width, picture.planes[i].height);
    }
    if (bFits)
        return true;
    // All three are dropped, so a change from planar to packed does not keep chroma textures that
    // are no longer drawn.
    for (auto& t : textures)
        t.reset();
    textureLayout = picture.layout;
    if (bPacked) {
        textures[0] = GS->CreateTexture(uint32_t((picture.width + 1) / 2), uint32_t(picture.height),
                                        ColorFormat::RGBA, nullptr, false, false);
        return textures[0] != nullptr;
    }
    for (int i = 0; i < 3; ++i) {
        textures[i] =
            GS->CreateTexture(uint32_t(picture.planes[i].width), uint32_t(picture.planes[i].height),
                              ColorFormat::Grayscale, nullptr, false, false);
        if (!textures[i])
            return false;
    }
    return true;
}

void DeviceCaptureSource::Upload(const CameraPicture& picture) {
    if (!EnsureTextures(picture)) {
        bHavePicture = false;
        return;
    }
    if (picture.layout == CameraPicture::Layout::Packed422) {
        CopyPlane(picture.planes[0], picture.width * 2, *textures[0]);
    } else {
        for (int i = 0; i < 3; ++i)
            CopyPlane(picture.planes[i], picture.planes[i].width, *textures[i]);
    }
    pictureWidth = picture.width;
    pictureHeight = picture.height;
    bFullRange = picture.bFullRange;
    bHavePicture = true;
    ++picturesUploaded;
}

void DeviceCaptureSource::Preprocess() {
    ThreadCpuMeter meter(videoCpuNanoseconds);
    if (!capture)
        return;
    switch (capture->GetState()) {
    case CameraCapture::State::Unplugged:
        ShowNotice(Notice::Unplugged);
        bHavePicture = false;
        return;
    case CameraCapture::State::Failed:
        ShowNotice(Notice::Failed);
        bHavePicture = false;
        return;
    case CameraCapture::State::Running:
        ShowNotice(Notice::Clear);
        break;
    // A notice from an earlier failure stays up until the camera really runs.
    case CameraCapture::State::Starting:
        break;
    }
    // Null leaves the textures alone, and Render goes on with the last picture.
    if (const CameraPicture* picture = capture->TakeLatest()) {
        if (!streamWidth) {
            // The picture may have been decoded smaller than the stream, so the size comes from
            // the started mode.
            const CameraChoice started = capture->Started();
            streamWidth = started.width;
            streamHeight = started.height;
        }
        Upload(*picture);
    }
}

void DeviceCaptureSource::Render(const Vect2& pos, const Vect2& size) {
    ThreadCpuMeter meter(videoCpuNanoseconds);
    if (!bHavePicture || !GS)
        return;
    // Tells the capture how large a picture is needed. A negative size counts by its magnitude,
    // and rounding up makes 639.2 ask for 640.
    if (capture)
        capture->SetDrawnSize(int(std::ceil(std::fabs(size.x))), int(std::ceil(std::fabs(size.y))));
    const bool bPacked = textureLayout == CameraPicture::Layout::Packed422;
    Shader* shader = bPacked ? packedShader.get() : planarShader.get();
    if (!shader || !textures[0])
        return;
    Shader* lastPixelShader = GS->GetCurrentPixelShader();
    GS->LoadPixelShader(shader);
    shader->SetFloat(shader->GetParameterByName("fullRange"), bFullRange ? 1.0f : 0.0f);
    shader->SetFloat(shader->GetParameterByName("useColorKey"), bUseChromaKey ? 1.0f : 0.0f);
    shader->SetColor(shader->GetParameterByName("keyColor"), keyColor);
    // Settings are in hundredths: a keyBlend of 80 reaches the shader as 0.8.
    shader->SetFloat(shader->GetParameterByName("similarity"), float(keySimilarity) * 0.01f);
    shader->SetFloat(shader->GetParameterByName("blend"), float(keyBlend) * 0.01f);
    shader->SetFloat(shader->GetParameterByName("spill"), float(keySpillReduction) * 0.01f);
    if (bPacked) {
        // The packed texture is half as wide as the picture, so its own width would not give the
        // shader the pixel count.
        shader->SetVector2(shader->GetParameterByName("pictureSize"),
                           Vect2(float(pictureWidth), float(pictureHeight)));
    } else {
        shader->SetTexture(shader->GetParameterByName("cbTexture"), textures[1].get());
        shader->SetTexture(shader->GetParameterByName("crTexture"), textures[2].get());
    }
    // Flipping swaps texture coordinates and leaves the rectangle alone: mirrored, u runs from 1
    // to 0.
    const float u0 = bFlipHorizontal ? 1.0f : 0.0f, u1 = 1.0f - u0;
    const float v0 = bFlipVertical ? 1.0f : 0.0f, v1 = 1.0f - v0;
    GS->DrawSpriteEx(textures[0].get(), OpacityColor(opacity), pos.x, pos.y, pos.x + size.x,
                     pos.y + size.y, u0, v0, u1, v1);
    // Puts back the shader that was current on entry, so later drawing does not go through the YUV
    // conversion.
    GS->LoadPixelShader(lastPixelShader);
}

bool RegisterDeviceCapture() {
    if (!API)
        return false;
    return API->RegisterImageSourceClass("DeviceCapture", Str("Sources.DeviceCapture"),
                                         CreateDeviceCapture, nullptr);
}
