#include "core/screen_saver.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <memory>
#include <mutex>

namespace {

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};

// The suspension lasts as long as the connection that asked for it, so it is kept open.
std::mutex gMutex;
std::unique_ptr<Display, DisplayCloser> gDisplay; // guarded by gMutex

} // namespace

void SuspendScreenSaver(bool bSuspend) {
    std::lock_guard lock(gMutex);
    if (bSuspend && !gDisplay)
        gDisplay.reset(XOpenDisplay(nullptr));
    if (!gDisplay)
        return;
    int eventBase = 0, errorBase = 0;
    if (XScreenSaverQueryExtension(gDisplay.get(), &eventBase, &errorBase))
        XScreenSaverSuspend(gDisplay.get(), bSuspend ? True : False);
    XFlush(gDisplay.get());
    if (!bSuspend)
        gDisplay.reset();
}
