/*
 * Finds camera nodes, lists their modes and streams frames from them through V4L2 ioctls.
 * V4L2Provider turns a name into a path, and OpenV4L2Device turns the path into a V4L2Device that
 * owns the node and an eventfd. Start agrees on a format, maps the driver's buffers and queues
 * them; Read takes filled ones out and Release gives them back, without which the driver runs out
 * of buffers to fill. Interrupt wakes a waiting Read. StopStreaming takes all this down, also when
 * Start fails after mapping has begun.
 */
#include "v4l2_device.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <linux/videodev2.h>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace {

// A signal can cut an ioctl short with EINTR; repeating it keeps that from looking like a device
// failure.
int Ioctl(int fd, unsigned long request, void* arg) {
    int r;
    do {
        r = ioctl(fd, request, arg);
    } while (r < 0 && errno == EINTR);
    return r;
}

// Both JPEG codes become MJPEG and are one format from here on. format is written only when the
// result is true.
bool Supported(uint32_t fourcc, CameraPixelFormat& format) {
    if (fourcc == V4L2_PIX_FMT_YUYV) {
        format = CameraPixelFormat::YUYV;
        return true;
    }
    if (fourcc == V4L2_PIX_FMT_MJPEG || fourcc == V4L2_PIX_FMT_JPEG) {
        format = CameraPixelFormat::MJPEG;
        return true;
    }
    return false;
}

// Turns a fraction of a second into 100-ns units, dropping the remainder: 1/30 gives 333333. A
// 32-bit numerator times 10000000 fits in 64 bits. A zero denominator gives 0, which Intervals
// removes.
int64_t IntervalOf(const v4l2_fract& f) {
    if (f.denominator == 0)
        return 0;
    return int64_t(f.numerator) * 10000000 / int64_t(f.denominator);
}

// Sizes worth offering inside a stepwise or continuous range.
constexpr int kCommonSizes[][2] = {{1920, 1080}, {1280, 720}, {960, 540}, {800, 600},
                                   {640, 480},   {640, 360},  {320, 240}, {160, 120}};

// Owns one descriptor; a negative value means none. release leaves -1 behind, so the new owner's
// descriptor is not closed here.
class FileDescriptor {
public:
    explicit FileDescriptor(int f = -1) : fd(f) {}
    ~FileDescriptor() {
        if (fd >= 0)
            close(fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd; }
    int release() { return std::exchange(fd, -1); }

private:
    int fd;
};

class V4L2Device : public CameraDevice {
public:
    V4L2Device(int deviceFd, int wakeFd) : fd(deviceFd), wake(wakeFd) {}
    // Members are destroyed after this body, so the node is still open for the ioctls in
    // StopStreaming.
    ~V4L2Device() override { StopStreaming(); }

    std::vector<CameraMode> Modes() override;
    bool Start(CameraPixelFormat format, int width, int height, int64_t interval,
               CameraStreamFormat& actual, std::string& error) override;
    CameraRead Read(int timeoutMs, CameraFrameView& frame) override;
    void Release(const CameraFrameView& frame) override;
    // The eventfd keeps a count, so a call made before Read starts waiting is not lost. A write
    // refused because the counter is full still leaves a wake-up pending, so the result can be
    // ignored.
    void Interrupt() override {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(wake.get(), &one, sizeof one);
    }

private:
    void StopStreaming();
    std::vector<int64_t> Intervals(uint32_t fourcc, int width, int height);

    // MAP_FAILED marks a buffer not mapped yet, which tells StopStreaming what to skip after a
    // Start that failed midway.
    struct Buffer {
        void* start = MAP_FAILED;
        size_t length = 0;
    };
    FileDescriptor fd;
    FileDescriptor wake;
    std::vector<Buffer> buffers;
    bool bStreaming = false;
};

// Returns the frame intervals for one format and size, shortest first, without duplicates or
// zeros. It is empty when the driver lists none or no usual rate falls inside its range.
std::vector<int64_t> V4L2Device::Intervals(uint32_t fourcc, int width, int height) {
    std::vector<int64_t> out;
    v4l2_frmivalenum ival{};
    ival.pixel_format = fourcc;
    ival.width = uint32_t(width);
    ival.height = uint32_t(height);
    for (ival.index = 0; Ioctl(fd.get(), VIDIOC_ENUM_FRAMEINTERVALS, &ival) == 0; ++ival.index) {
        if (ival.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
            out.push_back(IntervalOf(ival.discrete));
        } else {
            // A range: the usual rates that fall inside it.
            const int64_t shortest = IntervalOf(ival.stepwise.min);
            const int64_t longest = IntervalOf(ival.stepwise.max);
            // For a range of 1/60 to 1/10 s, that is 166666 to 1000000, the rates 60 down to 10
            // stay and 5, at 2000000, is left out.
            for (int64_t rate : {60, 30, 25, 20, 15, 10, 5}) {
                const int64_t interval = 10000000 / rate;
                if (interval >= shortest && interval <= longest)
                    out.push_back(interval);
            }
            // A range is described by a single entry, so there is nothing more to enumerate.
            break;
        }
    }
    // unique removes neighbours only, so the sort has to come first.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    out.erase(std::remove(out.begin(), out.end(), 0), out.end());
    return out;
}

// Walks formats, then sizes, then intervals; each enumeration ends when the driver rejects the
// next index.
std::vector<CameraMode> V4L2Device::Modes() {
    std::vector<CameraMode> modes;
    v4l2_fmtdesc desc{};
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    for (desc.index = 0; Ioctl(fd.get(), VIDIOC_ENUM_FMT, &desc) == 0; ++desc.index) {
        CameraPixelFormat format;
        if (!Supported(desc.pixelformat, format))
            continue;
        v4l2_frmsizeenum size{};
        size.pixel_format = desc.pixelformat;
        for (size.index = 0; Ioctl(fd.get(), VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                const int w = int(size.discrete.width), h = int(size.discrete.height);
                modes.push_back({format, w, h, Intervals(desc.pixelformat, w, h)});
                continue;
            }
            const auto& s = size.stepwise;
            for (const auto& common : kCommonSizes) {
                const uint32_t w = uint32_t(common[0]), h = uint32_t(common[1]);
                // This test must come before the step test, whose unsigned subtraction would wrap
                // for a size below the minimum.
                if (w < s.min_width || w > s.max_width || h < s.min_height || h > s.max_height)
                    continue;
                // With heights from 120 in steps of 16, 1080 fits (960 is 60 steps) and 540 does
                // not (420 leaves 4). A step of 0 is skipped to avoid dividing by it.
                if ((s.step_width && (w - s.min_width) % s.step_width) ||
                    (s.step_height && (h - s.min_height) % s.step_height))
                    continue;
                modes.push_back(
                    {format, int(w), int(h), Intervals(desc.pixelformat, int(w), int(h))});
            }
            break;
        }
    }
    return modes;
}

// Fills actual with what the driver granted, which may differ in size from what was asked; callers
// must go by actual.
bool V4L2Device::Start(CameraPixelFormat format, int width, int height, int64_t interval,
                       CameraStreamFormat& actual, std::string& error) {
    // Drivers refuse a new format while buffers are allocated, so an earlier stream is taken down
    // first.
    StopStreaming();
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.width = uint32_t(width);
    fmt.fmt.pix.height = uint32_t(height);
    fmt.fmt.pix.pixelformat =
        format == CameraPixelFormat::YUYV ? V4L2_PIX_FMT_YUYV : V4L2_PIX_FMT_MJPEG;
    fmt.fmt.pix.field = V4L2_FIELD_NONE;
    if (Ioctl(fd.get(), VIDIOC_S_FMT, &fmt) < 0) {
        error = std::string("VIDIOC_S_FMT: ") + std::strerror(errno);
        return false;
    }
    CameraPixelFormat got;
    // VIDIOC_S_FMT can succeed with another pixel format, so the answer is checked. A driver that
    // answers JPEG to an MJPEG request passes, since Supported maps both to MJPEG.
    if (!Supported(fmt.fmt.pix.pixelformat, got) || got != format) {
        error = "the device would not deliver the asked pixel layout";
        return false;
    }
    actual.format = got;
    actual.width = int(fmt.fmt.pix.width);
    actual.height = int(fmt.fmt.pix.height);
    // Rows may be padded, so the driver's figure counts, but not below two bytes a pixel: at least
    // 1280 for 640 pixels. Compressed frames have no rows, hence 0.
    actual.bytesPerLine = got == CameraPixelFormat::YUYV
                              ? std::max(fmt.fmt.pix.bytesperline, fmt.fmt.pix.width * 2)
                              : 0;
    actual.interval = 0;
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // The rate is only a wish: if it cannot be set, streaming goes on and actual.interval stays 0.
    // VIDIOC_G_PARM also fills in the fields that VIDIOC_S_PARM sends back.
    if (interval > 0 && Ioctl(fd.get(), VIDIOC_G_PARM, &parm) == 0 &&
        (parm.parm.capture.capability & V4L2_CAP_TIMEPERFRAME)) {
        // The interval already counts units of 1/10000000 s, so 333333 goes in as 333333/10000000.
        // The driver writes back the rate it chose.
        parm.parm.capture.timeperframe.numerator = uint32_t(interval);
        parm.parm.capture.timeperframe.denominator = 10000000;
        if (Ioctl(fd.get(), VIDIOC_S_PARM, &parm) == 0)
            actual.interval = IntervalOf(parm.parm.capture.timeperframe);
    }

    // Up to three buffers are out at a time (the picture drawn, the one waiting for the
    // video thread, the one arriving): the rest keep the driver filling.
    v4l2_requestbuffers req{};
    req.count = 6;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    // The driver may grant another number than six; the count it writes back is the one used
    // below.
    if (Ioctl(fd.get(), VIDIOC_REQBUFS, &req) < 0 || req.count < 2) {
        error = std::string("VIDIOC_REQBUFS: ") +
                (req.count < 2 ? "too few buffers" : std::strerror(errno));
        return false;
    }
    buffers.resize(req.count);
    // All buffers are queued before streaming starts, so the first frames have somewhere to go. If
    // mapping the fourth fails, StopStreaming unmaps the first three.
    for (uint32_t i = 0; i < req.count; ++i) {
        v4l2_buffer buf{};
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        buf.index = i;
        if (Ioctl(fd.get(), VIDIOC_QUERYBUF, &buf) < 0) {
            error = std::string("VIDIOC_QUERYBUF: ") + std::strerror(errno);
            StopStreaming();
            return false;
        }
        void* p =
            mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), buf.m.offset);
        if (p == MAP_FAILED) {
            error = std::string("mmap: ") + std::strerror(errno);
            StopStreaming();
            return false;
        }
        // Recorded before queueing, so a failed VIDIOC_QBUF gets this mapping undone too.
        buffers[i] = {p, buf.length};
        if (Ioctl(fd.get(), VIDIOC_QBUF, &buf) < 0) {
            error = std::string("VIDIOC_QBUF: ") + std::strerror(errno);
            StopStreaming();
            return false;
        }
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Ioctl(fd.get(), VIDIOC_STREAMON, &type) < 0) {
        error = std::string("VIDIOC_STREAMON: ") + std::strerror(errno);
        StopStreaming();
        return false;
    }
    bStreaming = true;
    return true;
}

// The order matters: the driver stops writing, then the memory is unmapped, then a request for 0
// buffers frees them, which a driver may refuse while mappings remain. Frame data from Read is
// invalid afterwards. A second call does nothing.
void V4L2Device::StopStreaming() {
    if (bStreaming) {
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        Ioctl(fd.get(), VIDIOC_STREAMOFF, &type);
        bStreaming = false;
    }
    for (Buffer& b : buffers)
        if (b.start != MAP_FAILED)
            munmap(b.start, b.length);
    if (!buffers.empty()) {
        buffers.clear();
        v4l2_requestbuffers req{};
        req.count = 0;
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        Ioctl(fd.get(), VIDIOC_REQBUFS, &req);
    }
}

// Waits for a frame, a wake-up or the timeout; a negative timeout waits without limit. A Frame
// result lends out a driver buffer, and its data holds until Release.
CameraRead V4L2Device::Read(int timeoutMs, CameraFrameView& frame) {
    pollfd fds[2] = {{fd.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
    const int r = poll(fds, 2, timeoutMs);
    if (r < 0)
        return errno == EINTR ? CameraRead::Timeout : CameraRead::Lost;
    // Looked at first, so an interrupt wins over a ready frame, which stays with the driver for
    // the next Read. Reading sets the counter back to 0, so several Interrupt calls can end in one
    // Interrupted.
    if (fds[1].revents & POLLIN) {
        uint64_t count;
        [[maybe_unused]] ssize_t n = read(wake.get(), &count, sizeof count);
        return CameraRead::Interrupted;
    }
    if (r == 0)
        return CameraRead::Timeout;
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))
        return CameraRead::Lost;
    v4l2_buffer buf{};
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_MMAP;
    // The node is opened non-blocking, so having no frame after all shows as EAGAIN, which does
    // not mean the camera is gone.
    if (Ioctl(fd.get(), VIDIOC_DQBUF, &buf) < 0)
        return errno == EAGAIN ? CameraRead::Timeout : CameraRead::Lost;
    if (buf.index >= buffers.size())
        return CameraRead::Timeout;
    frame.data = static_cast<const uint8_t*>(buffers[buf.index].start);
    frame.size = std::min<size_t>(buf.bytesused, buffers[buf.index].length);
    frame.index = buf.index;
    // A damaged frame is still handed out and must be released like the others.
    frame.bDamaged = (buf.flags & V4L2_BUF_FLAG_ERROR) != 0;
    return CameraRead::Frame;
}

// Goes by the index alone, which has meaning only for the buffers of the current Start. The driver
// may overwrite the memory from here on.
void V4L2Device::Release(const CameraFrameView& frame) {
    v4l2_buffer buf{};
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_MMAP;
    buf.index = frame.index;
    Ioctl(fd.get(), VIDIOC_QBUF, &buf);
}

// The card name, when the node is a streaming capture node with a layout this code takes.
bool ProbeNode(int fd, std::string& card) {
    v4l2_capability cap{};
    if (Ioctl(fd, VIDIOC_QUERYCAP, &cap) < 0)
        return false;
    // capabilities describes the whole device and device_caps this node. A USB camera can have a
    // second node for metadata, which only device_caps tells apart.
    const uint32_t caps =
        (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING))
        return false;
    v4l2_fmtdesc desc{};
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    bool bUsable = false;
    for (desc.index = 0; !bUsable && Ioctl(fd, VIDIOC_ENUM_FMT, &desc) == 0; ++desc.index) {
        CameraPixelFormat format;
        bUsable = Supported(desc.pixelformat, format);
    }
    card.assign(reinterpret_cast<const char*>(cap.card),
                strnlen(reinterpret_cast<const char*>(cap.card), sizeof cap.card));
    return bUsable;
}

// Needs "video" followed by digits, as ListV4L2Cameras checks. Comparing numbers puts video2
// before video10, unlike text order.
int NodeNumber(const std::string& file) {
    return std::atoi(file.c_str() + 5); // after "video"
}

} // namespace

std::vector<V4L2Node> ListV4L2Cameras() {
    std::vector<std::string> paths;
    std::error_code ec;
    // With ec passed, a /dev that cannot be opened gives an empty list instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
        const std::string file = entry.path().filename().string();
        if (file.size() > 5 && file.compare(0, 5, "video") == 0 &&
            std::all_of(file.begin() + 5, file.end(), [](char c) { return c >= '0' && c <= '9'; }))
            paths.push_back(file);
    }
    std::sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
        return NodeNumber(a) < NodeNumber(b);
    });
    std::vector<V4L2Node> nodes;
    for (const std::string& file : paths) {
        const std::string path = "/dev/" + file;
        FileDescriptor fd(open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
        std::string card;
        // Nodes that cannot be opened or used are passed over without a message.
        if (fd.get() < 0 || !ProbeNode(fd.get(), card))
            continue;
        if (card.empty())
            card = path;
        std::string name = card;
        // Three cameras called Cam become Cam, Cam #2 and Cam #3. The numbers follow the nodes
        // found, so with the first unplugged the second becomes Cam on the next scan.
        for (int n = 2; std::any_of(nodes.begin(), nodes.end(),
                                    [&](const V4L2Node& node) { return node.name == name; });
             ++n)
            name = card + " #" + std::to_string(n);
        nodes.push_back({path, name});
    }
    return nodes;
}

// Both descriptors close themselves on the early returns; release hands them to the device once
// nothing can fail with an error message any more.
std::unique_ptr<CameraDevice> OpenV4L2Device(const std::string& path, std::string& error) {
    FileDescriptor fd(open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        error = path + ": " + std::strerror(errno);
        return nullptr;
    }
    std::string card;
    if (!ProbeNode(fd.get(), card)) {
        error = path + ": not a camera that streams YUYV or MJPEG";
        return nullptr;
    }
    FileDescriptor wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (wake.get() < 0) {
        error = std::string("eventfd: ") + std::strerror(errno);
        return nullptr;
    }
    return std::make_unique<V4L2Device>(fd.release(), wake.release());
}

std::vector<std::string> V4L2Provider::DeviceNames() {
    std::vector<std::string> names;
    for (const V4L2Node& node : ListV4L2Cameras())
        names.push_back(node.name);
    return names;
}

std::unique_ptr<CameraDevice> V4L2Provider::Open(const std::string& name, std::string& error) {
    if (name.rfind("/dev/", 0) == 0)
        return OpenV4L2Device(name, error);
    // The scan is made anew for each call, so a camera plugged in since the last listing is found.
    for (const V4L2Node& node : ListV4L2Cameras())
        if (node.name == name)
            return OpenV4L2Device(node.path, error);
    error = "no camera named '" + name + "'";
    return nullptr;
}

namespace {
std::mutex providerMutex;
std::shared_ptr<CameraDeviceProvider> currentProvider;
} // namespace

// Makes a V4L2Provider when none is set. Callers share ownership, so theirs stays alive if
// SetCameraProvider replaces it meanwhile.
std::shared_ptr<CameraDeviceProvider> CurrentCameraProvider() {
    std::lock_guard lock(providerMutex);
    if (!currentProvider)
        currentProvider = std::make_shared<V4L2Provider>();
    return currentProvider;
}

// Null is allowed: the next CurrentCameraProvider call then makes a V4L2Provider again.
void SetCameraProvider(std::shared_ptr<CameraDeviceProvider> provider) {
    std::lock_guard lock(providerMutex);
    currentProvider = std::move(provider);
}
