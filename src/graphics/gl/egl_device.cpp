/*
 * Brings up an EGL display, a config and an OpenGL 3.3 core context, and leaves that context
 * current on the constructing thread. With a window, the display sits on an X connection and
 * frames go to a window surface; headless, the context is current with no surface or with a tiny
 * pbuffer. Failures on the way end in CrashError, so the other methods rely on a working display
 * and context without checking. MakeCurrent and ReleaseCurrent let the context change threads: one
 * thread has to release it before another can take it.
 */
#include "graphics/gl/egl_device.h"

#include <X11/Xlib.h>
#include <cstring>

#include "base/log.h"
#include "platform/x11_connection.h"
#include "platform/x11_error_trap.h"

namespace {

// Shared by the steps whose failure means there is no usable context. It is passed through "%s",
// so its text is not read as a format string.
constexpr const char* kContextFailure =
    "Could not create an OpenGL 3.3 context.  This error can happen for one of the following "
    "reasons:\r\n\r\n1.) You're using an old or unsupported GPU (some laptop GPUs can also have "
    "this issue)\r\n2.) The system's OpenGL driver (Mesa or the vendor's) is missing or too "
    "old\r\n3.) I screwed something up somewhere";

// Xlib's default error handler ends the process; a bad window id must instead reach the
// caller as a clear failure.
bool WindowUsable(Display* dpy, Window window, XWindowAttributes& attrs) {
    // The trap has to be in place before the request goes out. XGetWindowAttributes waits for the
    // server's reply, so an error for a bad id has arrived by the time Failed is asked.
    X11ErrorTrap trap(dpy);
    return XGetWindowAttributes(dpy, window, &attrs) != 0 && !trap.Failed();
}

} // namespace

EGLDevice::EGLDevice(uint64_t window_, const std::string& displayName, bool bDebug)
    : window(window_) {
    if (window) {
        xdisplay = OpenXConnection(displayName.empty() ? nullptr : displayName.c_str());
        if (!xdisplay)
            CrashError("Could not open the X display for the render view");
        display = eglGetPlatformDisplayEXT(EGL_PLATFORM_X11_KHR, xdisplay, nullptr);
    } else {
        // Mesa's surfaceless platform first, then the first EGL device (other vendors'
        // headless drivers), then whatever the default display is.
        display =
            eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        // Initialising is the real test, as a display can be handed out that no driver is able to
        // start. Resetting it to EGL_NO_DISPLAY sends control on to the next candidate.
        if (display != EGL_NO_DISPLAY && !eglInitialize(display, nullptr, nullptr))
            display = EGL_NO_DISPLAY;
        // EGL_NO_DISPLAY asks for the client extensions, which are known before any display
        // exists. The check comes first because epoxy ends the process on an entry point it cannot
        // resolve.
        if (display == EGL_NO_DISPLAY &&
            epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_device_enumeration")) {
            EGLDeviceEXT devices[4];
            EGLint numDevices = 0;
            if (eglQueryDevicesEXT(4, devices, &numDevices) && numDevices > 0)
                display = eglGetPlatformDisplayEXT(EGL_PLATFORM_DEVICE_EXT, devices[0], nullptr);
        }
        if (display == EGL_NO_DISPLAY)
            display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    }
    if (display == EGL_NO_DISPLAY)
        CrashError("Could not get an EGL display");
    EGLint major = 0, minor = 0;
    // The surfaceless display was already initialised by the trial above; EGL allows the repeat
    // and just reports the version again.
    if (!eglInitialize(display, &major, &minor))
        CrashError("Could not initialize EGL, result = %08lX", (unsigned long)eglGetError());
    // EGL starts out bound to OpenGL ES, and eglCreateContext makes a context for the bound API,
    // so this has to come first.
    if (!eglBindAPI(EGL_OPENGL_API))
        CrashError("%s", kContextFailure);

    const EGLint surfaceType = window ? EGL_WINDOW_BIT : EGL_PBUFFER_BIT;
    // The colour sizes are minimums: a config with more bits per channel also qualifies and can
    // stand first in the list.
    const EGLint configAttribs[] = {EGL_SURFACE_TYPE,
                                    surfaceType,
                                    EGL_RENDERABLE_TYPE,
                                    EGL_OPENGL_BIT,
                                    EGL_RED_SIZE,
                                    8,
                                    EGL_GREEN_SIZE,
                                    8,
                                    EGL_BLUE_SIZE,
                                    8,
                                    EGL_NONE};
    EGLConfig configs[64];
    EGLint numConfigs = 0;
    if (!eglChooseConfig(display, configAttribs, configs, 64, &numConfigs) || numConfigs == 0)
        CrashError("%s", kContextFailure);
    EGLConfig config = configs[0];
    if (window) {
        // The surface must use the visual the window was made with.
        XWindowAttributes attrs;
        if (!WindowUsable(xdisplay, Window(window), attrs)) {
            // EGL uses the X connection, so it is shut down before that connection closes.
            eglTerminate(display);
            CloseXConnection(xdisplay);
            xdisplay = nullptr;
            CrashError("Unable to use window 0x%lX as the render view",
                       static_cast<unsigned long>(window));
        }
        // With a window visual of 0x21 and configs whose visuals are 0x22 and 0x21, the second is
        // taken. If none matches, configs[0] stays and creating the surface decides whether it
        // will do.
        for (EGLint i = 0; i < numConfigs; ++i) {
            EGLint visual = 0;
            eglGetConfigAttrib(display, configs[i], EGL_NATIVE_VISUAL_ID, &visual);
            if (VisualID(visual) == XVisualIDFromVisual(attrs.visual)) {
                config = configs[i];
                break;
            }
        }
    }

    const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION,
                                     3,
                                     EGL_CONTEXT_MINOR_VERSION,
                                     3,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                     EGL_CONTEXT_OPENGL_DEBUG,
                                     bDebug ? EGL_TRUE : EGL_FALSE,
                                     EGL_NONE};
    context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
    if (context == EGL_NO_CONTEXT)
        CrashError("%s", kContextFailure);

    if (window) {
        Window native = Window(window);
        // The platform call takes a pointer to the window id, not the id itself. The copy gives it
        // Xlib's Window type, which need not be as wide as the uint64_t member.
        surface = eglCreatePlatformWindowSurfaceEXT(display, config, &native, nullptr);
        if (surface == EGL_NO_SURFACE)
            CrashError("Unable to create a window surface for the render view, result = %08lX",
                       (unsigned long)eglGetError());
    }
    if (!window && !HasExtension("EGL_KHR_surfaceless_context")) {
        // Without surfaceless contexts a 1x1 pbuffer stands in; drawing goes to render targets.
        const EGLint pbufferAttribs[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        pbuffer = eglCreatePbufferSurface(display, config, pbufferAttribs);
        if (pbuffer == EGL_NO_SURFACE)
            CrashError("%s", kContextFailure);
    }
    if (!MakeCurrent())
        CrashError("%s", kContextFailure);
    // The interval applies to the surface of the current context, hence after MakeCurrent. With 0,
    // swaps do not wait for the vertical blank.
    if (surface != EGL_NO_SURFACE)
        eglSwapInterval(display, 0);
}

EGLDevice::~EGLDevice() {
    if (display != EGL_NO_DISPLAY) {
        // EGL only marks a current context or surface for deletion, so they are released first.
        // This affects the calling thread alone; another thread that holds the context must have
        // called ReleaseCurrent before.
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (surface != EGL_NO_SURFACE)
            eglDestroySurface(display, surface);
        if (pbuffer != EGL_NO_SURFACE)
            eglDestroySurface(display, pbuffer);
        if (context != EGL_NO_CONTEXT)
            eglDestroyContext(display, context);
        // A surfaceless display is shared by every EGL user of the process and stays
        // initialised; one on our own X connection ends with it.
        if (xdisplay)
            eglTerminate(display);
    }
    CloseXConnection(xdisplay);
}

// Headless, draw is the pbuffer, or EGL_NO_SURFACE where surfaceless contexts are supported.
// Fails, among other cases, while the context is current on another thread.
bool EGLDevice::MakeCurrent() {
    EGLSurface draw = surface != EGL_NO_SURFACE ? surface : pbuffer;
    return eglMakeCurrent(display, draw, draw, context) == EGL_TRUE;
}

void EGLDevice::ReleaseCurrent() {
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

void EGLDevice::SwapBuffers() {
    if (surface != EGL_NO_SURFACE)
        eglSwapBuffers(display, surface);
}

// Asks the X server on each call, so the answer follows resizes without any size being stored
// here. Both values stay 0 when the request fails.
void EGLDevice::GetWindowSize(uint32_t& width, uint32_t& height) const {
    width = height = 0;
    if (!xdisplay)
        return;
    Window root;
    int x, y;
    unsigned w, h, border, depth;
    if (XGetGeometry(xdisplay, Window(window), &root, &x, &y, &w, &h, &border, &depth)) {
        width = w;
        height = h;
    }
}

bool EGLDevice::HasExtension(const char* name) const {
    return epoxy_has_egl_extension(display, name);
}
