/*
 * Moves pixels from an X drawable into a BGRA surface by the quickest way that works. Grab clips
 * the request to the drawable's area, then GrabClipped tries in turn: the server writing straight
 * into the destination's own shared segment, a ShmImage copied from afterwards, and a plain
 * XGetImage over the connection. The segments and the helper thread are kept between calls, and a
 * failure to set up either shared-memory way is remembered, so later grabs skip it. Both copying
 * ways end in CopyRows, which splits large pictures between the caller and the helper.
 */
#include "platform/x11_shm_image.h"

#include <X11/Xutil.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <atomic>
#include <cerrno>
#include <cstring>
#include <semaphore>
#include <thread>

#include "base/log.h"
#include "platform/x11_display.h"

namespace {

// XDestroyImage frees the pixels too, which suits images from XGetImage. Images over shared memory
// must have their data pointer cleared first.
struct XImageDeleter {
    void operator()(XImage* image) const { XDestroyImage(image); }
};

// One row, forcing alpha to opaque: depth-24 drawables leave the top byte undefined.
// SSE2 (always there on x86-64) moves 16 pixels a step, with streaming stores when the
// row is aligned: a whole screen does not fit the caches, and streaming saves reading the
// destination in first. The plain loop does the rest.
void CopyOpaqueRow(const uint32_t* in, uint32_t* out, int w) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
    // Streaming stores fault on an address that is not 16-byte aligned. Each step advances 64
    // bytes, so one test at the start holds for the row.
    const bool bAligned = (reinterpret_cast<uintptr_t>(out) & 15) == 0;
    for (; x + 16 <= w; x += 16) {
        const auto* src = reinterpret_cast<const __m128i*>(in + x);
        auto* dst = reinterpret_cast<__m128i*>(out + x);
        const __m128i a = _mm_or_si128(_mm_loadu_si128(src), alpha);
        const __m128i b = _mm_or_si128(_mm_loadu_si128(src + 1), alpha);
        const __m128i c = _mm_or_si128(_mm_loadu_si128(src + 2), alpha);
        const __m128i d = _mm_or_si128(_mm_loadu_si128(src + 3), alpha);
        if (bAligned) {
            _mm_stream_si128(dst, a);
            _mm_stream_si128(dst + 1, b);
            _mm_stream_si128(dst + 2, c);
            _mm_stream_si128(dst + 3, d);
        } else {
            _mm_storeu_si128(dst, a);
            _mm_storeu_si128(dst + 1, b);
            _mm_storeu_si128(dst + 2, c);
            _mm_storeu_si128(dst + 3, d);
        }
    }
#endif
    // A row of 1366 pixels takes 85 steps of 16 (1360), leaving 6 for this loop; without SSE2 it
    // does the whole row.
    for (; x < w; ++x)
        out[x] = in[x] | 0xFF000000u;
}

void CopyOpaque(const uint8_t* src, int srcPitch, int w, int h, const BgraView& dest, int destX,
                int destY) {
    for (int y = 0; y < h; ++y)
        CopyOpaqueRow(reinterpret_cast<const uint32_t*>(src + y * srcPitch),
                      dest.Row(destY + y) + destX, w);
#if defined(__SSE2__)
    // A fence orders only the calling thread's stores, so it belongs here, where each copying
    // thread runs it, and comes before the helper reports that it is done.
    _mm_sfence(); // streamed stores are seen by whoever reads the surface next
#endif
}

// These masks with LSBFirst put blue in the lowest byte, so a pixel of red 0x11, green 0x22, blue
// 0x33 lies in memory as 33 22 11 and a spare byte, the layout CopyOpaqueRow passes through
// unchanged.
bool IsBgra32(const XImage* image) {
    return image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
           image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 && image->blue_mask == 0xFF;
}

} // namespace

// Returns null at the first step that fails; the destructor then releases just what was made so
// far, which is why bAttached is set last.
std::unique_ptr<ShmImage> ShmImage::Create(Display* display, Visual* visual, int depth, int width,
                                           int height) {
    std::unique_ptr<ShmImage> result(new ShmImage);
    result->display = display;
    result->image =
        XShmCreateImage(display, visual, depth, ZPixmap, nullptr, &result->segment, width, height);
    if (!result->image) {
        AppWarning("ShmImage::Create: XShmCreateImage failed for %dx%d depth %d", width, height,
                   depth);
        return nullptr;
    }
    // Sized from the image rather than from width * 4, since Xlib chooses the depth's pixel size
    // and row padding.
    const size_t size = size_t(result->image->bytes_per_line) * result->image->height;
    result->segment.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (result->segment.shmid < 0) {
        AppWarning("ShmImage::Create: shmget of %zu bytes failed: %s", size, strerror(errno));
        return nullptr;
    }
    void* address = shmat(result->segment.shmid, nullptr, 0);
    // Marked for removal at once: the segment goes away when both sides detach, even if
    // this process dies.
    shmctl(result->segment.shmid, IPC_RMID, nullptr);
    if (address == reinterpret_cast<void*>(-1)) {
        AppWarning("ShmImage::Create: shmat failed: %s", strerror(errno));
        result->segment.shmid = -1;
        return nullptr;
    }
    result->segment.shmaddr = result->image->data = static_cast<char*>(address);
    result->segment.readOnly = False;
    X11ErrorTrap trap(display);
    // The segment is already marked for removal here; Linux still lets the server attach, because
    // our own attachment keeps it alive.
    XShmAttach(display, &result->segment);
    if (trap.Failed()) {
        AppWarning("ShmImage::Create: the X server could not attach the segment");
        return nullptr;
    }
    result->bAttached = true;
    return result;
}

ShmImage::~ShmImage() {
    if (bAttached) {
        // The sync makes the server let go of the segment before our side is unmapped below.
        XShmDetach(display, &segment);
        XSync(display, False);
    }
    if (image) {
        image->data = nullptr; // the segment is not Xlib's to free
        XDestroyImage(image);
    }
    if (segment.shmaddr)
        shmdt(segment.shmaddr);
}

// The rectangle has the image's full size and must lie inside the drawable, or the server answers
// BadMatch; Grab's clipping sees to that. A false result leaves the image's contents unspecified.
bool ShmImage::Grab(Drawable drawable, int x, int y) {
    X11ErrorTrap trap(display);
    const bool ok = XShmGetImage(display, drawable, image, x, y, AllPlanes);
    return !trap.Failed() && ok;
}

// Points into the segment without copying: valid while this object lives, and overwritten by the
// next Grab.
BgraView ShmImage::View() const {
    return {reinterpret_cast<uint8_t*>(image->data), image->width, image->height,
            image->bytes_per_line};
}

// A thread that sleeps on `start` between jobs. The job fields have no lock: Begin writes them
// before releasing `start`, and the thread reads them after acquiring it. So every Begin needs its
// Wait before the next Begin or the destructor, and source and destination must stay valid until
// Wait returns. The destructor sets bStop before the release, so the woken thread leaves instead
// of copying again.
class DrawableGrabber::CopyWorker {
public:
    CopyWorker() : thread([this] { Run(); }) {}
    ~CopyWorker() {
        bStop = true;
        start.release();
        thread.join();
    }
    // Starts copying; Wait() returns once it is done. One job at a time.
    void Begin(const uint8_t* jobSrc, int jobPitch, int jobW, int jobH, const BgraView& jobDest,
               int jobX, int jobY) {
        src = jobSrc;
        pitch = jobPitch;
        w = jobW;
        h = jobH;
        dest = jobDest;
        destX = jobX;
        destY = jobY;
        start.release();
    }
    void Wait() { done.acquire(); }

private:
    void Run() {
        for (;;) {
            start.acquire();
            if (bStop)
                return;
            CopyOpaque(src, pitch, w, h, dest, destX, destY);
            done.release();
        }
    }
    const uint8_t* src = nullptr;
    int pitch = 0, w = 0, h = 0, destX = 0, destY = 0;
    BgraView dest;
    std::atomic<bool> bStop{false};
    std::binary_semaphore start{0}, done{0};
    std::thread thread; // last: starts once the rest is made
};

// One destination segment as the server has it attached. It lives on the heap behind a unique_ptr
// because the XImage keeps a pointer to `segment`, which must not move when the list grows or
// drops an entry. The destructor only queues the detach; whoever drops the object has to sync.
struct DrawableGrabber::Attached {
    Display* display = nullptr;
    uint64_t serial = 0;
    int depth = 0;
    XShmSegmentInfo segment{};
    XImage* image = nullptr;
    bool bAttached = false;
    ~Attached() {
        if (bAttached)
            XShmDetach(display, &segment);
        if (image) {
            image->data = nullptr; // the texture's memory, not Xlib's
            XDestroyImage(image);
        }
    }
};

// The display is kept by reference and used again on destruction, so it must outlive the grabber.
DrawableGrabber::DrawableGrabber(X11Display& d) : display(d) {}

DrawableGrabber::~DrawableGrabber() {
    if (!attached.empty()) {
        attached.clear();
        XSync(display.Get(), False); // the detaches are done before the segments may go
    }
}

// Has the server write straight into dest's segment, attaching it on first use. False sends
// GrabClipped on to the copying ways; only a refused attach sets bDirectFailed and rules this way
// out for good.
bool DrawableGrabber::GrabInto(Drawable drawable, Visual* visual, int depth, int x, int y,
                               const BgraView& dest) {
    constexpr size_t kKept = 4;
    Display* dpy = display.Get();
    Attached* a = nullptr;
    for (auto& candidate : attached)
        if (candidate->serial == dest.shmSerial && candidate->depth == depth &&
            candidate->image->width == dest.width && candidate->image->height == dest.height &&
            candidate->segment.shmaddr == reinterpret_cast<char*>(dest.bits))
            a = candidate.get();
    if (!a) {
        auto fresh = std::make_unique<Attached>();
        fresh->display = dpy;
        fresh->serial = dest.shmSerial;
        fresh->depth = depth;
        fresh->segment.shmid = dest.shmId;
        fresh->segment.shmaddr = reinterpret_cast<char*>(dest.bits);
        fresh->segment.readOnly = False;
        fresh->image =
            XShmCreateImage(dpy, visual, unsigned(depth), ZPixmap, fresh->segment.shmaddr,
                            &fresh->segment, unsigned(dest.width), unsigned(dest.height));
        // XShm has no way to ask for another row length, so the destination's must match: 1366
        // pixels take 5464 bytes a row, and a surface padded to 5504 has to be copied into
        // instead.
        if (!fresh->image || fresh->image->bytes_per_line != dest.pitch || !IsBgra32(fresh->image))
            return false;
        X11ErrorTrap trap(dpy);
        XShmAttach(dpy, &fresh->segment);
        if (trap.Failed()) {
            // A server that cannot map our segments (another user's, a container's) never
            // will: copying from its own segment stays the way.
            AppWarning("DrawableGrabber::Grab: the X server cannot write into the texture's "
                       "segment; copying instead");
            bDirectFailed = true;
            return false;
        }
        fresh->bAttached = true;
        // Drops the segment attached longest ago, however recently it was used. The sync in the
        // next trap's constructor completes its detach.
        if (attached.size() >= kKept)
            attached.erase(attached.begin());
        attached.push_back(std::move(fresh));
        a = attached.back().get();
    }
    X11ErrorTrap trap(dpy);
    const bool ok = XShmGetImage(dpy, drawable, a->image, x, y, AllPlanes);
    if (trap.Failed() || !ok)
        return false;
    ++directGrabs;
    return true;
}

void DrawableGrabber::CopyRows(const uint8_t* src, int srcPitch, int w, int h, const BgraView& dest,
                               int destX, int destY) {
    constexpr int64_t kSplitPixels = 512 * 512; // below this a second thread costs more
    if (int64_t(w) * h < kSplitPixels) {
        CopyOpaque(src, srcPitch, w, h, dest, destX, destY);
        return;
    }
    if (!worker)
        worker = std::make_unique<CopyWorker>();
    // The halves share no row, so they need no lock; an odd height gives the helper the extra row
    // (1081 splits into 540 and 541). Waiting before the return keeps the caller's source image
    // alive for the helper.
    const int top = h / 2;
    worker->Begin(src + size_t(top) * srcPitch, srcPitch, w, h - top, dest, destX, destY + top);
    CopyOpaque(src, srcPitch, w, top, dest, destX, destY);
    worker->Wait();
}

bool DrawableGrabber::Grab(Drawable drawable, Visual* visual, int depth, const XRectangle& bounds,
                           int x, int y, const BgraView& dest) {
    if (!dest.IsValid())
        return false;
    if (depth != 24 && depth != 32) {
        AppWarning("DrawableGrabber::Grab: depth %d drawables are not supported", depth);
        return false;
    }
    // The visible part, relative to bounds. For x -10, a dest 100 wide and bounds 1920 wide, left
    // is 0 and right 90: 90 pixels go to dest column 10. For x 1900, right is 1920 and 20 pixels
    // go to column 0.
    const int left = std::max(x, 0);
    const int top = std::max(y, 0);
    const int right = std::min(x + dest.width, int(bounds.width));
    const int bottom = std::min(y + dest.height, int(bounds.height));
    const bool bClipped =
        left != x || top != y || right != x + dest.width || bottom != y + dest.height;
    // Filled before the grab, which then overwrites the visible part; an unclipped grab covers
    // every pixel and skips this.
    if (bClipped)
        dest.Fill(0xFF000000u);
    if (right <= left || bottom <= top)
        return true; // wholly outside: black
    return GrabClipped(drawable, visual, depth, bounds.x + left, bounds.y + top, right - left,
                       bottom - top, dest, left - x, top - y);
}

bool DrawableGrabber::GrabClipped(Drawable drawable, Visual* visual, int depth, int x, int y, int w,
                                  int h, const BgraView& dest, int destX, int destY) {
    Display* dpy = display.Get();
    // The direct way writes an image of dest's full size from its first byte, so a clipped part
    // cannot use it.
    const bool bWhole = destX == 0 && destY == 0 && w == dest.width && h == dest.height;
    if (display.HasShm() && dest.shmId >= 0 && bWhole && !bDirectFailed &&
        GrabInto(drawable, visual, depth, x, y, dest))
        return true;
    if (display.HasShm() && !bShmFailed) {
        // The image is reused while size and depth stay the same; otherwise the old segment is
        // released before the new one is made, so the two never exist together.
        if (!shm || shm->Width() != w || shm->Height() != h || shm->Depth() != depth) {
            shm.reset();
            shm = ShmImage::Create(dpy, visual, depth, w, h);
            if (!shm)
                bShmFailed = true; // stays on the slow path from now on
            // Checked on the fresh image: XShmGetImage does not keep the masks.
            if (shm && !IsBgra32(shm->Image())) {
                AppWarning("DrawableGrabber::Grab: the server's pixel format is not BGRA");
                shm.reset();
                return false;
            }
        }
        if (shm) {
            // A failed grab ends the call without trying XGetImage, and bShmFailed stays clear so
            // the next call uses shared memory again.
            if (!shm->Grab(drawable, x, y))
                return false;
            const BgraView view = shm->View();
            CopyRows(view.bits, view.pitch, w, h, dest, destX, destY);
            return true;
        }
    }
    // Reached without XShm or once creating a ShmImage has failed, including in the call where it
    // fails. Xlib allocates a new image each time and sends the pixels through the connection.
    X11ErrorTrap trap(dpy);
    std::unique_ptr<XImage, XImageDeleter> image(
        XGetImage(dpy, drawable, x, y, w, h, AllPlanes, ZPixmap));
    if (trap.Failed() || !image)
        return false;
    if (!IsBgra32(image.get())) {
        AppWarning("DrawableGrabber::Grab: the server's pixel format is not BGRA");
        return false;
    }
    CopyRows(reinterpret_cast<const uint8_t*>(image->data), image->bytes_per_line, w, h, dest,
             destX, destY);
    return true;
}
