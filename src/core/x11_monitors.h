// The monitors of an X display through XRandR, in the order RandR lists them.
#pragma once

#include "base/list.h"
#include "core/records.h"

// Empty when the display cannot be opened. A display without RandR monitors (an old
// server, a bare Xvfb) gives its root window as the one monitor. displayName null: $DISPLAY.
List<MonitorInfo> EnumerateX11Monitors(const char* displayName = nullptr);
