// What the camera code asks of a capture device, whatever delivers the frames: the V4L2
// device of v4l2_device.h on a real machine, or a stand-in that hands out frames of a known
// picture (the tests and the benchmark use one). The capture thread speaks only to these
// two interfaces.
//
// Threads: a device is used by one capture thread, except Interrupt, which any thread may
// call to wake a Read waiting for a frame. A provider may be asked from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The pixel layouts the camera takes.
enum class CameraPixelFormat {
    YUYV,  // packed 4:2:2: Y0 U Y1 V for each pair of pixels
    MJPEG, // each frame one JPEG picture
};

// One frame size of one layout, with the frame durations the device offers for it in
// 100-nanosecond units, shortest first.
struct CameraMode {
    CameraPixelFormat format = CameraPixelFormat::YUYV;
    int width = 0;
    int height = 0;
    std::vector<int64_t> intervals;
};

// What a started stream delivers.
struct CameraStreamFormat {
    CameraPixelFormat format = CameraPixelFormat::YUYV;
    int width = 0;
    int height = 0;
    int64_t interval = 0;      // 100-ns units; 0 when the device did not say
    uint32_t bytesPerLine = 0; // YUYV rows; 0 for MJPEG
};

// A frame lent by the device until Release.
struct CameraFrameView {
    const uint8_t* data = nullptr;
    size_t size = 0; // bytes used
    uint32_t index = 0;
    bool bDamaged = false; // the device flagged it as corrupted
};

enum class CameraRead {
    Frame,       // a frame is lent in the view
    Timeout,     // nothing came within the wait
    Lost,        // the device went away (unplugged); it will not deliver again
    Interrupted, // Interrupt was called
};

class CameraDevice {
public:
    virtual ~CameraDevice() = default;
    // Every layout and size the device offers.
    virtual std::vector<CameraMode> Modes() = 0;
    // Configures the device for the layout, size and frame duration (the device may pick
    // the nearest it can) and starts streaming. False with a reason when it cannot.
    virtual bool Start(CameraPixelFormat format, int width, int height, int64_t interval,
                       CameraStreamFormat& actual, std::string& error) = 0;
    virtual CameraRead Read(int timeoutMs, CameraFrameView& frame) = 0;
    virtual void Release(const CameraFrameView& frame) = 0;
    virtual void Interrupt() = 0;
};

class CameraDeviceProvider {
public:
    virtual ~CameraDeviceProvider() = default;
    // The names of the cameras present now, in a stable order.
    virtual std::vector<std::string> DeviceNames() = 0;
    // The camera of that name (as DeviceNames gives it), or null with a reason.
    virtual std::unique_ptr<CameraDevice> Open(const std::string& name, std::string& error) = 0;
};

// The provider the camera code asks: the V4L2 one unless another was set. Setting null
// brings the V4L2 one back.
std::shared_ptr<CameraDeviceProvider> CurrentCameraProvider();
void SetCameraProvider(std::shared_ptr<CameraDeviceProvider> provider);
