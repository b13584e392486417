// Fuzz target for the shader processor's scan of HLSL text (shader files sit in the program
// folder, where anyone may change them), built as a libFuzzer target (fuzz/shader) and into
// the replay test of tests/graphics. A fatal sampler state is the one documented way out;
// it is observed as an exception here.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/log.h"
#include "graphics/shader_processor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ScopedCrashThrows crashes;
    ShaderProcessor processor(nullptr);
    try {
        processor.ProcessShader(text.c_str(), "fuzz.pShader");
    } catch (const CrashException&) {
        return 0;
    }
    for (const auto& [begin, end] : processor.samplerBlocks)
        if (begin > end || end > text.size())
            std::abort();
    return 0;
}
