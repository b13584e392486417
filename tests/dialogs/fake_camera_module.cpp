// A camera plug-in module for the dialog tests: the real plug-in's device queries, answered
// from the stand-in cameras of tests/camera instead of V4L2 (no camera exists on the test
// machines and no loopback device can be loaded there). The engine loads it from the
// program's plugin folder as it loads the real one.
#include "camera_queries.h"
#include "core/plugin_exports.h"
#include "fake_camera.h"

namespace {

std::shared_ptr<FakeCameraProvider>& Provider() {
    static std::shared_ptr<FakeCameraProvider> provider;
    return provider;
}

} // namespace

TIDRA_PLUGIN_EXPORT bool LoadPlugin() {
    std::vector<FakeCameraProvider::Camera> cameras = {
        {"USB 摄像头", TypicalCameraModes()},
        {"Second Cam", {{CameraPixelFormat::YUYV, 320, 240, {333333, 666666}}}}};
    Provider() = std::make_shared<FakeCameraProvider>(std::move(cameras));
    SetCameraProvider(Provider());
    return true;
}

TIDRA_PLUGIN_EXPORT void UnloadPlugin() {
    SetCameraProvider(nullptr);
    Provider().reset();
}

TIDRA_PLUGIN_EXPORT void FillOutListOfVideoDevices(StringList* deviceList) {
    FillCameraDeviceList(*deviceList);
}

TIDRA_PLUGIN_EXPORT void GetResolutionListByDeviceName(const char* deviceName,
                                                       List<VideoResolution>* resolutionList) {
    FillCameraResolutionList(deviceName ? deviceName : "", *resolutionList);
}

// The test unplugs a stand-in camera (name in UTF-8) and plugs it back.
TIDRA_PLUGIN_EXPORT void FakeCameraSetPlugged(const char* name, bool bPlugged) {
    if (!Provider() || !name)
        return;
    if (bPlugged)
        Provider()->Replug(name);
    else
        Provider()->Unplug(name);
}
