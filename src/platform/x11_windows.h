// Finding application windows and asking about their state.
//
// An application window is one that carries WM_CLASS (the client window). Under a window
// manager it sits inside a frame window, the top-level child of the root; without one the
// client window is itself the top-level window. Titles and classes here are UTF-8.
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <string_view>
#include <vector>

class X11Display;

struct X11WindowInfo {
    Window window = 0;
    std::string className;    // WM_CLASS class part ("XTerm")
    std::string instanceName; // WM_CLASS instance part ("xterm")
    std::string title;        // _NET_WM_NAME, else WM_NAME
};

// Every application window, in stacking order from the bottom. Override-redirect windows
// (menus, tooltips) are listed only when includeOverrideRedirect is set.
std::vector<X11WindowInfo> ListApplicationWindows(X11Display& display,
                                                  bool includeOverrideRedirect = false);

// The topmost application window whose class equals windowClass and whose title equals
// title, both ignoring case; an empty title matches any. Override-redirect windows count
// only when includeOverrideRedirect is set. 0 when there is none.
Window FindApplicationWindow(X11Display& display, std::string_view windowClass,
                             std::string_view title, bool includeOverrideRedirect = false);

// The WM_CLASS class part; empty when the window is gone or has none.
std::string GetWindowClass(X11Display& display, Window window);
std::string GetWindowTitle(X11Display& display, Window window);

// The window's top-level ancestor (its frame under a window manager), or the window
// itself when it is a child of the root. 0 when the window is gone.
Window GetTopLevelWindow(X11Display& display, Window window);

enum class WindowState {
    Gone,   // destroyed
    Hidden, // unmapped or minimised (WM_STATE Iconic)
    Viewable,
};
WindowState GetWindowState(X11Display& display, Window window);

struct WindowGeometry {
    int rootX = 0, rootY = 0;  // top-left in screen coordinates
    int width = 0, height = 0; // inside the border
    int borderWidth = 0;
    int depth = 0;
    Visual* visual = nullptr;
};
// False when the window is gone.
bool GetWindowGeometry(X11Display& display, Window window, WindowGeometry& geometry);
