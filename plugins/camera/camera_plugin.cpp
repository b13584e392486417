// The camera plug-in module: registers "DeviceCapture" and answers the engine's device
// queries from the current camera provider (V4L2).
#include "camera_queries.h"
#include "core/plugin_exports.h"
#include "device_capture_source.h"

TIDRA_PLUGIN_EXPORT bool LoadPlugin() {
    return RegisterDeviceCapture();
}

TIDRA_PLUGIN_EXPORT void UnloadPlugin() {}

TIDRA_PLUGIN_EXPORT void FillOutListOfVideoDevices(StringList* deviceList) {
    FillCameraDeviceList(*deviceList);
}

TIDRA_PLUGIN_EXPORT void GetResolutionListByDeviceName(const char* deviceName,
                                                       List<VideoResolution>* resolutionList) {
    FillCameraResolutionList(deviceName ? deviceName : "", *resolutionList);
}
