/*
 * Adds a named RandR monitor over a connection of its own; the destructor deletes it by the same
 * name atom and closes the connection. If the display cannot be opened, nothing is added and
 * Added() stays false.
 */
#include "extra_monitor.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include "platform/x11_connection.h"

struct ExtraMonitor::Connection {
    Display* display = nullptr;
    Atom name = None;
};

ExtraMonitor::ExtraMonitor(const char* displayName, const std::string& name, int x, int y,
                           int width, int height)
    : connection(std::make_unique<Connection>()) {
    connection->display = OpenXConnection(displayName);
    Display* display = connection->display;
    if (!display)
        return;
    connection->name = XInternAtom(display, name.c_str(), False);
    XRRMonitorInfo* monitor = XRRAllocateMonitor(display, 0);
    monitor->name = connection->name;
    monitor->x = x;
    monitor->y = y;
    monitor->width = width;
    monitor->height = height;
    // Physical size in millimetres, at four pixels each: 640 pixels give 160.
    monitor->mwidth = width / 4;
    monitor->mheight = height / 4;
    XRRSetMonitor(display, DefaultRootWindow(display), monitor);
    XRRFreeMonitors(monitor);
    // Waits until the server has handled the request, so other connections see the change.
    XSync(display, False);
    bAdded = true;
}

ExtraMonitor::~ExtraMonitor() {
    Display* display = connection->display;
    if (!display)
        return;
    if (bAdded) {
        XRRDeleteMonitor(display, DefaultRootWindow(display), connection->name);
        XSync(display, False);
    }
    CloseXConnection(display);
}
