// Xlib connections that open and close on any thread.
//
// libXext keeps, for each extension, one list of the displays that use it. The list is made
// on the first use of the extension, and the generic-event extension's list is freed when
// its last display closes; neither is done under a lock. Two threads that opened or closed
// their own connections at the same time could free the list under each other (a crash in
// XCloseDisplay) or lose a display from it. Every connection of the program is opened and
// closed here, one at a time; what a new connection first asks of its extensions goes in
// `setUp`, which runs in the same turn.
#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <memory>

// Null when no X server answers at `name` (null: $DISPLAY); `setUp` then does not run.
Display* OpenXConnection(const char* name, const std::function<void(Display*)>& setUp = {});
void CloseXConnection(Display* display);

struct XConnectionCloser {
    void operator()(Display* display) const { CloseXConnection(display); }
};
using XConnection = std::unique_ptr<Display, XConnectionCloser>;
