/*
 * Answers the engine's camera queries by asking the current provider afresh on each call,
 * converting names between UTF-8 and the 8-bit charset. Entries already in the lists stay.
 */
#include "camera_queries.h"

#include "base/text_convert.h"
#include "camera_device.h"
#include "camera_modes.h"

void FillCameraDeviceList(StringList& deviceList) {
    for (const std::string& name : CurrentCameraProvider()->DeviceNames())
        deviceList.push_back(Utf8ToAnsi(name));
}

void FillCameraResolutionList(const String& deviceName, List<VideoResolution>& resolutionList) {
    std::string error;
    // Opened only to read its modes; it is let go on return.
    std::unique_ptr<CameraDevice> device =
        CurrentCameraProvider()->Open(AnsiToUtf8(deviceName), error);
    if (!device)
        return;
    for (const CameraSize& size : CameraSizes(device->Modes())) {
        VideoResolution resolution{size.width, size.height, {}};
        resolution.frameIntervals.assign(size.intervals.begin(), size.intervals.end());
        resolutionList.push_back(std::move(resolution));
    }
}
