// An owned connection to the X server and a way to survive X protocol errors.
//
// Each capturing object opens its own connection and uses it from one thread at a time, so
// no connection is shared between threads. X errors (a window destroyed between lookup and
// capture, a rectangle outside a drawable) would normally end the process through Xlib's
// default handler; wrap every request that may fail in an X11ErrorTrap.
#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <string>

class X11Display {
public:
    // Opens the display named by `name` (null: $DISPLAY). Null, with a warning, when no X
    // server answers.
    static std::unique_ptr<X11Display> Open(const char* name = nullptr);
    ~X11Display();
    X11Display(const X11Display&) = delete;
    X11Display& operator=(const X11Display&) = delete;

    Display* Get() const { return display; }
    Window Root() const { return DefaultRootWindow(display); }
    int ScreenWidth() const;
    int ScreenHeight() const;

    // Extensions, looked up once at open.
    bool HasShm() const { return bShm; }
    bool HasComposite() const { return bComposite; }
    bool HasFixes() const { return bFixes; }
    int FixesEventBase() const { return fixesEventBase; }

    // Interned atom (cached by Xlib).
    Atom GetAtom(const char* name) const { return XInternAtom(display, name, False); }

private:
    explicit X11Display(Display* d);
    Display* display;
    bool bShm = false;
    bool bComposite = false;
    bool bFixes = false;
    int fixesEventBase = 0;
};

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
