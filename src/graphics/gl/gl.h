// The OpenGL 3.3 core implementation of GraphicsSystem, through EGL.
//
// Headless (info.window == 0): a surfaceless context on Mesa or any EGL device; the "back
// buffer" is then an offscreen target of info.width × info.height, and Present does
// nothing. With a window: an EGL window surface on that X11 window, on a display connection
// of its own (info.display, else $DISPLAY), resized with ResizeView.
//
// "UseDebugD3D" of [General] in the global settings turns on the GL debug output.
// The new system is current on the calling thread. Every creation failure is fatal
// (CrashError), as the program cannot run without its graphics.
#pragma once

#include <memory>

#include "graphics/graphics_system.h"

std::unique_ptr<GraphicsSystem> CreateD3D10System(const GraphicsWindowInfo& info);
