// The fuzz target of the HTTP reply framing (fuzz/http), replayed over its corpus and seeded
// mutations.
#include "fuzz_replay.h"

TEST(HttpReplyFuzzReplay, CorpusAndMutationsKeepTheReplyUpToItsLastBrace) {
    const std::vector<std::string> tokens = {"{", "}", "\"",  "\n",   "\r\n",
                                             "<", ">", "}}}", "\x80", std::string(1, '\0')};
    ReplayFuzzTarget(std::string(TIDRA_SOURCE_DIR) + "/fuzz/http/corpus", tokens, 5000, 20261231);
}
