// Screen and window capture into a CPU BGRA surface.
//
// ScreenCapture copies a rectangle of the screen as it is shown (every mapped window,
// override-redirect ones included: X has no way to leave a window out of a screen grab).
// WindowCapture copies one window's own contents through XComposite, so windows covering
// it do not show; it needs the extension (every current X server has it).
// Both need the destination surface for the whole call only.
#pragma once

#include <X11/Xlib.h>

#include "platform/bgra_view.h"
#include "platform/x11_shm_image.h"

class X11Display;

class ScreenCapture {
public:
    explicit ScreenCapture(X11Display& display);

    // Copies the dest-sized rectangle whose top-left is (x, y) on the screen; parts off the
    // screen are black. False on an X error. See DrawableGrabber::Grab for a destination
    // in shared memory.
    bool Capture(int x, int y, const BgraView& dest);
    uint64_t DirectGrabs() const { return grabber.DirectGrabs(); }

private:
    X11Display& display;
    DrawableGrabber grabber;
};

class WindowCapture {
public:
    explicit WindowCapture(X11Display& display);
    ~WindowCapture();
    WindowCapture(const WindowCapture&) = delete;
    WindowCapture& operator=(const WindowCapture&) = delete;

    // Copies the dest-sized rectangle at (x, y) of the application window `client`: of its
    // own area when inner is set, else of its whole frame (the window manager's decoration
    // and the border included). Parts outside that area are black. originX/originY receive
    // the screen position of the copy's top-left (for drawing the cursor). False when the
    // window is gone or cannot be read, or the server lacks XComposite.
    bool Capture(Window client, bool inner, int x, int y, const BgraView& dest, int& originX,
                 int& originY);

private:
    void Redirect(Window topLevel);
    X11Display& display;
    DrawableGrabber grabber;
    Window redirected = 0;
};
