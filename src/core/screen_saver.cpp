#include "core/screen_saver.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <memory>
#include <mutex>

#include "platform/x11_connection.h"

namespace {

// The suspension lasts as long as the connection that asked for it, so it is kept open.
std::mutex gMutex;
XConnection gDisplay;    // guarded by gMutex
bool bExtension = false; // guarded by gMutex

} // namespace

void SuspendScreenSaver(bool bSuspend) {
    std::lock_guard lock(gMutex);
    if (bSuspend && !gDisplay)
        gDisplay.reset(OpenXConnection(nullptr, [](Display* display) {
            int eventBase = 0, errorBase = 0;
            bExtension = XScreenSaverQueryExtension(display, &eventBase, &errorBase);
        }));
    if (!gDisplay)
        return;
    if (bExtension)
        XScreenSaverSuspend(gDisplay.get(), bSuspend ? True : False);
    XFlush(gDisplay.get());
    if (!bSuspend)
        gDisplay.reset();
}
