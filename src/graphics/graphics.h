// The graphics subsystem: what it offers the rest of the program.
//
//   graphics_system.h   GraphicsSystem (published in GS), Texture, Shader, VertexBuffer,
//                       SamplerState, ReadbackBuffer, the enums and records, DrawSprite,
//                       the shader file loaders and the matrix stack.
//   shader_processor.h  the scan of HLSL shader files (parameters, samplers, vertex input).
//   gl/gl.h             CreateD3D10System(): the OpenGL 3.3 / EGL implementation
//                       (library tidra_graphics_gl).
//   cpu/cpu.h           CreateCPUSystem(): the CPU implementation on pixman and native
//                       kernels for machines without a GPU (library tidra_graphics_cpu).
//
// Shader files live in the data folder as "shaders/<name>.vShader" / ".pShader" and are
// HLSL; load them with GS->CreateVertexShaderFromFile("shaders/DrawTexture.vShader").
#pragma once

#include "graphics/graphics_system.h"
#include "graphics/shader_processor.h"
