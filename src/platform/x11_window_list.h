// The windows a host may pick for a window capture: the application windows on screen now,
// top of the stack first.
//
// Under a window manager these are the clients of _NET_CLIENT_LIST_STACKING (or of
// _NET_CLIENT_LIST when the manager keeps no stacking list); without one, the root's
// children that are not override-redirect. A window is listed when it is viewable, not
// iconified, has a non-empty title, is not a toolbar, utility or dock window
// (_NET_WM_WINDOW_TYPE) and does not belong to the given process (_NET_WM_PID).
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <sys/types.h>
#include <vector>

class X11Display;

struct CaptureWindowEntry {
    Window window = 0;
    std::string title;     // UTF-8
    std::string className; // WM_CLASS class part, at most 255 bytes
};

std::vector<CaptureWindowEntry> ListCaptureWindows(X11Display& display, pid_t ownProcess);
