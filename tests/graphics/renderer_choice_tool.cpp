// Makes the graphics system a session would get and says which one it is (for the
// renderer selection test, which runs it with a broken EGL).
#include <cstdio>

#include "base/log.h"
#include "graphics/cpu/cpu_system.h"
#include "graphics/select/renderer.h"

int main() {
    SetDebugOutput(true);
    GraphicsWindowInfo info;
    info.width = 64;
    info.height = 36;
    auto gs = CreateGraphicsSystem(info, "auto");
    std::printf("chosen: %s\n", dynamic_cast<CPUSystem*>(gs.get()) ? "cpu" : "gl");
    return gs ? 0 : 1;
}
