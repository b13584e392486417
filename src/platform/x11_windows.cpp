/*
 * Walks the X window tree to find client windows and answers questions about single windows.
 * ReadClass and ReadTitle do the property reading without an error trap of their own; the public
 * functions set a trap around them, so a window destroyed meanwhile gives an empty, zero or Gone
 * result. Collect gathers windows from the bottom of the stack up, and FindApplicationWindow
 * relies on that order when it searches from the end.
 */
#include "platform/x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <memory>

#include "base/strings.h"
#include "platform/x11_display.h"

namespace {

struct XFreeDeleter {
    void operator()(void* p) const {
        if (p)
            XFree(p);
    }
};
// Owns memory that Xlib allocated, so that early returns free it with XFree.
template <typename T> using XPtr = std::unique_ptr<T, XFreeDeleter>;

bool ReadClass(Display* dpy, Window window, std::string& instance, std::string& cls) {
    XClassHint hint{};
    if (!XGetClassHint(dpy, window, &hint))
        return false;
    // Xlib allocates the two strings separately and either may be null; both are owned before
    // anything is copied.
    XPtr<char> name(hint.res_name), klass(hint.res_class);
    instance = name ? name.get() : "";
    cls = klass ? klass.get() : "";
    return true;
}

// Prefers _NET_WM_NAME, which is UTF-8 already, and falls back to WM_NAME, which may be in another
// encoding and has to be converted.
std::string ReadTitle(X11Display& display, Window window) {
    Display* dpy = display.Get();
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length of 1024 counts 32-bit units, so at most 4096 bytes of title are read.
    if (XGetWindowProperty(dpy, window, display.GetAtom("_NET_WM_NAME"), 0, 1024, False,
                           display.GetAtom("UTF8_STRING"), &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        // Takes ownership before the format is tested, so that an empty or odd property is freed
        // on the way to the fallback.
        XPtr<unsigned char> owner(data);
        if (format == 8 && count > 0)
            return std::string(reinterpret_cast<char*>(data), count);
    }
    XTextProperty property{};
    if (!XGetWMName(dpy, window, &property) || !property.value)
        return {};
    XPtr<unsigned char> owner(property.value);
    char** list = nullptr;
    int listCount = 0;
    std::string title;
    // A positive result is the number of characters that could not be converted, and the text is
    // still usable; only negative values are errors.
    if (Xutf8TextPropertyToTextList(dpy, &property, &list, &listCount) >= Success && list) {
        if (listCount > 0 && list[0])
            title = list[0];
        XFreeStringList(list);
    } else {
        // Without a conversion the raw bytes serve as the title.
        title.assign(reinterpret_cast<char*>(property.value), property.nitems);
    }
    return title;
}

// Appends the windows with WM_CLASS below parent and searches inside those without one. For root >
// frame > client, the frame has no class, so the recursion reaches the client and lists it. The
// search does not go below a listed window, so an application's inner windows stay out.
void Collect(X11Display& display, Window parent, bool includeOverrideRedirect,
             std::vector<X11WindowInfo>& out) {
    Display* dpy = display.Get();
    Window root = 0, parentReturn = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, parent, &root, &parentReturn, &children, &count))
        return;
    XPtr<Window> owner(children);
    for (unsigned i = 0; i < count; ++i) {
        const Window w = children[i];
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(dpy, w, &attributes))
            continue;
        // Skipping the window skips everything inside it as well.
        if (attributes.override_redirect && !includeOverrideRedirect)
            continue;
        X11WindowInfo info;
        if (ReadClass(dpy, w, info.instanceName, info.className)) {
            info.window = w;
            info.title = ReadTitle(display, w);
            out.push_back(std::move(info));
        } else {
            // A frame of a window manager: the application window is inside.
            Collect(display, w, includeOverrideRedirect, out);
        }
    }
}

} // namespace

std::vector<X11WindowInfo> ListApplicationWindows(X11Display& display,
                                                  bool includeOverrideRedirect) {
    std::vector<X11WindowInfo> windows;
    // Windows may vanish while the tree is walked; such errors only shorten the list.
    X11ErrorTrap trap(display.Get());
    Collect(display, display.Root(), includeOverrideRedirect, windows);
    trap.Finish();
    return windows;
}

Window FindApplicationWindow(X11Display& display, std::string_view windowClass,
                             std::string_view title, bool includeOverrideRedirect) {
    const auto windows = ListApplicationWindows(display, includeOverrideRedirect);
    // Topmost first, as a user looking at the screen would pick.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        if (EqualsI(it->className, windowClass) && (title.empty() || EqualsI(it->title, title)))
            return it->window;
    }
    return 0;
}

std::string GetWindowClass(X11Display& display, Window window) {
    X11ErrorTrap trap(display.Get());
    std::string instance, cls;
    if (!ReadClass(display.Get(), window, instance, cls))
        cls.clear();
    // The caller cannot tell a destroyed window from one without a class; GetWindowState makes
    // that distinction.
    if (trap.Failed())
        return {};
    return cls;
}

std::string GetWindowTitle(X11Display& display, Window window) {
    X11ErrorTrap trap(display.Get());
    std::string title = ReadTitle(display, window);
    if (trap.Failed())
        return {};
    return title;
}

// Climbs from parent to parent until the next step would be the root. For a client inside a frame
// the first step leads to the frame, whose parent is the root, so the frame is returned.
Window GetTopLevelWindow(X11Display& display, Window window) {
    Display* dpy = display.Get();
    X11ErrorTrap trap(dpy);
    Window current = window;
    for (;;) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(dpy, current, &root, &parent, &children, &count))
            return 0;
        XPtr<Window> owner(children);
        if (parent == root || parent == 0)
            break;
        current = parent;
    }
    if (trap.Failed())
        return 0;
    return current;
}

WindowState GetWindowState(X11Display& display, Window window) {
    Display* dpy = display.Get();
    X11ErrorTrap trap(dpy);
    XWindowAttributes attributes{};
    if (!window || !XGetWindowAttributes(dpy, window, &attributes) || trap.Failed())
        return WindowState::Gone;
    // WM_STATE is set by the window manager on the client window.
    const Atom wmState = display.GetAtom("WM_STATE");
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool bIconic = false;
    // WM_STATE has its own atom as its type and holds two items, the state and the icon window;
    // only the first is used.
    if (XGetWindowProperty(dpy, window, wmState, 0, 2, False, wmState, &type, &format, &count,
                           &after, &data) == Success &&
        data) {
        XPtr<unsigned char> owner(data);
        if (format == 32 && count >= 1)
            bIconic = reinterpret_cast<long*>(data)[0] == IconicState;
    }
    // Asked again because the window may have gone after its attributes were read.
    if (trap.Failed())
        return WindowState::Gone;
    // IsViewable requires every ancestor to be mapped too, so a client inside an unmapped frame
    // counts as Hidden.
    if (bIconic || attributes.map_state != IsViewable)
        return WindowState::Hidden;
    return WindowState::Viewable;
}

bool GetWindowGeometry(X11Display& display, Window window, WindowGeometry& geometry) {
    Display* dpy = display.Get();
    X11ErrorTrap trap(dpy);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(dpy, window, &attributes))
        return false;
    Window child = 0;
    int x = 0, y = 0;
    // The attributes give a position relative to the parent, which may be a frame, so the window's
    // own origin is translated to the root instead.
    XTranslateCoordinates(dpy, window, display.Root(), 0, 0, &x, &y, &child);
    if (trap.Failed())
        return false;
    // Written only after both requests succeeded; on false the caller's structure is unchanged.
    geometry.rootX = x;
    geometry.rootY = y;
    geometry.width = attributes.width;
    geometry.height = attributes.height;
    geometry.borderWidth = attributes.border_width;
    geometry.depth = attributes.depth;
    geometry.visual = attributes.visual;
    return true;
}
