// X protocol errors kept to the thread whose requests caused them.
//
// Xlib has one error handler for the whole process, and its default ends the process. The
// trap installs one handler, once, that hands each error to the trap of the thread and
// connection that made the failing request, and passes every other error on to the
// handler that was there before. Swapping the handler around a request instead would take
// the errors of other threads' requests in that moment, and could put back a handler that
// another thread had replaced meanwhile.
#pragma once

#include <X11/Xlib.h>

// Collects the X errors of the requests made on this thread while it lives, instead of
// letting them end the process. Check Finish() (it syncs with the server first).
class X11ErrorTrap {
public:
    explicit X11ErrorTrap(Display* display);
    ~X11ErrorTrap();
    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

    // Waits for the server to handle every request sent so far; the first error code
    // (BadWindow, BadMatch...) or 0 (Success).
    int Finish();
    bool Failed() { return Finish() != 0; }

private:
    Display* display;
    X11ErrorTrap* previous;
    int errorCode = 0;
    friend int TrapErrorHandler(Display*, XErrorEvent*);
};
