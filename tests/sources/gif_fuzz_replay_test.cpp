// Runs the GIF fuzz target's entry over its seed corpus and a fixed series of mutations
// of it (flipped bytes, cut tails, repeated blocks), so every build tries damaged GIFs.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

// The entry has C linkage and libFuzzer's fixed signature, so the fuzz target's own function is
// called here directly, without the fuzzer's driver.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

TEST(GifFuzzReplayTest, SeedsAndTheirMutationsNeverCrash) {
    std::vector<std::vector<uint8_t>> seeds;
    for (const auto& entry :
         std::filesystem::directory_iterator(TIDRA_SOURCE_DIR "/fuzz/gif/corpus")) {
        std::ifstream in(entry.path(), std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // With no seeds the loop below would run nothing and the test would pass.
    ASSERT_FALSE(seeds.empty());
    std::mt19937 random(20261231);
    for (const auto& seed : seeds) {
        LLVMFuzzerTestOneInput(seed.data(), seed.size());
        for (int round = 0; round < 20000; ++round) {
            std::vector<uint8_t> bytes = seed;
            const int edits = 1 + int(random() % 4);
            // An earlier cut can leave no bytes, and the modulo by the size would then divide by
            // zero.
            for (int e = 0; e < edits && !bytes.empty(); ++e) {
                const size_t at = random() % bytes.size();
                switch (random() % 4) {
                case 0:
                    bytes[at] ^= uint8_t(1u << (random() % 8));
                    break;
                case 1:
                    bytes[at] = uint8_t(random());
                    break;
                case 2:
                    // Since at is below the size, this drops at least one byte, and all of them
                    // when at is 0.
                    bytes.resize(at);
                    break;
                case 3: {
                    // The block is 1 to 16 bytes, clipped to what is left: with 10 bytes and at 8,
                    // at most 2.
                    const size_t length = std::min<size_t>(1 + random() % 16, bytes.size() - at);
                    // The block is copied out first because a vector must not insert a range of
                    // its own elements.
                    std::vector<uint8_t> block(bytes.begin() + at, bytes.begin() + at + length);
                    bytes.insert(bytes.begin() + at, block.begin(), block.end());
                    break;
                }
                }
            }
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        }
    }
}
