#include "platform/x11_display.h"

#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xfixes.h>

#include <mutex>

#include "base/log.h"
#include "platform/x11_connection.h"

namespace {

// Errors are delivered on the thread that reads them from its connection, which is the
// thread that made the failing request and now waits in XSync inside a trap.
thread_local X11ErrorTrap* activeTrap = nullptr;
XErrorHandler chainedHandler = nullptr;
std::once_flag handlerOnce;

} // namespace

int TrapErrorHandler(Display* display, XErrorEvent* event) {
    if (activeTrap && activeTrap->display == display) {
        if (activeTrap->errorCode == 0)
            activeTrap->errorCode = event->error_code;
        return 0;
    }
    if (chainedHandler)
        return chainedHandler(display, event);
    return 0;
}

X11ErrorTrap::X11ErrorTrap(Display* d) : display(d), previous(activeTrap) {
    std::call_once(handlerOnce, [] { chainedHandler = XSetErrorHandler(TrapErrorHandler); });
    // Errors of requests made before the trap belong to whoever made them.
    XSync(display, False);
    activeTrap = this;
}

X11ErrorTrap::~X11ErrorTrap() {
    XSync(display, False);
    activeTrap = previous;
}

int X11ErrorTrap::Finish() {
    XSync(display, False);
    return errorCode;
}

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

int X11Display::ScreenWidth() const {
    return DisplayWidth(display, DefaultScreen(display));
}
int X11Display::ScreenHeight() const {
    return DisplayHeight(display, DefaultScreen(display));
}
