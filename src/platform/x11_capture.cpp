/*
 * Copies a rectangle of the screen, or of one window, into a caller's BGRA surface. Both classes
 * only work out which drawable to read and where its usable area lies; the DrawableGrabber each
 * one owns clips, transfers and blackens the rest. The window side also keeps state between calls:
 * the top-level window it has redirected, held until another window is captured or the object is
 * destroyed.
 */
#include "platform/x11_capture.h"

#include <X11/extensions/Xcomposite.h>

#include "platform/x11_display.h"
#include "platform/x11_windows.h"

ScreenCapture::ScreenCapture(X11Display& d) : display(d), grabber(d) {}

bool ScreenCapture::Capture(int x, int y, const BgraView& dest) {
    Display* dpy = display.Get();
    Window root = 0;
    int rx = 0, ry = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    // Asked every time: RandR may have changed the screen size.
    if (!XGetGeometry(dpy, display.Root(), &root, &rx, &ry, &width, &height, &border, &depth))
        return false;
    const XRectangle bounds{0, 0, static_cast<unsigned short>(width),
                            static_cast<unsigned short>(height)};
    return grabber.Grab(display.Root(), DefaultVisual(dpy, DefaultScreen(dpy)), int(depth), bounds,
                        x, y, dest);
}

WindowCapture::WindowCapture(X11Display& d) : display(d), grabber(d) {}

WindowCapture::~WindowCapture() {
    Redirect(0);
}

// Returns early for an unchanged window, so a run of frames redirects once. The previous window
// may already be destroyed; the trap absorbs the error of undoing its redirection. Passing 0 only
// undoes.
void WindowCapture::Redirect(Window topLevel) {
    if (topLevel == redirected)
        return;
    Display* dpy = display.Get();
    X11ErrorTrap trap(dpy);
    if (redirected)
        XCompositeUnredirectWindow(dpy, redirected, CompositeRedirectAutomatic);
    // Automatic redirection keeps the window on screen as before while its contents
    // also live in an off-screen pixmap of its own.
    if (topLevel)
        XCompositeRedirectWindow(dpy, topLevel, CompositeRedirectAutomatic);
    trap.Finish();
    redirected = topLevel;
}

bool WindowCapture::Capture(Window client, bool inner, int x, int y, const BgraView& dest,
                            int& originX, int& originY) {
    const Window topLevel = GetTopLevelWindow(display, client);
    WindowGeometry frame, area;
    if (!topLevel || !GetWindowGeometry(display, topLevel, frame) ||
        !GetWindowGeometry(display, client, area))
        return false;
    // The frame's pixmap starts at the outer corner of its border.
    const int frameLeft = frame.rootX - frame.borderWidth;
    const int frameTop = frame.rootY - frame.borderWidth;
    XRectangle bounds{};
    if (inner) {
        // Pixmap coordinates: with the frame at root x 100 and a border of 2, frameLeft is 98, so
        // a client at root x 105 starts at column 7.
        bounds = {
            static_cast<short>(area.rootX - frameLeft), static_cast<short>(area.rootY - frameTop),
            static_cast<unsigned short>(area.width), static_cast<unsigned short>(area.height)};
        originX = area.rootX + x;
        originY = area.rootY + y;
    } else {
        bounds = {0, 0, static_cast<unsigned short>(frame.width + 2 * frame.borderWidth),
                  static_cast<unsigned short>(frame.height + 2 * frame.borderWidth)};
        originX = frameLeft + x;
        originY = frameTop + y;
    }
    Display* dpy = display.Get();
    if (!display.HasComposite())
        return false;
    Redirect(topLevel);
    Pixmap pixmap = 0;
    {
        X11ErrorTrap trap(dpy);
        // Works only on a redirected window, hence Redirect first. Named anew for each capture,
        // because a resized window gets a new pixmap and the old name would keep the old contents.
        pixmap = XCompositeNameWindowPixmap(dpy, topLevel);
        if (trap.Failed())
            return false;
    }
    const bool ok = grabber.Grab(pixmap, frame.visual, frame.depth, bounds, x, y, dest);
    X11ErrorTrap trap(dpy);
    XFreePixmap(dpy, pixmap);
    return ok;
}
