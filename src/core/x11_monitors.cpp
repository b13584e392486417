/*
 * Lists the monitors of an X display and looks up the pixel size of the mode a listed monitor is
 * running. The enumeration asks RandR for monitors and, when that yields none, describes the root
 * window as a single screen. The id it stores in hMonitor is what links the two functions: the
 * mode lookup takes it back as a RandR output id and follows it from output to CRTC to mode. Each
 * call opens its own connection, so no state is shared between calls.
 */
#include "core/x11_monitors.h"

#include <algorithm>
#include <memory>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include "platform/x11_connection.h"

namespace {

struct MonitorsFree {
    void operator()(XRRMonitorInfo* monitors) const { XRRFreeMonitors(monitors); }
};
struct XFreeDeleter {
    void operator()(char* p) const { XFree(p); }
};

} // namespace

List<MonitorInfo> EnumerateX11Monitors(const char* displayName) {
    List<MonitorInfo> list;
    XConnection display(OpenXConnection(displayName));
    if (!display)
        return list;
    Window root = DefaultRootWindow(display.get());

    // XRRGetMonitors is RandR 1.5; asking an older server would end the process through
    // Xlib's default error handler, so the version is checked first.
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (XRRQueryExtension(display.get(), &eventBase, &errorBase) &&
        XRRQueryVersion(display.get(), &major, &minor) &&
        (major > 1 || (major == 1 && minor >= 5))) {
        int count = 0;
        // True asks for active monitors only; the loop condition also covers a null result.
        std::unique_ptr<XRRMonitorInfo, MonitorsFree> monitors(
            XRRGetMonitors(display.get(), root, True, &count));
        for (int i = 0; monitors && i < count; ++i) {
            const XRRMonitorInfo& m = monitors.get()[i];
            MonitorInfo info;
            // The first output's id is what CurrentDisplayModeSize can look up later. A monitor
            // without outputs gets its index plus one, so its id is never 0.
            info.hMonitor = m.noutput > 0 ? uint64_t(m.outputs[0]) : uint64_t(i + 1);
            // Edges rather than sizes: a 1920x1080 monitor at x = 1920, y = 0 becomes {1920, 0,
            // 3840, 1080}.
            info.rect = {m.x, m.y, m.x + m.width, m.y + m.height};
            info.bPrimary = m.primary;
            if (m.name != None) {
                std::unique_ptr<char, XFreeDeleter> name(XGetAtomName(display.get(), m.name));
                if (name)
                    info.name = name.get();
            }
            list.push_back(std::move(info));
        }
    }
    // Reached when RandR is absent, older than 1.5 or reported no monitors.
    if (list.empty()) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display.get(), root, &attributes)) {
            MonitorInfo info;
            info.hMonitor = uint64_t(root);
            info.rect = {0, 0, attributes.width, attributes.height};
            info.name = "screen";
            info.bPrimary = true;
            list.push_back(std::move(info));
        }
    }
    return list;
}

namespace {
struct ResourcesFree {
    void operator()(XRRScreenResources* r) const { XRRFreeScreenResources(r); }
};
struct OutputFree {
    void operator()(XRROutputInfo* o) const { XRRFreeOutputInfo(o); }
};
struct CrtcFree {
    void operator()(XRRCrtcInfo* c) const { XRRFreeCrtcInfo(c); }
};
} // namespace

// False means only that the display could not be opened, and then width and height are untouched.
// Every later failure returns true with the size of the monitor's rectangle, which is filled in
// before RandR is asked.
bool CurrentDisplayModeSize(const MonitorInfo& monitor, int& width, int& height,
                            const char* displayName) {
    XConnection display(OpenXConnection(displayName));
    if (!display)
        return false;
    width = monitor.rect.Width();
    height = monitor.rect.Height();
    int eventBase = 0, errorBase = 0;
    if (!XRRQueryExtension(display.get(), &eventBase, &errorBase))
        return true;
    std::unique_ptr<XRRScreenResources, ResourcesFree> resources(
        XRRGetScreenResourcesCurrent(display.get(), DefaultRootWindow(display.get())));
    if (!resources)
        return true;
    // Only ids the server listed are asked about: an unknown one would be a protocol error.
    const RROutput output = RROutput(monitor.hMonitor);
    if (std::find(resources->outputs, resources->outputs + resources->noutput, output) ==
        resources->outputs + resources->noutput)
        return true;
    std::unique_ptr<XRROutputInfo, OutputFree> info(
        XRRGetOutputInfo(display.get(), resources.get(), output));
    // An output that drives no picture has no CRTC, and so no current mode to read.
    if (!info || info->crtc == None ||
        std::find(resources->crtcs, resources->crtcs + resources->ncrtc, info->crtc) ==
            resources->crtcs + resources->ncrtc)
        return true;
    std::unique_ptr<XRRCrtcInfo, CrtcFree> crtc(
        XRRGetCrtcInfo(display.get(), resources.get(), info->crtc));
    if (!crtc)
        return true;
    for (int i = 0; i < resources->nmode; ++i) {
        const XRRModeInfo& mode = resources->modes[i];
        if (mode.id != crtc->mode)
            continue;
        // Mode sizes are those before rotation: a 1920x1080 mode turned by 90 or 270 degrees is
        // reported as 1080x1920.
        const bool bTurned = crtc->rotation & (RR_Rotate_90 | RR_Rotate_270);
        width = int(bTurned ? mode.height : mode.width);
        height = int(bTurned ? mode.width : mode.height);
        break;
    }
    return true;
}
