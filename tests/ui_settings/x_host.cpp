/*
 * Drives real widgets through the X server over a separate Xlib connection and reads back what the
 * screen shows. Widget coordinates are turned into screen coordinates, XTest requests are queued
 * on the connection, and a flush sends them. The input methods and Screenshot use the display
 * unchecked, so Ok() has to be true before they are called. Sending does not wait for Qt, so the
 * caller's event loop must run before the effect is visible.
 */
#include "x_host.h"

#include <QPoint>
#include <QWidget>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <cctype>
#include <filesystem>
#include <stb/stb_image_write.h>
#include <vector>

#include "platform/x11_connection.h"

struct XHost::X {
    Display* display = nullptr;
    bool bXTest = false;
};

XHost::XHost() : x(std::make_unique<X>()) {
    x->display = OpenXConnection(nullptr, [&](Display* display) {
        int event, error, major, minor;
        x->bXTest = XTestQueryExtension(display, &event, &error, &major, &minor);
    });
}

XHost::~XHost() {
    if (x->display)
        CloseXConnection(x->display);
}

bool XHost::Ok() const {
    return x->display && x->bXTest;
}

void XHost::Click(const QWidget* widget) {
    ClickAt(widget, widget->width() / 2, widget->height() / 2);
}

void XHost::ClickAt(const QWidget* widget, int px, int py) {
    QPoint p = widget->mapToGlobal(QPoint(px, py));
    // Screen -1 means the screen the pointer is already on. The motion comes first because a
    // button event carries no position.
    XTestFakeMotionEvent(x->display, -1, p.x(), p.y(), CurrentTime);
    XTestFakeButtonEvent(x->display, 1, True, CurrentTime);
    XTestFakeButtonEvent(x->display, 1, False, CurrentTime);
    XFlush(x->display);
}

// Only queues events; the callers flush. Shift must enclose both the press and the release.
void XHost::Key(unsigned long keysym, bool bShift) {
    KeyCode shift = XKeysymToKeycode(x->display, XK_Shift_L);
    KeyCode code = XKeysymToKeycode(x->display, keysym);
    if (bShift)
        XTestFakeKeyEvent(x->display, shift, True, CurrentTime);
    XTestFakeKeyEvent(x->display, code, True, CurrentTime);
    XTestFakeKeyEvent(x->display, code, False, CurrentTime);
    if (bShift)
        XTestFakeKeyEvent(x->display, shift, False, CurrentTime);
}

void XHost::TypeText(const std::string& text) {
    for (char c : text) {
        // A keycode names a physical key, shared by both cases, so 'A' is sent as 'a' with Shift
        // held.
        bool bUpper = std::isupper(static_cast<unsigned char>(c));
        char name[2] = {bUpper ? char(std::tolower(static_cast<unsigned char>(c))) : c, 0};
        KeySym sym = XStringToKeysym(name);
        // Letters and digits are their own keysym names, but the full stop is named "period".
        if (c == '.')
            sym = XK_period;
        Key(sym, bUpper);
    }
    XFlush(x->display);
}

void XHost::ReplaceText(const QWidget* edit, const std::string& text) {
    Click(edit);
    KeyCode control = XKeysymToKeycode(x->display, XK_Control_L);
    XTestFakeKeyEvent(x->display, control, True, CurrentTime);
    Key(XK_a);
    // Control must be up before typing starts, or the letters would arrive as shortcuts.
    XTestFakeKeyEvent(x->display, control, False, CurrentTime);
    TypeText(text);
}

bool XHost::Screenshot(const QWidget* window, const std::string& pngFile) {
    QPoint origin = window->mapToGlobal(QPoint(0, 0));
    int w = window->width(), h = window->height();
    // Reading the root window includes child windows and whatever overlaps them; the rectangle
    // must lie fully on the screen.
    XImage* image = XGetImage(x->display, DefaultRootWindow(x->display), origin.x(), origin.y(),
                              unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (!image)
        return false;
    std::vector<unsigned char> rgb(size_t(w) * size_t(h) * 3);
    for (int y = 0; y < h; ++y)
        for (int px = 0; px < w; ++px) {
            unsigned long pixel = XGetPixel(image, px, y);
            unsigned char* out = &rgb[(size_t(y) * size_t(w) + size_t(px)) * 3];
            // Assumes red, green, blue from the high byte down: 0x336699 gives 0x33, 0x66, 0x99.
            out[0] = (pixel >> 16) & 0xff;
            out[1] = (pixel >> 8) & 0xff;
            out[2] = pixel & 0xff;
        }
    XDestroyImage(image);
    std::filesystem::create_directories(std::filesystem::path(pngFile).parent_path());
    return stbi_write_png(pngFile.c_str(), w, h, 3, rgb.data(), w * 3) != 0;
}

std::string ScreenshotPath(const std::string& name) {
    return std::string(TIDRA_BINARY_DIR) + "/screenshots/" + name + ".png";
}
