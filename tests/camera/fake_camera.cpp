/*
 * Stands in for real cameras by sending one fixed test picture at a chosen rate. The provider
 * opens devices by name and owns what they share: the plugged state, the count of lent frames and
 * the finished pictures. A device's Start picks a mode and fetches its picture; Read then waits on
 * the provider's condition variable until a frame is due, the camera is gone or someone
 * interrupts, and each frame it hands out must come back through Release. One pixel function
 * defines the pattern for the YUYV and JPEG pictures and for the PSNR measure, so sender and check
 * cannot drift apart.
 */
#include "fake_camera.h"

#include <algorithm>
#include <cmath>
#include <turbojpeg.h>

namespace {

// The limit applies to the provider's lent count, which its cameras share.
constexpr int kBuffers = 4; // as the V4L2 device asks for

// Rounds before clamping, so 254.6 becomes 255 and -3 becomes 0 instead of wrapping round in the
// cast.
uint8_t Clamp8(double v) {
    return uint8_t(std::clamp(std::lround(v), 0L, 255L));
}

// Read and Interrupt may run on different threads and meet under the provider's mutex. Start sets
// the frame, period and next time without that mutex, so it has to be finished before Read is
// called.
class FakeCamera : public CameraDevice {
public:
    FakeCamera(std::shared_ptr<FakeCameraProvider> p, std::string n, std::vector<CameraMode> m,
               int gen)
        : provider(std::move(p)), name(std::move(n)), modes(std::move(m)), generation(gen) {}

    std::vector<CameraMode> Modes() override { return modes; }

    // Layout and size must match a listed mode exactly, but the interval is taken as given, and 0
    // or less becomes 333333. The row pitch is two bytes per pixel for YUYV, 640 for a width of
    // 320, and 0 for MJPEG, whose data has no rows.
    bool Start(CameraPixelFormat format, int width, int height, int64_t interval,
               CameraStreamFormat& actual, std::string& error) override {
        const auto it = std::find_if(modes.begin(), modes.end(), [&](const CameraMode& m) {
            return m.format == format && m.width == width && m.height == height;
        });
        if (it == modes.end()) {
            error = "no such mode";
            return false;
        }
        actual = {format, width, height, interval > 0 ? interval : 333333,
                  format == CameraPixelFormat::YUYV ? uint32_t(width * 2) : 0u};
        frame = &provider->Frame(format, width, height);
        // Intervals count 100 ns, so a tenth is microseconds: 333333 gives 33333.
        period = std::chrono::microseconds(actual.interval / 10);
        next = std::chrono::steady_clock::now();
        return true;
    }

    CameraRead Read(int timeoutMs, CameraFrameView& view) override {
        std::unique_lock lock(provider->mutex);
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        // With a frame due in 33 ms, a timeout of 100 ms wakes at 33 ms with the frame, while one
        // of 10 ms wakes at 10 ms and reports Timeout.
        const auto due = std::min(deadline, next);
        provider->changed.wait_until(lock, due, [&] { return bInterrupted || Gone(); });
        // Tested before the interruption, so a lost camera is reported as lost even when both
        // happened.
        if (Gone())
            return CameraRead::Lost;
        if (bInterrupted) {
            // The flag stays set until a Read takes it, so an Interrupt that comes between two
            // Reads still ends the next one. Several before that Read count as one.
            bInterrupted = false;
            return CameraRead::Interrupted;
        }
        if (std::chrono::steady_clock::now() < next)
            return CameraRead::Timeout;
        // The due time is left alone here, so the frame goes out on the first Read after a buffer
        // has come back.
        if (provider->lent >= kBuffers)
            return CameraRead::Timeout; // every buffer is out: a driver delivers nothing
        ++provider->lent;
        provider->mostLent = std::max(provider->mostLent, provider->lent);
        // Keep the rate without catching up on frames a slow reader missed.
        next = std::max(next + period, std::chrono::steady_clock::now());
        ++provider->framesSent;
        // The view points into the provider's stored picture; nothing is copied, and every frame
        // of a mode has the same bytes.
        view = {frame->data(), frame->size(), 0, false};
        return CameraRead::Frame;
    }

    // Which view comes back is not looked at, only the count. A reader that leaves out four
    // releases gets nothing but timeouts from then on.
    void Release(const CameraFrameView&) override {
        std::lock_guard lock(provider->mutex);
        --provider->lent;
    }

    // Setting the flag under the mutex keeps a Read from missing it between its test and its
    // sleep. Everyone is woken because the provider's cameras share one condition variable.
    void Interrupt() override {
        {
            std::lock_guard lock(provider->mutex);
            bInterrupted = true;
        }
        provider->changed.notify_all();
    }

private:
    // Call with the provider's mutex held. A device opened at generation 0 stays gone after an
    // unplug and replug, since the generation is then 1; a new Open is needed.
    bool Gone() const {
        return !provider->plugged[name] || provider->generation[name] != generation;
    }

    std::shared_ptr<FakeCameraProvider> provider;
    std::string name;
    std::vector<CameraMode> modes;
    int generation;
    const std::vector<uint8_t>* frame = nullptr; // the provider's, kept as long as it is
    std::chrono::steady_clock::duration period{};
    std::chrono::steady_clock::time_point next;
    bool bInterrupted = false; // under provider->mutex
};

} // namespace

void CameraPatternPixel(int x, int y, int width, int height, uint8_t rgb[3]) {
    // At 320 x 180 the squares are 22 pixels, the eight bars are 40 wide and reach down to row
    // 119, and the grey ramp fills the rest. White left and black right make a mirrored picture
    // differ from the original.
    const int square = std::max(4, height / 8);
    if (y < square && x < square) {
        rgb[0] = rgb[1] = rgb[2] = 255;
        return;
    }
    if (y < square && x >= width - square) {
        rgb[0] = rgb[1] = rgb[2] = 0;
        return;
    }
    if (y < height * 2 / 3) {
        static const uint8_t bars[8][3] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235},
                                           {16, 235, 16},   {235, 16, 235}, {235, 16, 16},
                                           {16, 16, 235},   {60, 60, 60}};
        const int bar = std::min(7, x * 8 / width);
        rgb[0] = bars[bar][0];
        rgb[1] = bars[bar][1];
        rgb[2] = bars[bar][2];
        return;
    }
    // Runs from 16 at the left edge to 235 at the right. The lower bound of 1 avoids a division by
    // zero for a picture one pixel wide.
    const uint8_t grey = uint8_t(16 + (219 * x) / std::max(1, width - 1));
    rgb[0] = rgb[1] = rgb[2] = grey;
}

std::vector<uint8_t> CameraPatternRGB(int width, int height) {
    std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            CameraPatternPixel(x, y, width, height,
                               &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3]);
    return rgb;
}

// The width must be even, as each step writes two pixels in four bytes. The values are
// limited-range BT.601: the red bar (235, 16, 16) becomes the bytes 86, 96, 86, 224.
std::vector<uint8_t> PatternYUYV(int width, int height) {
    std::vector<uint8_t> out(size_t(width) * size_t(height) * 2);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; x += 2) {
            double yy[2], cb = 0, cr = 0;
            for (int i = 0; i < 2; ++i) {
                uint8_t p[3];
                CameraPatternPixel(x + i, y, width, height, p);
                const double r = p[0] / 255.0, g = p[1] / 255.0, b = p[2] / 255.0;
                const double luma = 0.299 * r + 0.587 * g + 0.114 * b;
                yy[i] = 16 + 219 * luma;
                // Each pixel adds half of its chroma, so the pair shares the average while each
                // keeps its own luma.
                cb += (128 + 224 * (b - luma) / 1.772) / 2;
                cr += (128 + 224 * (r - luma) / 1.402) / 2;
            }
            uint8_t* o = &out[(size_t(y) * size_t(width) + size_t(x)) * 2];
            o[0] = Clamp8(yy[0]);
            o[1] = Clamp8(cb);
            o[2] = Clamp8(yy[1]);
            o[3] = Clamp8(cr);
        }
    return out;
}

std::vector<uint8_t> PatternJPEG(int width, int height, int quality) {
    std::vector<uint8_t> rgb = CameraPatternRGB(width, height);
    tjhandle tj = tjInitCompress();
    // Starting from null lets the library allocate the buffer, which is why tjFree releases it. If
    // compression fails, the result stays empty.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    std::vector<uint8_t> out;
    if (tjCompress2(tj, rgb.data(), width, width * 3, height, TJPF_RGB, &jpeg, &size, TJSAMP_422,
                    quality, 0) == 0)
        out.assign(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(tj);
    return out;
}

// The pitch is in bytes, so the picture may be a part of a larger one. A flip mirrors the
// pattern's coordinates: at width 320, column 0 is compared with column 319.
double CameraPatternPSNR(const uint8_t* rgb, size_t rgbPitch, int width, int height, bool bFlipX,
                         bool bFlipY) {
    double sum = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t p[3];
            CameraPatternPixel(bFlipX ? width - 1 - x : x, bFlipY ? height - 1 - y : y, width,
                               height, p);
            const uint8_t* q = rgb + size_t(y) * rgbPitch + size_t(x) * 3;
            for (int c = 0; c < 3; ++c) {
                const double d = double(q[c]) - double(p[c]);
                sum += d * d;
            }
        }
    const double mse = sum / (double(width) * height * 3);
    // Equal pictures would divide by zero, so they score 99. An error of 8 in each channel is a
    // mean square of 64, about 30 dB.
    return mse <= 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

FakeCameraProvider::FakeCameraProvider(std::vector<Camera> list) : cameras(std::move(list)) {
    // Goes over the member, since the parameter has already been moved from.
    for (const Camera& c : cameras)
        plugged[c.name] = true;
}

std::vector<std::string> FakeCameraProvider::DeviceNames() {
    std::lock_guard lock(mutex);
    std::vector<std::string> names;
    for (const Camera& c : cameras)
        if (plugged[c.name])
            names.push_back(c.name);
    return names;
}

// An unplugged camera fails just like an unknown name, and failures are not counted as opens. The
// provider must be owned by a shared_ptr, because each device keeps it alive through
// shared_from_this.
std::unique_ptr<CameraDevice> FakeCameraProvider::Open(const std::string& name,
                                                       std::string& error) {
    std::lock_guard lock(mutex);
    for (const Camera& c : cameras) {
        if (c.name != name || !plugged[name])
            continue;
        ++opens[name];
        return std::make_unique<FakeCamera>(shared_from_this(), name, c.modes, generation[name]);
    }
    error = "no camera named '" + name + "'";
    return nullptr;
}

void FakeCameraProvider::Unplug(const std::string& name) {
    {
        std::lock_guard lock(mutex);
        plugged[name] = false;
        // Marks devices already open as lost for good, and the wake-up below lets a waiting Read
        // report that at once. Replug leaves the number as it is.
        ++generation[name];
    }
    changed.notify_all();
}

void FakeCameraProvider::Replug(const std::string& name) {
    {
        std::lock_guard lock(mutex);
        plugged[name] = true;
    }
    changed.notify_all();
}

// Has its own mutex, so drawing or compressing a picture does not hold up Reads. The returned
// reference is used after the lock is gone, so stored pictures must not be changed or removed.
const std::vector<uint8_t>& FakeCameraProvider::Frame(CameraPixelFormat format, int width,
                                                      int height) {
    std::lock_guard lock(framesMutex);
    auto [it, bNew] = frames.try_emplace({format, width, height});
    if (bNew)
        it->second = format == CameraPixelFormat::YUYV ? PatternYUYV(width, height)
                                                       : PatternJPEG(width, height);
    return it->second;
}

// Builds the pictures ahead of time, so that a later Start finds them ready.
void FakeCameraProvider::PrepareFrames() {
    for (const Camera& c : cameras)
        for (const CameraMode& m : c.modes)
            Frame(m.format, m.width, m.height);
}

int FakeCameraProvider::Opens(const std::string& name) {
    std::lock_guard lock(mutex);
    return opens[name];
}

// Counts the frames of all the provider's cameras together.
uint64_t FakeCameraProvider::FramesSent() {
    std::lock_guard lock(mutex);
    return framesSent;
}

// 640 x 480 comes in YUYV alone, while 1280 x 720 has the same durations in both layouts.
std::vector<CameraMode> TypicalCameraModes() {
    return {
        {CameraPixelFormat::MJPEG, 1280, 720, {333333, 400000, 666666}},
        {CameraPixelFormat::YUYV, 1280, 720, {333333, 400000, 666666}},
        {CameraPixelFormat::YUYV, 640, 480, {333333}},
    };
}
