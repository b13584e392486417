/*
 * Turns the renderer setting into a running graphics system. The setting's text is parsed into a
 * choice, and an explicit "gl" or "cpu" goes straight to its factory. Only "auto" probes the
 * machine's GL, then passes the probe's plain results to a decision function that touches no GL
 * itself, so the policy can be exercised with made-up inputs.
 */
#include "graphics/select/renderer.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "base/log.h"
#include "graphics/cpu/cpu.h"
#include "graphics/gl/gl.h"
#include "graphics/gl/gl_probe.h"

namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    // The unsigned char parameter matters: std::tolower is undefined for the negative values a
    // plain char can hold.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

} // namespace

// Writes choice only on success, so a caller's preset survives bad text. " GL " is trimmed and
// lowered to "gl".
bool ParseRendererChoice(std::string_view text, RendererChoice& choice) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    const std::string value = Lower(text);
    if (value == "auto")
        choice = RendererChoice::Auto;
    else if (value == "gl")
        choice = RendererChoice::GL;
    else if (value == "cpu")
        choice = RendererChoice::CPU;
    else
        return false;
    return true;
}

bool IsSoftwareRasterizer(std::string_view glRenderer) {
    // Searched as a substring, because drivers put more text around the name, as in "llvmpipe
    // (LLVM ...)".
    const std::string value = Lower(glRenderer);
    for (const char* name : {"llvmpipe", "softpipe", "swrast"})
        if (value.find(name) != std::string::npos)
            return true;
    return false;
}

RendererDecision DecideAutoRenderer(bool bGLUsable, const std::string& glRenderer,
                                    const std::string& problem) {
    RendererDecision d;
    if (!bGLUsable) {
        d.bCPU = true;
        d.bWarn = true;
        d.reason = "no usable OpenGL 3.3: " + (problem.empty() ? std::string("unknown") : problem);
    } else if (IsSoftwareRasterizer(glRenderer)) {
        d.bCPU = true;
        d.reason = "the GL renderer \"" + glRenderer + "\" is a software rasteriser";
    } else {
        d.reason = "the GL renderer \"" + glRenderer + "\" is a GPU";
    }
    return d;
}

std::unique_ptr<GraphicsSystem> CreateGraphicsSystem(const GraphicsWindowInfo& info,
                                                     const std::string& setting) {
    std::string value = setting;
    std::string source = "[Video] Renderer";
    // A variable that is set but empty counts as unset and leaves the profile's value in force.
    if (const char* env = std::getenv("TIDRA_RENDERER"); env && *env) {
        value = env;
        source = "TIDRA_RENDERER";
    }
    // This preset is what an empty setting gets without a warning, and a misspelt one with it.
    RendererChoice choice = RendererChoice::Auto;
    if (!value.empty() && !ParseRendererChoice(value, choice))
        AppWarning("Renderer: %s is \"%s\", not auto, gl or cpu; taking auto", source.c_str(),
                   value.c_str());
    if (choice == RendererChoice::GL) {
        Log("Renderer: gl (%s is gl)", source.c_str());
        return CreateD3D10System(info);
    }
    if (choice == RendererChoice::CPU) {
        Log("Renderer: cpu (%s is cpu)", source.c_str());
        return CreateCPUSystem(info);
    }
    // Reached only for auto, so a forced renderer never pays for a probe.
    const GLProbeResult probe = ProbeGL(info);
    const RendererDecision d = DecideAutoRenderer(probe.bUsable, probe.renderer, probe.problem);
    if (d.bWarn)
        AppWarning("Renderer: cpu (auto: %s)", d.reason.c_str());
    else
        Log("Renderer: %s (auto: %s)", d.bCPU ? "cpu" : "gl", d.reason.c_str());
    return d.bCPU ? CreateCPUSystem(info) : CreateD3D10System(info);
}
