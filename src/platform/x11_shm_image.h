// Copying a rectangle of a drawable (the root window, a window pixmap) into memory.
//
// ShmImage is an XImage in a shared-memory segment the server writes into directly
// (MIT-SHM); DrawableGrabber keeps one sized to what it last grabbed and falls back to
// XGetImage when shared memory is not available (a remote display).
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <memory>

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
    // into dest, as opaque BGRA; (x, y) are relative to the area's top-left and the parts
    // outside the area are black. `bounds` must lie inside the drawable. Depth 24 and 32
    // drawables are supported. False on an X error or unsupported depth.
    bool Grab(Drawable drawable, Visual* visual, int depth, const XRectangle& bounds, int x, int y,
              const BgraView& dest);

private:
    class CopyWorker;
    bool GrabClipped(Drawable drawable, Visual* visual, int depth, int x, int y, int w, int h,
                     const BgraView& dest, int destX, int destY);
    void CopyRows(const uint8_t* src, int srcPitch, int w, int h, const BgraView& dest, int destX,
                  int destY);
    X11Display& display;
    std::unique_ptr<ShmImage> shm;
    bool bShmFailed = false;
    // Copies the lower half of big images while the calling thread copies the upper half:
    // one core cannot move a whole screen through memory as fast as two.
    std::unique_ptr<CopyWorker> worker;
};
