/*
 * Collects candidate windows from the root window's properties, or from the window tree when no
 * window manager publishes a client list, then drops those a user could not sensibly pick.
 * Candidates chooses the source and reports through bManaged which one it was, because the filters
 * in ListCaptureWindows depend on it. Windows can vanish between any two requests, so each query
 * tolerates a dead window and the loop goes on with the next.
 */
#include "platform/x11_window_list.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>

#include "platform/x11_display.h"
#include "platform/x11_windows.h"

namespace {

// A property of 32-bit items (windows, atoms, cardinals); empty when absent.
std::vector<unsigned long> ReadLongs(X11Display& display, Window window, const char* name,
                                     Atom type) {
    std::vector<unsigned long> out;
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    X11ErrorTrap trap(display.Get());
    // The length counts 32-bit units, so at most 65536 items are read; a longer property is cut
    // there.
    const int r = XGetWindowProperty(display.Get(), window, display.GetAtom(name), 0, 1 << 16,
                                     False, type, &actualType, &format, &count, &after, &data);
    // A property of another type still returns Success, but without its items, so type and format
    // are checked as well.
    if (r == Success && data && format == 32 && actualType == type) {
        // Xlib delivers format 32 items as longs, 8 bytes each on 64-bit Linux, so a uint32_t
        // pointer would read wrong values.
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        out.assign(items, items + count);
    }
    if (data)
        XFree(data);
    trap.Finish();
    return out;
}

// Top of the stack first.
std::vector<Window> Candidates(X11Display& display, bool& bManaged) {
    std::vector<unsigned long> list =
        ReadLongs(display, display.Root(), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
    if (!list.empty()) {
        bManaged = true;
        // The property runs from bottom to top: A, B, C is returned as C, B, A.
        return std::vector<Window>(list.rbegin(), list.rend());
    }
    list = ReadLongs(display, display.Root(), "_NET_CLIENT_LIST", XA_WINDOW);
    if (!list.empty()) {
        bManaged = true;
        return std::vector<Window>(list.begin(), list.end());
    }
    bManaged = false;
    std::vector<Window> out;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    X11ErrorTrap trap(display.Get());
    if (XQueryTree(display.Get(), display.Root(), &root, &parent, &children, &count)) {
        out.assign(children, children + count);
        // XQueryTree also reports children from the bottom up.
        std::reverse(out.begin(), out.end());
    }
    if (children)
        XFree(children);
    trap.Finish();
    return out;
}

// A window may name several types, and one excluded type is enough. Without the property the list
// is empty and the window is kept.
bool IsToolType(X11Display& display, Window window) {
    const Atom excluded[] = {display.GetAtom("_NET_WM_WINDOW_TYPE_TOOLBAR"),
                             display.GetAtom("_NET_WM_WINDOW_TYPE_UTILITY"),
                             display.GetAtom("_NET_WM_WINDOW_TYPE_DOCK")};
    for (unsigned long type : ReadLongs(display, window, "_NET_WM_WINDOW_TYPE", XA_ATOM))
        if (std::find(std::begin(excluded), std::end(excluded), Atom(type)) != std::end(excluded))
            return true;
    return false;
}

} // namespace

std::vector<CaptureWindowEntry> ListCaptureWindows(X11Display& display, pid_t ownProcess) {
    std::vector<CaptureWindowEntry> entries;
    bool bManaged = false;
    for (Window window : Candidates(display, bManaged)) {
        XWindowAttributes attributes{};
        {
            X11ErrorTrap trap(display.Get());
            const Status ok = XGetWindowAttributes(display.Get(), window, &attributes);
            if (trap.Failed() || !ok)
                continue; // gone since the list was read
        }
        // Only raw children of the root need this test, which drops menus and tooltips; a
        // manager's list is taken as it stands.
        if (!bManaged && attributes.override_redirect)
            continue;
        if (attributes.width <= 0 || attributes.height <= 0)
            continue;
        if (GetWindowState(display, window) != WindowState::Viewable)
            continue;
        if (IsToolType(display, window))
            continue;
        const std::vector<unsigned long> pid =
            ReadLongs(display, window, "_NET_WM_PID", XA_CARDINAL);
        // A window that does not state its process is kept.
        if (!pid.empty() && pid_t(pid[0]) == ownProcess)
            continue;
        CaptureWindowEntry entry;
        entry.window = window;
        entry.title = GetWindowTitle(display, window);
        if (entry.title.empty())
            continue;
        // DesktopImageSource cuts a window's class to the same 255 bytes before comparing.
        entry.className = GetWindowClass(display, window).substr(0, 255);
        entries.push_back(std::move(entry));
    }
    return entries;
}
