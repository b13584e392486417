// tidra_wayland_pointer X Y READY: puts a pointer on the Wayland test screen at (X, Y) and keeps
// it there until it is ended (by a signal). The headless compositor has no input devices, so it
// draws no cursor at all; a virtual pointer gives its seat one, for as long as this client is
// connected. Creates the file READY once the compositor has the pointer at its place.
#include <signal.h>
#include <sys/prctl.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace {

constexpr uint32_t kScreenWidth = 1920, kScreenHeight = 1080;

struct Globals {
    wl_seat* seat = nullptr;
    zwlr_virtual_pointer_manager_v1* manager = nullptr;
};

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* g = static_cast<Globals*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !g->seat)
        g->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        g->manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
}

void OnGlobalRemove(void*, wl_registry*, uint32_t) {}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: tidra_wayland_pointer X Y READY\n");
        return 2;
    }
    prctl(PR_SET_PDEATHSIG, SIGTERM); // goes with a test that dies
    const auto x = uint32_t(std::atoi(argv[1])), y = uint32_t(std::atoi(argv[2]));
    std::unique_ptr<wl_display, decltype(&wl_display_disconnect)> display(
        wl_display_connect(nullptr), wl_display_disconnect);
    if (!display) {
        std::fprintf(stderr, "tidra_wayland_pointer: no Wayland display\n");
        return 1;
    }
    Globals g;
    static const wl_registry_listener listener{OnGlobal, OnGlobalRemove};
    wl_registry* registry = wl_display_get_registry(display.get());
    wl_registry_add_listener(registry, &listener, &g);
    wl_display_roundtrip(display.get());
    if (!g.manager || !g.seat) {
        std::fprintf(stderr, "tidra_wayland_pointer: the compositor has no virtual pointers\n");
        return 1;
    }
    zwlr_virtual_pointer_v1* pointer =
        zwlr_virtual_pointer_manager_v1_create_virtual_pointer(g.manager, g.seat);
    zwlr_virtual_pointer_v1_motion_absolute(pointer, 0, x, y, kScreenWidth, kScreenHeight);
    zwlr_virtual_pointer_v1_frame(pointer);
    if (wl_display_roundtrip(display.get()) < 0)
        return 1;
    if (std::FILE* ready = std::fopen(argv[3], "w"))
        std::fclose(ready);
    // Ended by a signal: the compositor removes the pointer when the connection goes.
    while (wl_display_dispatch(display.get()) >= 0) {
    }
    return 0;
}
