// The shader processor's fuzz target (fuzz/shader), replayed over its corpus and seeded
// mutations.
#include "fuzz_replay.h"

// Feeds the shader fuzz target its stored corpus and mutated inputs through ReplayFuzzTarget, so
// that an ordinary test run exercises it too.
TEST(ShaderFuzzReplay, CorpusAndMutationsScanSafely) {
    // Fragments of shader syntax for the mutations, among them unpaired brackets, a lone quote and
    // separate comment openers and closers. The last entry is built with a length because a plain
    // "\0" literal would convert to an empty string and lose the zero byte.
    const std::vector<std::string> tokens = {"{",
                                             "}",
                                             ";",
                                             "=",
                                             ":",
                                             "(",
                                             ")",
                                             "uniform",
                                             "float4",
                                             "float4x4",
                                             "Texture2D",
                                             "struct",
                                             "SamplerState",
                                             "Address",
                                             "AddressU",
                                             "Filter",
                                             "//",
                                             "/*",
                                             "*/",
                                             "\"",
                                             "[",
                                             "]",
                                             "TEXCOORD9",
                                             "COLOR",
                                             "1.0e308",
                                             "-",
                                             std::string(1, '\0')};
    // The fixed last argument is the seed, which keeps a failing run repeatable; changing it or
    // the token list changes the inputs tried.
    ReplayFuzzTarget(std::string(TIDRA_SOURCE_DIR) + "/fuzz/shader/corpus", tokens, 5000, 20261231);
}
