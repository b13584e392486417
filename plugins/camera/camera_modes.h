// Choosing what to ask a camera for, and the list of sizes the settings dialog shows.
#pragma once

#include <cstdint>
#include <vector>

#include "camera_device.h"

// What the source's settings ask for: a size (0 × 0: the camera's first size) and a frame
// duration in 100-ns units (0: the fastest the size offers).
struct CameraRequest {
    int width = 0;
    int height = 0;
    int64_t interval = 0;
};

struct CameraChoice {
    CameraPixelFormat format = CameraPixelFormat::YUYV;
    int width = 0;
    int height = 0;
    int64_t interval = 0; // 0 when the device lists no durations for the size
};

// The sizes of all layouts, each once, largest first; with each the durations of every
// layout at that size, shortest first.
struct CameraSize {
    int width = 0;
    int height = 0;
    std::vector<int64_t> intervals;
};
std::vector<CameraSize> CameraSizes(const std::vector<CameraMode>& modes);

// The mode to start: the asked size when offered, else the offered size nearest in area
// (the largest without a request); at that size the duration nearest to the one asked
// (the shortest without one). When both layouts offer the size, the one that comes nearer
// to the asked duration wins, YUYV on a tie, since it needs no decoding. False when the
// device offers nothing.
bool ChooseCameraMode(const std::vector<CameraMode>& modes, const CameraRequest& request,
                      CameraChoice& choice);
