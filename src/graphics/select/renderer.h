// Which graphics system a session gets: [Video] "Renderer" of the profile, "auto" (the
// default), "gl" or "cpu"; the environment variable TIDRA_RENDERER, when set, overrides
// it (for tests and benches).
//
// "auto" takes the CPU renderer when the GL renderer is a software rasteriser (llvmpipe,
// softpipe, swrast: there the CPU renderer does the same work in a fraction of the time)
// or when no OpenGL 3.3 context can be made (then with a warning: a machine without usable
// GL still streams). "gl" forces GL, whose failures stay fatal; "cpu" forces the CPU one.
// The log names the renderer chosen and why.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "graphics/graphics_system.h"

enum class RendererChoice {
    Auto,
    GL,
    CPU,
};

// "auto", "gl" or "cpu", any case, blanks around ignored; false for anything else.
bool ParseRendererChoice(std::string_view text, RendererChoice& choice);
// True for Mesa's software rasterisers by their GL_RENDERER strings.
bool IsSoftwareRasterizer(std::string_view glRenderer);

struct RendererDecision {
    bool bCPU = false;
    bool bWarn = false; // the choice is a fallback the user should hear of
    std::string reason; // for the log
};
// What "auto" decides for a probe of the system's GL (see gl/gl_probe.h).
RendererDecision DecideAutoRenderer(bool bGLUsable, const std::string& glRenderer,
                                    const std::string& problem);

// The setting's value (the environment's, when set) with the decision logged.
std::unique_ptr<GraphicsSystem> CreateGraphicsSystem(const GraphicsWindowInfo& info,
                                                     const std::string& setting);
