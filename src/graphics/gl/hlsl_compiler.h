// HLSL shader text to GLSL 330 core: glslang's HLSL front end to SPIR-V, then SPIRV-Cross.
//
// The stage's top-level uniforms come out as members of one plain uniform struct named
// after the stage ("_VS" / "_PS"), so a parameter P is the uniform "_VS.P"; vertex inputs
// are placed at the input slots the shader processor numbered (matched by semantic);
// varyings are renamed by location so the two stages link; each texture/sampler pair the
// code uses becomes one sampler2D named after the texture.
#pragma once

#include <string>

#include "base/list.h"
#include "graphics/shader_processor.h"

struct CompiledShader {
    std::string glsl;
    std::string uniformPrefix; // "_VS." or "_PS."
    struct CombinedSampler {
        std::string name;        // the GLSL sampler uniform
        std::string textureName; // the HLSL texture
        std::string samplerName; // the HLSL sampler state; empty for texel fetches
    };
    List<CombinedSampler> combinedSamplers;
};

// bPixel chooses the stage. `text` is the file's text with the sampler-state blocks
// already blanked (their states come from the processor). On failure `errors` holds the
// compiler's messages.
bool CompileHLSL(const std::string& text, const char* fileName, bool bPixel,
                 const ShaderProcessor& processor, CompiledShader& out, std::string& errors);

// The file's text with every sampler-state block replaced by blanks (line breaks kept, so
// the compiler's line numbers still match the file).
std::string BlankSamplerBlocks(const std::string& text, const ShaderProcessor& processor);
