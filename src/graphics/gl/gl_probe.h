// A look at the system's OpenGL before the graphics system is made: can a 3.3 core context
// be created (on the same kind of EGL display the GL renderer would use), and whose
// renderer is it. Never fatal; everything it made is gone when it returns.
#pragma once

#include <string>

#include "graphics/graphics_system.h"

struct GLProbeResult {
    bool bUsable = false;
    std::string renderer; // GL_RENDERER, when a context was made
    std::string problem;  // why not, when not usable
};

GLProbeResult ProbeGL(const GraphicsWindowInfo& info);
