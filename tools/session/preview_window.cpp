/*
 * Opens an X connection of its own with one black window on it, and reads and drops that window's
 * events whenever Pump is called.
 */
#include "preview_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/x11_connection.h"

PreviewWindow::~PreviewWindow() {
    if (!display)
        return;
    // The window goes before the connection, which its destruction needs.
    if (window)
        XDestroyWindow(display, window);
    CloseXConnection(display);
}

bool PreviewWindow::Create(uint32_t width, uint32_t height, std::string& error) {
    display = OpenXConnection(nullptr);
    if (!display) {
        error = "no X display for the preview window (is DISPLAY set?)";
        return false;
    }
    int screen = DefaultScreen(display);
    window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, width, height, 0,
                                 BlackPixel(display, screen), BlackPixel(display, screen));
    XStoreName(display, window, "Tidra preview");
    XSelectInput(display, window, ExposureMask | StructureNotifyMask);
    XMapWindow(display, window);
    // Xlib buffers requests; without the flush they would wait for a later call, such as the first
    // Pump.
    XFlush(display);
    return true;
}

void PreviewWindow::Pump() {
    if (!display)
        return;
    // XNextEvent blocks on an empty queue, so it is called only while events are pending.
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
    }
}
