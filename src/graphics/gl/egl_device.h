// The EGL display, context and (with a preview window) window surface of the graphics
// system, and the X connection the window surface lives on.
#pragma once

#include <cstdint>
#include <string>

#include "graphics/gl/gl_headers.h"

struct _XDisplay;

class EGLDevice {
public:
    // window 0: headless (surfaceless). Fatal on failure.
    EGLDevice(uint64_t window, const std::string& displayName, bool bDebug);
    ~EGLDevice();
    EGLDevice(const EGLDevice&) = delete;
    EGLDevice& operator=(const EGLDevice&) = delete;

    bool MakeCurrent();
    void ReleaseCurrent();
    void SwapBuffers();
    bool HasWindow() const { return surface != EGL_NO_SURFACE; }
    // Current size of the preview window (0, 0 when headless).
    void GetWindowSize(uint32_t& width, uint32_t& height) const;
    EGLDisplay Display() const { return display; }
    EGLContext Context() const { return context; }
    bool HasExtension(const char* name) const;

private:
    _XDisplay* xdisplay = nullptr;
    uint64_t window = 0;
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE; // the preview window's
    EGLSurface pbuffer = EGL_NO_SURFACE; // headless, where surfaceless contexts are missing
};
