// The shader processor: reads an HLSL shader file before it is compiled and collects what
// the program needs to drive it: the top-level parameters with their defaults (set by
// name), the sampler-state blocks, and the vertex-input structure with its semantics.
//
// The parameters' constant layout is their values packed back to back in declaration
// order; the shader's uniforms are set from those bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "base/list.h"
#include "base/strings.h"
#include "graphics/graphics_system.h"

// Bytes a parameter of the type takes in the constant layout (0 for textures).
uint32_t ShaderParameterSize(ShaderParameterType type);

struct ShaderParam {
    ShaderParameterType type = ShaderParameterType::Unknown;
    String name;
    uint32_t textureID = 0; // texture unit of a Texture parameter
    uint32_t arrayCount = 0;
    List<uint8_t> curValue;
    List<uint8_t> defaultValue;
    bool bChanged = false;

    // Stores the bytes as the current value; marks a change only when they differ.
    void StoreValue(const void* data, size_t size);
};

struct ShaderSampler {
    String name;
    SamplerInfo info;                      // the block's states (defaults without a block)
    std::unique_ptr<SamplerState> sampler; // null when the declaration had no block
};

enum class VertexElementFormat : uint32_t {
    R32_FLOAT,
    R32G32_FLOAT,
    R32G32B32A32_FLOAT,
    R8G8B8A8_UNORM,
};

// One member of the vertex-input structure.
struct ShaderInputElement {
    String semanticName; // canonical: SV_Position, NORMAL, COLOR, TANGENT or TEXCOORD
    uint32_t semanticIndex = 0;
    VertexElementFormat format = VertexElementFormat::R32_FLOAT;
    uint32_t inputSlot = 0;
};

class ShaderProcessor {
public:
    // `system` creates the sampler states of the blocks; null leaves them uncreated.
    explicit ShaderProcessor(GraphicsSystem* system = GS) : system(system) {}

    // Scans the text. False when something was malformed; what was collected stays usable.
    // An "Address" sampler state with a letter other than U, V or W is fatal.
    bool ProcessShader(const char* shader, const char* filename);

    List<ShaderParam> Params;
    List<ShaderSampler> Samplers;
    List<ShaderInputElement> generatedLayout;
    bool bHasNormals = false;
    bool bHasColors = false;
    bool bHasTangents = false;
    uint32_t numTextureCoords = 0;

    // Byte ranges [begin, end) of the sampler-state blocks, braces included, for the
    // compiler, which takes the states from here rather than from the HLSL text.
    List<std::pair<size_t, size_t>> samplerBlocks;

private:
    class Scan;
    GraphicsSystem* system;
};
