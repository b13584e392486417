/*
 * Opens an X connection and records once which capture extensions it offers. Open goes through
 * OpenXConnection, whose callback builds the object, so the constructor's extension queries run
 * while other opens and closes wait; the destructor closes through the matching function for the
 * same reason. When no server answers, the callback never runs and the result stays null.
 */
#include "platform/x11_display.h"

#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xfixes.h>

#include "base/log.h"
#include "platform/x11_connection.h"

std::unique_ptr<X11Display> X11Display::Open(const char* name) {
    std::unique_ptr<X11Display> result;
    // The extensions are looked up in the connection's opening turn: the first lookup adds
    // the display to libXext's lists.
    if (!OpenXConnection(name, [&](Display* display) { result.reset(new X11Display(display)); }))
        AppWarning("X11Display::Open: could not connect to the X server '%s'",
                   name ? name : XDisplayName(nullptr));
    return result;
}

X11Display::X11Display(Display* d) : display(d) {
    bShm = XShmQueryExtension(display);
    int eventBase = 0, errorBase = 0;
    int major = 0, minor = 2;
    bComposite = XCompositeQueryExtension(display, &eventBase, &errorBase) &&
                 XCompositeQueryVersion(display, &major, &minor) &&
                 (major > 0 || minor >= 2); // NameWindowPixmap came with 0.2
    bFixes = XFixesQueryExtension(display, &fixesEventBase, &errorBase);
    if (bFixes) {
        major = 4;
        minor = 0;
        XFixesQueryVersion(display, &major, &minor);
        bFixes = major >= 1;
    }
}

X11Display::~X11Display() {
    CloseXConnection(display);
}

// Reads the size Xlib keeps in the Display, without a request; ScreenCapture asks the server for
// the root's geometry instead.
int X11Display::ScreenWidth() const {
    return DisplayWidth(display, DefaultScreen(display));
}
int X11Display::ScreenHeight() const {
    return DisplayHeight(display, DefaultScreen(display));
}
