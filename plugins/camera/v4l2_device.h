// Cameras through Video4Linux2: the capture nodes under /dev that stream YUYV or MJPEG,
// read with memory-mapped buffers.
//
// A camera's name is the card name the driver reports; a second camera with the same card
// name gets " #2" (then " #3") after it, in the order of the device nodes. A name that is a
// device path ("/dev/video0") opens that node.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "camera_device.h"

class V4L2Provider : public CameraDeviceProvider {
public:
    std::vector<std::string> DeviceNames() override;
    std::unique_ptr<CameraDevice> Open(const std::string& name, std::string& error) override;
};

// The capture nodes of /dev that offer YUYV or MJPEG, in node order, with their names.
struct V4L2Node {
    std::string path;
    std::string name;
};
std::vector<V4L2Node> ListV4L2Cameras();

// Opens one node; null with a reason when it is not a camera this code can read.
std::unique_ptr<CameraDevice> OpenV4L2Device(const std::string& path, std::string& error);
