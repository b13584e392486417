// The element-tree and INI fuzz targets (fuzz/xconfig, fuzz/ini), replayed over their
// corpora and seeded mutations. Each target is its own program: they share one entry name.
#include "fuzz_replay.h"

#ifndef TIDRA_FUZZ_TARGET
#error "TIDRA_FUZZ_TARGET names the fuzz folder"
#endif

TEST(ReaderFuzzReplay, CorpusAndMutationsReadSafely) {
    const std::vector<std::string> tokens = {
        "{", "}", ":",  "\"", "\\", "\n",   "\r\n",  "[",   "]",   "=",
        ";", "#", "//", " ",  "\t", "\x80", "a : {", "[S]", "k=v", std::string(1, '\0')};
    ReplayFuzzTarget(std::string(TIDRA_SOURCE_DIR) + "/fuzz/" TIDRA_FUZZ_TARGET "/corpus", tokens,
                     5000, 20261231);
}
