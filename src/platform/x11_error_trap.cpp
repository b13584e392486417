#include "platform/x11_error_trap.h"

#include <mutex>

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
