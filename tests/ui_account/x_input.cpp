#include "x_input.h"

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "platform/x11_connection.h"

XInput::XInput() : display(OpenXConnection(nullptr)) {}

XInput::~XInput() {
    if (display)
        CloseXConnection(display);
}

void XInput::Click(const QWidget* control) {
    if (!display || !control)
        return;
    const QPoint at = control->mapToGlobal(control->rect().center());
    XTestFakeMotionEvent(display, -1, at.x(), at.y(), CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
}

void XInput::Type(const std::string& text) {
    if (!display)
        return;
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    for (char c : text) {
        // Printable Latin-1 keysyms are the characters' own codes.
        const KeySym sym = static_cast<unsigned char>(c);
        const KeyCode code = XKeysymToKeycode(display, sym);
        if (code == 0)
            continue;
        // The keymap's second level holds the shifted characters.
        const bool shifted = XkbKeycodeToKeysym(display, code, 0, 0) != sym;
        if (shifted)
            XTestFakeKeyEvent(display, shift, True, CurrentTime);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        if (shifted)
            XTestFakeKeyEvent(display, shift, False, CurrentTime);
    }
    XFlush(display);
}

QString SaveScreenshot(const QWidget* window, const QString& name) {
    QScreen* screen = window ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    const QRect area = window ? window->frameGeometry() : screen->geometry();
    // Window 0 is the root: the grab is what the X server shows there, other windows on top
    // included, as a host would see it.
    const QPixmap shot = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    const QString folder = QStringLiteral(TIDRA_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    const QString path = folder + "/" + name + ".png";
    return !shot.isNull() && shot.save(path, "PNG") ? path : QString();
}
