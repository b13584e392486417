// The monitors of an X display through XRandR, in the order RandR lists them.
#pragma once

#include "base/list.h"
#include "core/records.h"

// Empty when the display cannot be opened. A display without RandR monitors (an old
// server, a bare Xvfb) gives its root window as the one monitor. displayName null: $DISPLAY.
List<MonitorInfo> EnumerateX11Monitors(const char* displayName = nullptr);

// The width and height of the display mode the monitor runs now (its CRTC's mode, turned
// with the CRTC's rotation); the monitor's rectangle when RandR has no mode for it. False
// when the display cannot be opened.
bool CurrentDisplayModeSize(const MonitorInfo& monitor, int& width, int& height,
                            const char* displayName = nullptr);
