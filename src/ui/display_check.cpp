/*
 * Decides from the environment which windowing system Qt will use and tests it before Qt starts.
 * For Wayland a set variable is enough, while an X display is really opened and closed again.
 */
#include "ui/display_check.h"

#include <X11/Xlib.h>
#include <cstdlib>
#include <cstring>

#include "platform/x11_connection.h"

bool DisplayReachable(std::string& why) {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    // Prefix comparison, so a platform name followed by options matches too. These platforms need
    // no display.
    if (platform &&
        (std::strncmp(platform, "offscreen", 9) == 0 || std::strncmp(platform, "minimal", 7) == 0))
        return true;
    if (platform && std::strncmp(platform, "wayland", 7) == 0) {
        if (std::getenv("WAYLAND_DISPLAY"))
            return true;
        why = "no display: WAYLAND_DISPLAY is not set";
        return false;
    }
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        why = "no display: DISPLAY is not set (Tidra needs an X server; for a session "
              "without a window use tidra-session)";
        return false;
    }
    Display* d = OpenXConnection(display);
    if (!d) {
        why = std::string("no display: cannot open X display '") + display + "'";
        return false;
    }
    CloseXConnection(d);
    return true;
}
