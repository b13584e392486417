#include "platform/x11_connection.h"

#include <mutex>

namespace {

// Constant-initialised and never torn down, so connections that static objects close at
// exit still find it.
std::mutex gConnectionsMutex;

} // namespace

Display* OpenXConnection(const char* name, const std::function<void(Display*)>& setUp) {
    std::lock_guard lock(gConnectionsMutex);
    Display* display = XOpenDisplay(name);
    if (display && setUp)
        setUp(display);
    return display;
}

void CloseXConnection(Display* display) {
    if (!display)
        return;
    std::lock_guard lock(gConnectionsMutex);
    XCloseDisplay(display);
}
