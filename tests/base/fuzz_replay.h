// Runs a fuzz target's entry under the normal compilers and sanitizers: every file of its
// corpus, then a seeded series of mutations of them (bit flips, the target's own tokens,
// deletions, splices of other corpus files, long runs of one token). The series repeats
// exactly, so a failure does too; TIDRA_FUZZ_RUNS changes its length.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

inline void ReplayFuzzTarget(const std::string& corpusFolder,
                             const std::vector<std::string>& tokens, int defaultRuns,
                             uint32_t seed) {
    std::vector<std::string> corpus;
    for (const auto& entry : std::filesystem::directory_iterator(corpusFolder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        corpus.push_back(text.str());
    }
    ASSERT_FALSE(corpus.empty()) << corpusFolder;
    auto feed = [](const std::string& input) {
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    };
    for (const std::string& input : corpus)
        feed(input);

    std::mt19937 random(seed);
    auto pick = [&](size_t bound) { return bound == 0 ? size_t(0) : random() % bound; };
    const char* setting = std::getenv("TIDRA_FUZZ_RUNS");
    const int runs = setting ? std::atoi(setting) : defaultRuns;
    for (int run = 0; run < runs; ++run) {
        std::string input = corpus[pick(corpus.size())];
        const int steps = 1 + int(pick(4));
        for (int i = 0; i < steps; ++i) {
            const size_t at = pick(input.size() + 1);
            switch (pick(5)) {
            case 0:
                if (!input.empty())
                    input[pick(input.size())] ^= char(1u << pick(8));
                break;
            case 1:
                input.insert(at, tokens[pick(tokens.size())]);
                break;
            case 2:
                input.erase(at, pick(16));
                break;
            case 3: {
                const std::string& other = corpus[pick(corpus.size())];
                const size_t from = pick(other.size());
                input.insert(at, other.substr(from, pick(other.size() - from + 1)));
                break;
            }
            default: {
                const std::string& token = tokens[pick(tokens.size())];
                std::string run;
                for (size_t n = pick(500); n > 0; --n)
                    run += token;
                input.insert(at, run);
                break;
            }
            }
        }
        feed(input);
    }
}
