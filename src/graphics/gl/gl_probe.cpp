/*
 * Walks through the steps a renderer needs, from an EGL display to a current OpenGL 3.3 core
 * context, and reports the outcome instead of ending the program. The first step that fails writes
 * its reason and breaks out of the do block, so success and failure share one cleanup. Handles
 * start at their EGL "none" values, which tells the cleanup what was made. A probe that gets its
 * context current leaves the calling thread with no current context, so it belongs before the
 * renderer is set up.
 */
#include "graphics/gl/gl_probe.h"

#include <X11/Xlib.h>

#include <cstdio>

#include "graphics/gl/gl_headers.h"
#include "platform/x11_connection.h"

namespace {

// Call it straight after the failing EGL call: eglGetError reports the latest call on this thread
// and then resets. A failed start can read "EGL cannot be initialised (EGL error 0x3001)", which
// is EGL_NOT_INITIALIZED.
std::string EGLError(const char* what) {
    char text[96];
    std::snprintf(text, sizeof text, "%s (EGL error 0x%04X)", what, unsigned(eglGetError()));
    return text;
}

} // namespace

// problem is filled exactly when bUsable stays false. renderer can be set in both cases, as a
// driver that is too old still names itself.
GLProbeResult ProbeGL(const GraphicsWindowInfo& info) {
    GLProbeResult result;
    Display* xdisplay = nullptr;
    EGLDisplay display = EGL_NO_DISPLAY;
    // Without the platform extension (no EGL vendor at all, say) epoxy would end the
    // process on the call; such an EGL is simply not usable.
    const bool bPlatforms = epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_base");
    if (!bPlatforms) {
        result.problem = "EGL has no platform displays (EGL_EXT_platform_base)";
        return result;
    }
    if (info.window) {
        xdisplay = OpenXConnection(info.display.empty() ? nullptr : info.display.c_str());
        if (!xdisplay) {
            result.problem = "the X display cannot be opened";
            return result;
        }
        display = eglGetPlatformDisplayEXT(EGL_PLATFORM_X11_KHR, xdisplay, nullptr);
    } else {
        display =
            eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display == EGL_NO_DISPLAY)
            display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    }
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface pbuffer = EGL_NO_SURFACE;
    bool bInitialized = false;
    do {
        if (display == EGL_NO_DISPLAY) {
            result.problem = EGLError("no EGL display");
            break;
        }
        if (!eglInitialize(display, nullptr, nullptr)) {
            result.problem = EGLError("EGL cannot be initialised");
            break;
        }
        // Remembered so that the cleanup terminates only a display that was started.
        bInitialized = true;
        if (!eglBindAPI(EGL_OPENGL_API)) {
            result.problem = EGLError("EGL offers no desktop OpenGL");
            break;
        }
        const EGLint configAttribs[] = {EGL_SURFACE_TYPE,
                                        info.window ? EGL_WINDOW_BIT : EGL_PBUFFER_BIT,
                                        EGL_RENDERABLE_TYPE,
                                        EGL_OPENGL_BIT,
                                        EGL_RED_SIZE,
                                        8,
                                        EGL_GREEN_SIZE,
                                        8,
                                        EGL_BLUE_SIZE,
                                        8,
                                        EGL_NONE};
        // One config is enough: no window surface is made here, so the window's visual need not be
        // matched as EGLDevice does.
        EGLConfig config;
        EGLint numConfigs = 0;
        if (!eglChooseConfig(display, configAttribs, &config, 1, &numConfigs) || numConfigs == 0) {
            result.problem = EGLError("no EGL configuration for OpenGL");
            break;
        }
        const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION,
                                         3,
                                         EGL_CONTEXT_MINOR_VERSION,
                                         3,
                                         EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                         EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                         EGL_NONE};
        context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
        if (context == EGL_NO_CONTEXT) {
            result.problem = EGLError("no OpenGL 3.3 core context");
            break;
        }
        // Without that extension a context needs some surface to become current. If the pbuffer
        // cannot be made it stays EGL_NO_SURFACE, and eglMakeCurrent below fails and reports it.
        if (!epoxy_has_egl_extension(display, "EGL_KHR_surfaceless_context")) {
            const EGLint pbufferAttribs[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
            pbuffer = eglCreatePbufferSurface(display, config, pbufferAttribs);
        }
        if (!eglMakeCurrent(display, pbuffer, pbuffer, context)) {
            result.problem = EGLError("the OpenGL context cannot be made current");
            break;
        }
        // Needs the current context, and the text is copied before that context goes. glGetString
        // may return null, which std::string does not accept.
        const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        result.renderer = renderer ? renderer : "";
        // epoxy gives ten times the major version plus the minor, so 3.3 is 33. A value of 31 is
        // refused and printed as 31 / 10 = 3 and 31 % 10 = 1, that is 3.1.
        if (epoxy_gl_version() < 33) {
            char text[80];
            std::snprintf(text, sizeof text, "the driver offers OpenGL %d.%d only",
                          epoxy_gl_version() / 10, epoxy_gl_version() % 10);
            result.problem = text;
        } else {
            result.bUsable = true;
        }
        // Released before the cleanup, as destroying a context or surface that is still current is
        // put off until it is released.
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    } while (false);
    if (pbuffer != EGL_NO_SURFACE)
        eglDestroySurface(display, pbuffer);
    if (context != EGL_NO_CONTEXT)
        eglDestroyContext(display, context);
    // A headless display stays initialised: EGL keeps one per process, and the renderer
    // made next initialises the same one. A window's display goes with its X connection.
    if (xdisplay) {
        // Comes before the connection closes, because the EGL display works through it.
        if (bInitialized)
            eglTerminate(display);
        CloseXConnection(xdisplay);
    }
    return result;
}
