// A stand-in camera behind the same interfaces as the V4L2 device: it streams a known
// picture in YUYV or MJPEG at the started frame rate, and a test can unplug it and plug it
// back. Frames are made once at Start, so handing one out costs what a real driver's
// memory-mapped buffer costs: nothing. Like a driver with four buffers it hands out no
// frame while four are lent and not released.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "camera_device.h"

// The picture at (x, y) of a width × height frame, as RGB: eight colour bars over a grey
// ramp, with a white square in the top-left corner and a black one in the top-right, so a
// flip shows.
void CameraPatternPixel(int x, int y, int width, int height, uint8_t rgb[3]);
std::vector<uint8_t> CameraPatternRGB(int width, int height);

// The pattern as a camera sends it: YUYV (BT.601, limited range) or a JPEG picture.
std::vector<uint8_t> PatternYUYV(int width, int height);
std::vector<uint8_t> PatternJPEG(int width, int height, int quality = 92);

// PSNR in dB of RGB rows against the pattern (both width × height).
double CameraPatternPSNR(const uint8_t* rgb, size_t rgbPitch, int width, int height,
                         bool bFlipX = false, bool bFlipY = false);

class FakeCameraProvider : public CameraDeviceProvider,
                           public std::enable_shared_from_this<FakeCameraProvider> {
public:
    struct Camera {
        std::string name;
        std::vector<CameraMode> modes;
    };
    explicit FakeCameraProvider(std::vector<Camera> cameras);

    std::vector<std::string> DeviceNames() override;
    std::unique_ptr<CameraDevice> Open(const std::string& name, std::string& error) override;

    // A camera goes away: its open device reports Lost, and opening it fails until Replug.
    void Unplug(const std::string& name);
    void Replug(const std::string& name);
    int Opens(const std::string& name);
    // How many frames streams of this provider have handed out.
    uint64_t FramesSent();

    // The frame a stream of that layout and size hands out, made on first use and kept, so
    // a camera opened again (replugged, or by the next session) does not make it again.
    const std::vector<uint8_t>& Frame(CameraPixelFormat format, int width, int height);
    // Makes every mode's frame now, on the calling thread: a benchmark counts the capture
    // thread's time, and making the pattern is the stand-in's work, not the camera code's.
    void PrepareFrames();

    // Shared with the devices.
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, bool> plugged;
    std::map<std::string, int> opens;
    std::map<std::string, int> generation; // bumps on each unplug
    uint64_t framesSent = 0;
    int lent = 0;     // frames handed out and not released, over all its devices
    int mostLent = 0; // the most at any time

private:
    std::vector<Camera> cameras;
    std::mutex framesMutex;
    std::map<std::tuple<CameraPixelFormat, int, int>, std::vector<uint8_t>> frames;
};

// A 1280 × 720 camera offering both layouts at 30, 25 and 15 frames per second, and
// 640 × 480 YUYV at 30.
std::vector<CameraMode> TypicalCameraModes();
