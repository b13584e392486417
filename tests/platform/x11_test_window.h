// Test windows of known colours, drawn by the X server itself (background pixels), so no
// event loop is needed to keep their contents right.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/x11_connection.h"

using TestDisplay = XConnection;

// Null when there is no X server (the test then skips).
inline TestDisplay OpenTestDisplay() {
    if (!std::getenv("DISPLAY"))
        return nullptr;
    return TestDisplay(OpenXConnection(nullptr));
}

class TestWindow {
public:
    // A top-level window at (x, y) in colour rgb (0xRRGGBB). With a class it is an
    // application window; without, it plays a window manager's frame.
    TestWindow(Display* d, int x, int y, int w, int h, uint32_t rgb, const char* windowClass,
               const char* title, Window parent = 0, bool overrideRedirect = false)
        : display(d) {
        XSetWindowAttributes attributes{};
        attributes.background_pixel = rgb;
        attributes.override_redirect = overrideRedirect;
        window = XCreateWindow(display, parent ? parent : DefaultRootWindow(display), x, y,
                               unsigned(w), unsigned(h), 0, CopyFromParent, InputOutput,
                               CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
        if (windowClass) {
            XClassHint hint{};
            std::string instance = std::string(windowClass) + "-instance";
            std::string cls = windowClass;
            hint.res_name = instance.data();
            hint.res_class = cls.data();
            XSetClassHint(display, window, &hint);
        }
        if (title) {
            XStoreName(display, window, title);
            XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                            XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(title),
                            int(std::string(title).size()));
        }
    }
    ~TestWindow() { Destroy(); }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    Window Id() const { return window; }

    // A child rectangle of another colour, mapped at once.
    Window AddChild(int x, int y, int w, int h, uint32_t rgb) {
        Window child =
            XCreateSimpleWindow(display, window, x, y, unsigned(w), unsigned(h), 0, 0, rgb);
        XMapWindow(display, child);
        XSync(display, False);
        return child;
    }
    void Map() {
        XMapRaised(display, window);
        SetWmState(NormalState);
        XSync(display, False);
    }
    // What a window manager does on iconify: unmap and mark the client Iconic.
    void Iconify() {
        XUnmapWindow(display, window);
        SetWmState(IconicState);
        XSync(display, False);
    }
    void Unmap() {
        XUnmapWindow(display, window);
        XSync(display, False);
    }
    void Destroy() {
        if (window) {
            XDestroyWindow(display, window);
            XSync(display, False);
        }
        window = 0;
    }
    void SetWmState(long state) {
        Atom wmState = XInternAtom(display, "WM_STATE", False);
        long data[2] = {state, 0};
        XChangeProperty(display, window, wmState, wmState, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(data), 2);
    }

private:
    Display* display;
    Window window = 0;
};
