/*
 * Runs one camera on a thread of its own. Run opens the device and hands it to Stream, which picks
 * a mode, fills slots[writeSlot] from each frame and calls Publish; TakeLatest gives the picture
 * to the reader. stopMutex guards liveDevice and the stop wait, slotMutex the swaps, bFresh and
 * started. Only the capture thread uses writeSlot and only the caller of TakeLatest uses readSlot,
 * so picture contents need no lock. When Stream returns, Run drops the device, waits and opens it
 * anew until bStop is set.
 */
#include "camera_capture.h"

#include <ctime>

#include "base/log.h"

namespace {

constexpr int kRetryMs = 500;
// The longest a Read waits without a frame before Stream looks at bStop again.
constexpr int kReadWaitMs = 500;

// Counts only the calling thread, and not the time it sleeps, so it has to be called on the
// capture thread itself.
uint64_t ThreadCpuNow() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

} // namespace

CameraCapture::CameraCapture(std::string name, CameraRequest req)
    : deviceName(std::move(name)), request(req) {
    // Started in the body, when all members are initialised, because Run uses them at once.
    thread = std::thread([this] { Run(); });
}

CameraCapture::~CameraCapture() {
    {
        // Run clears liveDevice under this same lock before it lets go of the device, so the
        // pointer cannot dangle during Interrupt.
        std::lock_guard lock(stopMutex);
        bStop = true;
        if (liveDevice)
            liveDevice->Interrupt();
    }
    stopWake.notify_all();
    thread.join();
}

CameraChoice CameraCapture::Started() const {
    std::lock_guard lock(slotMutex);
    return started;
}

bool CameraCapture::WaitStop(int milliseconds) {
    std::unique_lock lock(stopMutex);
    // The predicate catches a stop set before the wait began; false means the whole time passed
    // without one.
    return stopWake.wait_for(lock, std::chrono::milliseconds(milliseconds),
                             [this] { return bStop.load(); });
}

const CameraPicture* CameraCapture::TakeLatest() {
    std::lock_guard lock(slotMutex);
    if (!bFresh)
        return nullptr;
    // With readySlot 1 and readSlot 2, the caller now gets slot 1, and slot 2, which it held until
    // now, becomes free for the next Publish to hand to the capture thread.
    std::swap(readySlot, readSlot);
    bFresh = false;
    return &slots[readSlot];
}

void CameraCapture::Publish() {
    std::lock_guard lock(slotMutex);
    if (bFresh)
        ++framesDropped; // the video thread never took the one before
    std::swap(writeSlot, readySlot);
    bFresh = true;
}

void CameraCapture::Run() {
    bool bWarned = false;
    while (!bStop) {
        const uint64_t cpuStart = ThreadCpuNow();
        std::string error;
        // Shared: pictures that still point into its buffers keep it open.
        std::shared_ptr<CameraDevice> device = CurrentCameraProvider()->Open(deviceName, error);
        cpuNanoseconds += ThreadCpuNow() - cpuStart;
        if (device) {
            {
                std::lock_guard lock(stopMutex);
                // If the destructor ran before liveDevice was set, its Interrupt reached no
                // device; this check under the lock stops the thread instead of letting it start
                // streaming.
                if (bStop)
                    break;
                liveDevice = device.get();
            }
            Stream(device);
            {
                std::lock_guard lock(stopMutex);
                liveDevice = nullptr;
            }
            device.reset();
            bWarned = false;
        } else {
            // One message per outage: the flag is cleared only after a device was opened.
            if (!bWarned)
                Log("DeviceCapture: camera '%s' not available: %s", deviceName.c_str(),
                    error.c_str());
            bWarned = true;
            state = State::Unplugged;
        }
        // The wait also follows a Stream that failed to start, so such a camera is not reopened in
        // a tight loop.
        if (WaitStop(kRetryMs))
            break;
    }
}

void CameraCapture::Stream(const std::shared_ptr<CameraDevice>& shared) {
    CameraDevice& device = *shared;
    uint64_t cpuMark = ThreadCpuNow();
    CameraChoice choice;
    if (!ChooseCameraMode(device.Modes(), request, choice)) {
        Log("DeviceCapture: camera '%s' offers no YUYV or MJPEG mode", deviceName.c_str());
        state = State::Failed;
        return;
    }
    CameraStreamFormat format;
    std::string error;
    if (!device.Start(choice.format, choice.width, choice.height, choice.interval, format, error)) {
        Log("DeviceCapture: camera '%s' did not start: %s", deviceName.c_str(), error.c_str());
        state = State::Failed;
        return;
    }
    {
        std::lock_guard lock(slotMutex);
        // A device that reports no duration (0) is shown with the one asked for.
        started = {format.format, format.width, format.height,
                   format.interval ? format.interval : choice.interval};
    }
    Log("DeviceCapture: camera '%s' streams %s %dx%d, frame interval %lld", deviceName.c_str(),
        format.format == CameraPixelFormat::YUYV ? "YUYV" : "MJPEG", format.width, format.height,
        static_cast<long long>(format.interval));
    state = State::Running;

    MjpegDecoder decoder;
    bool bWarnedBadFrame = false;
    while (!bStop) {
        CameraFrameView frame;
        const CameraRead result = device.Read(kReadWaitMs, frame);
        if (result == CameraRead::Lost) {
            Log("DeviceCapture: camera '%s' went away", deviceName.c_str());
            state = State::Unplugged;
            break;
        }
        // A timeout or an interrupt leads back to the bStop check.
        if (result != CameraRead::Frame)
            continue;
        CameraPicture& picture = slots[writeSlot]; // the capture thread's own slot
        bool bOk = false;
        bool bLent = false;
        if (!frame.bDamaged) {
            if (format.format == CameraPixelFormat::YUYV) {
                // Drawn from the device's own buffer, which goes back to the device when the
                // picture is done with.
                bOk = ViewYUYV(frame.data, frame.size, format.width, format.height,
                               format.bytesPerLine, picture);
                if (bOk) {
                    // The deleter runs although the pointer is null, once the last reference goes.
                    // Its copy of shared keeps the device alive until the frame is released.
                    picture.lentBuffer = std::shared_ptr<void>(
                        nullptr, [shared, frame](void*) { shared->Release(frame); });
                    bLent = true;
                } else {
                    error = "frame shorter than its size";
                }
            } else {
                bOk =
                    decoder.Decode(frame.data, frame.size, picture, error, drawnWidth, drawnHeight);
            }
        }
        // Damaged, rejected and decoded frames go back here, lent ones through the deleter, so no
        // frame is released twice.
        if (!bLent)
            device.Release(frame);
        if (bOk) {
            // Only good frames are numbered, from 1; a dropped one leaves no gap.
            picture.sequence = ++framesCaptured;
            Publish();
            // The slot now the capture thread's again held a picture nobody will draw: its
            // buffer goes back to the device at once.
            slots[writeSlot].lentBuffer.reset();
        } else if (!frame.bDamaged && !bWarnedBadFrame) {
            Log("DeviceCapture: camera '%s' frame dropped: %s", deviceName.c_str(), error.c_str());
            bWarnedBadFrame = true;
        }
        const uint64_t now = ThreadCpuNow();
        // Loops without a frame skip this, and their time is added with the next frame, as cpuMark
        // stays put.
        cpuNanoseconds += now - cpuMark;
        cpuMark = now;
    }
}
