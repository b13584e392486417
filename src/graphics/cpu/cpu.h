// The CPU implementation of GraphicsSystem (library tidra_graphics_cpu): pixman for the
// sprites, transforms, sampling and blending, native kernels for the program's shaders,
// MIT-SHM for the preview window. For machines without a GPU, where GL would be Mesa's
// software rasteriser doing the same work several times slower.
//
// Headless (info.window == 0): the back buffer is an offscreen target of info.width x
// info.height and Present does nothing. With a window: the back buffer is a shared-memory
// image of the window's size, put on the window by Present. MakeCurrent and
// ReleaseCurrent do nothing (there is no context); callers still serialise every use.
#pragma once

#include <memory>

#include "graphics/graphics_system.h"

std::unique_ptr<GraphicsSystem> CreateCPUSystem(const GraphicsWindowInfo& info);
