// The Json fuzz target under the normal compilers and sanitizers: every corpus file, then a
// fixed series of mutations of them (byte flips, JSON-ish insertions, deletions, splices,
// deep nesting). The series is seeded, so a failure repeats; TIDRA_FUZZ_RUNS changes its
// length.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "net_test_support.h"

// C linkage keeps the symbol unmangled, so this declaration links against the same entry point
// that libFuzzer calls.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// Passing the size explicitly lets zero bytes inside a mutated input reach the target.
int Feed(const std::string& input) {
    return LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

// A missing directory makes the iterator throw; an empty one gives an empty vector, which the test
// rejects before it takes a remainder by the corpus size.
std::vector<std::string> LoadCorpus() {
    std::vector<std::string> corpus;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(TIDRA_SOURCE_DIR) + "/fuzz/json/corpus"))
        corpus.push_back(ReadFileBytes(entry.path().string()));
    return corpus;
}

// Applies one to four random edits in a row to its own copy of the input, so the corpus stays as
// loaded and later edits act on the result of earlier ones.
std::string Mutate(std::string input, const std::vector<std::string>& corpus,
                   std::mt19937& random) {
    // The zero byte needs the count constructor, as a string built from the literal "\0" would be
    // empty.
    static const std::string kTokens[] = {"{",
                                          "}",
                                          "[",
                                          "]",
                                          ":",
                                          ",",
                                          "\"",
                                          "\\",
                                          "\\u",
                                          "0",
                                          "-",
                                          ".",
                                          "e",
                                          "true",
                                          "null",
                                          " ",
                                          "\t",
                                          "\x80",
                                          std::string(1, '\0'),
                                          "[[[[",
                                          "{\"a\":"};
    // Yields 0 to bound - 1, and 0 for a zero bound, where the remainder would divide by zero.
    auto pick = [&](size_t bound) { return bound == 0 ? 0 : random() % bound; };
    int steps = 1 + static_cast<int>(pick(4));
    for (int i = 0; i < steps; ++i) {
        size_t at = pick(input.size() + 1);
        switch (pick(5)) {
        case 0:
            if (!input.empty())
                input[pick(input.size())] ^= static_cast<char>(1u << pick(8));
            break;
        case 1:
            input.insert(at, kTokens[pick(std::size(kTokens))]);
            break;
        case 2:
            // erase stops at the end of the string, so a count of up to 7 needs no check against
            // the bytes left.
            input.erase(at, pick(8));
            break;
        case 3: {
            const std::string& other = corpus[pick(corpus.size())];
            size_t from = pick(other.size());
            // With ten bytes in other and from at 7, the length is 0 to 3, so the slice ends
            // within other; an empty file gives an empty slice.
            input.insert(at, other.substr(from, pick(other.size() - from + 1)));
            break;
        }
        default:
            input.insert(at, std::string(pick(2000), "[{"[pick(2)]));
            break;
        }
    }
    return input;
}

TEST(JsonFuzzReplay, CorpusAndMutationsParseSafely) {
    std::vector<std::string> corpus = LoadCorpus();
    ASSERT_FALSE(corpus.empty());
    for (const auto& input : corpus)
        Feed(input);

    const char* runsSetting = std::getenv("TIDRA_FUZZ_RUNS");
    int runs = runsSetting ? std::atoi(runsSetting) : 20000;
    std::mt19937 random(20260105);
    for (int i = 0; i < runs; ++i)
        Feed(Mutate(corpus[random() % corpus.size()], corpus, random));
}

} // namespace
