// A reader of ISO media box trees, independent of the writer, for the MP4 tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Mp4Box {
    std::string type;
    uint64_t offset = 0;          // of the box header in its buffer
    std::vector<uint8_t> payload; // after the header (and for full boxes: version/flags kept)
    std::vector<Mp4Box> children;
};

// Parses boxes from bytes; containers (moov, trak, mdia, minf, stbl, dinf, edts, udta,
// ilst, ©too, and meta/stsd with their prefixes) are descended into.
std::vector<Mp4Box> ParseBoxes(const std::vector<uint8_t>& bytes, uint64_t base = 0);

// The n-th box of each type along a path like "moov/trak:1/mdia/minf/stbl/stsz"; null when
// missing.
const Mp4Box* FindBox(const std::vector<Mp4Box>& boxes, const std::string& path);

uint32_t Be32(const std::vector<uint8_t>& b, size_t at);
uint64_t Be64(const std::vector<uint8_t>& b, size_t at);
