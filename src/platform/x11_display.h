// An owned connection to the X server, with the extensions capture uses.
//
// Each capturing object opens its own connection and uses it from one thread at a time, so
// no connection is shared between threads. X errors (a window destroyed between lookup and
// capture, a rectangle outside a drawable) would normally end the process through Xlib's
// default handler; wrap every request that may fail in an X11ErrorTrap.
#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <string>

#include "platform/x11_error_trap.h"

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
