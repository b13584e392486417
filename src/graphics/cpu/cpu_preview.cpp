/*
 * Opens an X connection for one window and puts finished pictures on it. Open checks the window
 * first; Resize must then succeed before Put has a picture to show, and it releases the earlier
 * image, so pixel pointers it gave out before are dead. When shared memory fails, bShm turns false
 * and stays false, and Resize and Put both go the plain way. Release is the common teardown of
 * Resize and the destructor.
 */
#include "graphics/cpu/cpu_preview.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <cstdlib>
#include <cstring>

#include "base/log.h"
#include "platform/x11_connection.h"
#include "platform/x11_error_trap.h"

struct CPUPreview::X {
    Display* display = nullptr;
    Window window = 0;
    GC gc = nullptr;
    Visual* visual = nullptr;
    int depth = 24;
    bool bShm = false;
    XImage* image = nullptr;
    XShmSegmentInfo shm{};
    bool bAttached = false;
    uint8_t* plainPixels = nullptr; // without MIT-SHM
};

std::unique_ptr<CPUPreview> CPUPreview::Open(uint64_t window, const std::string& displayName) {
    bool bShm = false;
    Display* display =
        OpenXConnection(displayName.empty() ? nullptr : displayName.c_str(),
                        [&](Display* opened) { bShm = XShmQueryExtension(opened) == True; });
    if (!display)
        return nullptr;
    XWindowAttributes attrs{};
    bool ok = false;
    {
        // A window that is gone raises an X error, and Xlib's default handler would end the
        // process; with the trap it becomes a failed Open.
        X11ErrorTrap trap(display);
        ok = XGetWindowAttributes(display, Window(window), &attrs) != 0 && !trap.Failed();
    }
    if (!ok || (attrs.depth != 24 && attrs.depth != 32)) {
        CloseXConnection(display);
        return nullptr;
    }
    std::unique_ptr<CPUPreview> preview(new CPUPreview);
    preview->x = std::make_unique<X>();
    X& x = *preview->x;
    x.display = display;
    x.window = Window(window);
    x.visual = attrs.visual;
    x.depth = attrs.depth;
    x.gc = XCreateGC(display, x.window, 0, nullptr);
    x.bShm = bShm;
    if (!x.bShm)
        Log("CPUSystem: the X server has no MIT-SHM; the preview goes by XPutImage");
    return preview;
}

CPUPreview::~CPUPreview() {
    if (!x)
        return;
    Release();
    if (x->gc)
        XFreeGC(x->display, x->gc);
    CloseXConnection(x->display);
}

bool CPUPreview::SharedMemory() const {
    return x->bShm;
}

void CPUPreview::Size(uint32_t& width, uint32_t& height) {
    Window root;
    int px, py;
    unsigned w = 0, h = 0, border, depth;
    // A failed query reports 0 x 0, which CPUSystem::ResizeView raises to 1 x 1.
    if (!XGetGeometry(x->display, x->window, &root, &px, &py, &w, &h, &border, &depth))
        w = h = 0;
    width = w;
    height = h;
}

void CPUPreview::Release() {
    if (x->image) {
        if (x->bAttached) {
            // The server lets go first, and the sync waits for that before the segment is unmapped
            // on this side.
            XShmDetach(x->display, &x->shm);
            XSync(x->display, False);
            x->bAttached = false;
        }
        // XDestroyImage would free the data as well, but it belongs to the segment or to
        // plainPixels, which are let go below.
        x->image->data = nullptr;
        XDestroyImage(x->image);
        x->image = nullptr;
    }
    if (x->shm.shmaddr && x->shm.shmaddr != reinterpret_cast<char*>(-1)) {
        shmdt(x->shm.shmaddr);
        x->shm.shmaddr = nullptr;
    }
    std::free(x->plainPixels);
    x->plainPixels = nullptr;
}

bool CPUPreview::Resize(uint32_t width, uint32_t height, uint8_t*& pixels, uint32_t& pitch) {
    Release();
    if (x->bShm) {
        x->image = XShmCreateImage(x->display, x->visual, unsigned(x->depth), ZPixmap, nullptr,
                                   &x->shm, width, height);
        if (x->image) {
            // The size follows the row length Xlib chose, not width x 4: 7680 bytes by 1080 rows
            // is 8294400.
            x->shm.shmid =
                shmget(IPC_PRIVATE, size_t(x->image->bytes_per_line) * height, IPC_CREAT | 0600);
            if (x->shm.shmid >= 0) {
                x->shm.shmaddr = static_cast<char*>(shmat(x->shm.shmid, nullptr, 0));
                // Marked for removal at once: it goes when both sides have let go.
                shmctl(x->shm.shmid, IPC_RMID, nullptr);
            }
            if (x->shm.shmid >= 0 && x->shm.shmaddr != reinterpret_cast<char*>(-1)) {
                x->shm.readOnly = False;
                x->image->data = x->shm.shmaddr;
                // XShmAttach just sends a request; a refusal, as from a server on another machine,
                // comes back as an X error, so the trap decides.
                X11ErrorTrap trap(x->display);
                XShmAttach(x->display, &x->shm);
                x->bAttached = !trap.Failed();
            }
            if (!x->bAttached) {
                Log("CPUSystem: MIT-SHM could not be attached; the preview goes by XPutImage");
                x->bShm = false;
                // Release clears the image, which sends the call into the plain branch below.
                Release();
            }
        }
    }
    if (!x->image) {
        x->bShm = false;
        const size_t rowBytes = size_t(width) * 4;
        x->plainPixels = static_cast<uint8_t*>(std::calloc(rowBytes * height, 1));
        if (!x->plainPixels)
            return false;
        x->image =
            XCreateImage(x->display, x->visual, unsigned(x->depth), ZPixmap, 0,
                         reinterpret_cast<char*>(x->plainPixels), width, height, 32, int(rowBytes));
        if (!x->image)
            return false;
    }
    // The renderer writes four bytes a pixel, so an image of another layout is refused.
    if (x->image->bits_per_pixel != 32)
        return false;
    pixels = reinterpret_cast<uint8_t*>(x->image->data);
    pitch = uint32_t(x->image->bytes_per_line);
    return true;
}

void CPUPreview::Put(uint32_t width, uint32_t height) {
    if (!x->image)
        return;
    if (x->bShm)
        XShmPutImage(x->display, x->window, x->gc, x->image, 0, 0, 0, 0, width, height, False);
    else
        XPutImage(x->display, x->window, x->gc, x->image, 0, 0, 0, 0, width, height);
    // The shared put asks for no completion event, so this sync is the wait that lets the next
    // frame write the same memory.
    XSync(x->display, False);
}
