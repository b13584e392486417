// The capture thread of one camera source.
//
// It opens the camera by name through the current provider, starts the chosen mode and
// turns each frame into a CameraPicture in the free slot of three (a YUYV picture points
// into the device's buffer, which stays lent until the slot comes round again; a JPEG frame
// is decoded into the slot's planes): the newest picture
// replaces one the video thread has not taken yet (the latest frame wins), and taking a
// picture only swaps two slot numbers under a lock, so the video thread never waits for
// the camera or the JPEG decoder. When the camera goes away the thread closes it, reports
// Unplugged and tries the name again twice a second until the camera is back.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "camera_device.h"
#include "camera_modes.h"
#include "camera_picture.h"

class CameraCapture {
public:
    enum class State {
        Starting,
        Running,
        Unplugged, // was running or was never found; tried again
        Failed,    // present but cannot stream what this code reads; tried again
    };

    CameraCapture(std::string deviceName, CameraRequest request);
    ~CameraCapture();
    CameraCapture(const CameraCapture&) = delete;
    CameraCapture& operator=(const CameraCapture&) = delete;

    State GetState() const { return state.load(); }
    // The mode started last (meaningful once Running).
    CameraChoice Started() const;
    // The newest picture since the previous call, or null; it stays valid and unchanged
    // until the next call. Called from one thread (the video thread).
    const CameraPicture* TakeLatest();

    // The size the picture is drawn at (0: unknown): JPEG frames are decoded no larger than
    // needed to cover it. Any thread.
    void SetDrawnSize(int width, int height) {
        drawnWidth = width;
        drawnHeight = height;
    }

    // Counters for diagnostics and the benchmark.
    uint64_t FramesCaptured() const { return framesCaptured.load(); }
    uint64_t FramesDropped() const { return framesDropped.load(); }
    // CPU time the capture thread has used, in seconds.
    double ThreadCpuSeconds() const { return cpuNanoseconds.load() * 1e-9; }

private:
    void Run();
    bool WaitStop(int milliseconds);
    void Stream(const std::shared_ptr<CameraDevice>& device);
    void Publish();

    const std::string deviceName;
    const CameraRequest request;

    std::atomic<State> state{State::Starting};
    std::atomic<int> drawnWidth{0}, drawnHeight{0};
    std::atomic<bool> bStop{false};
    std::mutex stopMutex;
    std::condition_variable stopWake;
    CameraDevice* liveDevice = nullptr; // under stopMutex: woken by the destructor

    mutable std::mutex slotMutex;
    CameraPicture slots[3];
    int writeSlot = 0, readySlot = 1, readSlot = 2;
    bool bFresh = false;
    CameraChoice started;

    std::atomic<uint64_t> framesCaptured{0};
    std::atomic<uint64_t> framesDropped{0};
    std::atomic<uint64_t> cpuNanoseconds{0};
    std::thread thread;
};
