// Runs the chat dispatch fuzz target in the normal suite: every seed of its corpus, then a
// fixed number of seeded mutations aimed at the JSON and escape rules. The libFuzzer build
// (fuzz/im) explores further for a bounded time.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

int RunTarget(const std::string& input) {
    return LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

std::vector<std::string> Seeds() {
    std::vector<std::string> seeds;
    for (const auto& entry :
         std::filesystem::directory_iterator(TIDRA_SOURCE_DIR "/fuzz/im/corpus")) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        seeds.push_back(text.str());
    }
    return seeds;
}

// Small edits that keep a payload close to JSON, where the parser's corners are.
std::string Mutate(std::string s, std::mt19937& random) {
    static const std::string kPieces[] = {"\"",
                                          "\\",
                                          "\\u",
                                          "\\ud83d",
                                          "\\u0000",
                                          "{",
                                          "}",
                                          "[",
                                          "]",
                                          ":",
                                          ",",
                                          "\"type\":18",
                                          "\"s_uid\":\"1\"",
                                          "\"extra\":\"x\"",
                                          "1e999",
                                          "-0",
                                          "null",
                                          "\xff",
                                          "\xc3",
                                          "\xe5\xbc",
                                          std::string(1, '\0'),
                                          "\t",
                                          "%s",
                                          "\x81\x5c"};
    int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
        size_t at = s.empty() ? 0 : random() % (s.size() + 1);
        switch (random() % 5) {
        case 0: // insert a piece
            s.insert(at, kPieces[random() % std::size(kPieces)]);
            break;
        case 1: // drop a run
            if (!s.empty())
                s.erase(at, random() % 8);
            break;
        case 2: // change a byte
            if (at < s.size())
                s[at] = static_cast<char>(random() % 256);
            break;
        case 3: // repeat a run
            if (at < s.size())
                s.insert(at, s.substr(at, random() % 16));
            break;
        default: // cut the end
            s.resize(at);
            break;
        }
    }
    return s;
}

TEST(DmsDispatchFuzzReplay, CorpusAndSeededMutations) {
    std::vector<std::string> seeds = Seeds();
    ASSERT_FALSE(seeds.empty());
    for (const std::string& seed : seeds)
        EXPECT_EQ(RunTarget(seed), 0);
    std::mt19937 random(20261231);
    for (int i = 0; i < 20000; ++i) {
        std::string input = Mutate(seeds[i % seeds.size()], random);
        ASSERT_EQ(RunTarget(input), 0) << testing::PrintToString(input);
    }
    // The corner cases of size: nothing, and more than a chat message may be.
    EXPECT_EQ(RunTarget(""), 0);
    EXPECT_EQ(
        RunTarget("{\"type\":18,\"s_uid\":\"1\",\"extra\":\"" + std::string(1 << 20, 'x') + "\"}"),
        0);
}

} // namespace
