/*
 * Speaks to the X server directly, beside Qt, to read the screen's pixels, inject pointer input
 * and find a process's windows. Each call that needs the server opens its own connection in a
 * DisplayHandle and closes it on return, so no X state is shared between calls. A failed
 * connection gives a null image, false or an empty list.
 */
#include "x_screen.h"

#include <QDir>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "platform/x11_connection.h"

namespace {

struct DisplayHandle {
    Display* d = OpenXConnection(nullptr);
    ~DisplayHandle() {
        if (d)
            CloseXConnection(d);
    }
};

} // namespace

QImage GrabScreen(const QRect& wanted) {
    DisplayHandle x;
    if (!x.d)
        return {};
    Window root = DefaultRootWindow(x.d);
    XWindowAttributes attributes;
    XGetWindowAttributes(x.d, root, &attributes);
    // XGetImage fails for an area beyond the root window, so the wish is clipped first: 300x300 at
    // (600,400) on an 800x600 screen becomes 200x200.
    QRect area = wanted.isNull()
                     ? QRect(0, 0, attributes.width, attributes.height)
                     : wanted.intersected(QRect(0, 0, attributes.width, attributes.height));
    if (area.isEmpty())
        return {};
    XImage* image = XGetImage(x.d, root, area.x(), area.y(), unsigned(area.width()),
                              unsigned(area.height()), AllPlanes, ZPixmap);
    if (!image)
        return {};
    QImage out(area.width(), area.height(), QImage::Format_RGB32);
    // Format_RGB32 wants the top byte set; the pixel's low 24 bits are taken as red, green and
    // blue unchanged.
    for (int y = 0; y < area.height(); ++y)
        for (int xx = 0; xx < area.width(); ++xx)
            out.setPixel(xx, y, uint(XGetPixel(image, xx, y)) | 0xFF000000u);
    XDestroyImage(image);
    return out;
}

QString SaveScreenshot(const QImage& image, const QString& name) {
    QString folder = QStringLiteral(TIDRA_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    QString path = folder + "/" + name + ".png";
    image.save(path);
    return path;
}

bool MovePointer(int x, int y) {
    DisplayHandle d;
    if (!d.d)
        return false;
    XTestFakeMotionEvent(d.d, -1, x, y, 0);
    // Waits until the server has handled the motion, not merely queued it.
    XSync(d.d, False);
    return true;
}

bool ClickAt(int x, int y) {
    DisplayHandle d;
    if (!d.d)
        return false;
    // A button event carries no position, so the pointer goes there first.
    XTestFakeMotionEvent(d.d, -1, x, y, 0);
    XTestFakeButtonEvent(d.d, 1, True, 0);
    XTestFakeButtonEvent(d.d, 1, False, 0);
    XSync(d.d, False);
    return true;
}

std::vector<QRect> WindowsOfProcess(long pid) {
    std::vector<QRect> found;
    DisplayHandle x;
    if (!x.d)
        return found;
    Atom pidAtom = XInternAtom(x.d, "_NET_WM_PID", True);
    if (pidAtom == None)
        return found;
    Window root = DefaultRootWindow(x.d), parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(x.d, root, &root, &parent, &children, &count))
        return found;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(x.d, children[i], &a) || a.map_state != IsViewable)
            continue;
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        // Xlib hands format 32 data over as an array of long, 8 bytes each on 64-bit Linux, hence
        // the cast.
        if (XGetWindowProperty(x.d, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                               &items, &after, &data) == Success &&
            data && items == 1 && format == 32 &&
            long(*reinterpret_cast<unsigned long*>(data)) == pid)
            found.emplace_back(a.x, a.y, a.width, a.height);
        if (data)
            XFree(data);
    }
    if (children)
        XFree(children);
    return found;
}
