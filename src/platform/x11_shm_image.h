// Copying a rectangle of a drawable (the root window, a window pixmap) into memory.
//
// ShmImage is an XImage in a shared-memory segment the server writes into directly
// (MIT-SHM); DrawableGrabber keeps one sized to what it last grabbed and falls back to
// XGetImage when shared memory is not available (a remote display).
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/bgra_view.h"

class X11Display;

class ShmImage {
public:
    // Null when the segment cannot be made or attached (the warning names why).
    static std::unique_ptr<ShmImage> Create(Display* display, Visual* visual, int depth, int width,
                                            int height);
    ~ShmImage();
    ShmImage(const ShmImage&) = delete;
    ShmImage& operator=(const ShmImage&) = delete;

    // Fills the image from (x, y) of the drawable, which must hold the whole rectangle.
    // False on an X error (drawable gone, rectangle outside it).
    bool Grab(Drawable drawable, int x, int y);

    int Width() const { return image->width; }
    int Height() const { return image->height; }
    int Depth() const { return image->depth; }
    XImage* Image() const { return image; }
    BgraView View() const;

private:
    ShmImage() = default;
    Display* display = nullptr;
    XImage* image = nullptr;
    XShmSegmentInfo segment{};
    bool bAttached = false;
};

class DrawableGrabber {
public:
    explicit DrawableGrabber(X11Display& display);
    ~DrawableGrabber();

    // Copies the destination-sized rectangle at (x, y) of the area `bounds` of a drawable
    // into dest, as BGRA; (x, y) are relative to the area's top-left and the parts outside
    // the area are black. `bounds` must lie inside the drawable. Depth 24 and 32 drawables
    // are supported. False on an X error or unsupported depth.
    //
    // Alpha is 255, except where dest is a shared-memory segment (its shmId) and the whole of
    // it lies inside the area: the server then writes the pixels straight into dest and the
    // alpha bytes are the drawable's (undefined for depth 24), for a reader that samples the
    // pixels as opaque.
    bool Grab(Drawable drawable, Visual* visual, int depth, const XRectangle& bounds, int x, int y,
              const BgraView& dest);

    // How many grabs went straight into the destination's segment (for tests and benches).
    uint64_t DirectGrabs() const { return directGrabs; }

private:
    class CopyWorker;
    bool GrabClipped(Drawable drawable, Visual* visual, int depth, int x, int y, int w, int h,
                     const BgraView& dest, int destX, int destY);
    void CopyRows(const uint8_t* src, int srcPitch, int w, int h, const BgraView& dest, int destX,
                  int destY);
    // The server writing the whole of dest, a segment of ours; false when it cannot.
    bool GrabInto(Drawable drawable, Visual* visual, int depth, int x, int y, const BgraView& dest);
    X11Display& display;
    std::unique_ptr<ShmImage> shm;
    bool bShmFailed = false;
    // Destination segments attached to the server, the newest last: a source writes two
    // textures by turns, so a few are kept.
    struct Attached;
    std::vector<std::unique_ptr<Attached>> attached;
    bool bDirectFailed = false;
    uint64_t directGrabs = 0;
    // Copies the lower half of big images while the calling thread copies the upper half:
    // one core cannot move a whole screen through memory as fast as two.
    std::unique_ptr<CopyWorker> worker;
};
