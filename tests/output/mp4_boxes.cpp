/*
 * Reads a buffer of ISO media boxes into a tree and finds boxes in it by path. ParseBoxes walks
 * one level and calls itself on the payload of container types; each box keeps its own copy of its
 * payload. FindBox then goes down the tree one path part at a time.
 */
#include "mp4_boxes.h"

#include <set>
#include <sstream>

// The caller makes sure that four bytes are there from `at` on.
uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

uint64_t Be64(const std::vector<uint8_t>& b, size_t at) {
    return uint64_t(Be32(b, at)) << 32 | Be32(b, at + 4);
}

std::vector<Mp4Box> ParseBoxes(const std::vector<uint8_t>& bytes, uint64_t base) {
    static const std::set<std::string> containers = {"moov", "trak", "mdia", "minf", "stbl",
                                                     "dinf", "edts", "udta", "ilst", "\xA9too"};
    std::vector<Mp4Box> boxes;
    size_t pos = 0;
    while (pos + 8 <= bytes.size()) {
        uint64_t size = Be32(bytes, pos);
        std::string type(bytes.begin() + long(pos) + 4, bytes.begin() + long(pos) + 8);
        size_t header = 8;
        // A size of 1 means that the real size follows the type as 64 bits; 0 means that the box
        // runs to the end of the buffer.
        if (size == 1) {
            if (pos + 16 > bytes.size())
                break;
            size = Be64(bytes, pos + 8);
            header = 16;
        } else if (size == 0) {
            size = bytes.size() - pos;
        }
        // A size smaller than its own header would keep the walk from moving on. The boxes read
        // before a bad one are still returned.
        if (size < header || pos + size > bytes.size())
            break;
        Mp4Box box;
        box.type = type;
        box.offset = base + pos;
        box.payload.assign(bytes.begin() + long(pos + header), bytes.begin() + long(pos + size));
        // Bytes in front of the first child: the version and flags for meta, and an entry count as
        // well for stsd. A meta box at offset 100 with an 8-byte header has its first child at
        // 112.
        size_t skip = containers.count(type) ? 0
                      : type == "meta"       ? 4
                      : type == "stsd"       ? 8
                                             : SIZE_MAX;
        if (skip != SIZE_MAX && skip <= box.payload.size())
            box.children = ParseBoxes(
                std::vector<uint8_t>(box.payload.begin() + long(skip), box.payload.end()),
                box.offset + header + skip);
        boxes.push_back(std::move(box));
        pos += size;
    }
    return boxes;
}

const Mp4Box* FindBox(const std::vector<Mp4Box>& boxes, const std::string& path) {
    const std::vector<Mp4Box>* level = &boxes;
    const Mp4Box* found = nullptr;
    std::istringstream parts(path);
    std::string part;
    while (std::getline(parts, part, '/')) {
        int index = 0;
        if (size_t colon = part.find(':'); colon != std::string::npos) {
            index = std::stoi(part.substr(colon + 1));
            part = part.substr(0, colon);
        }
        found = nullptr;
        for (const Mp4Box& box : *level) {
            // The index goes down only on a box of the right type, so "trak:1" passes over the
            // first trak, whatever lies between.
            if (box.type == part && index-- == 0) {
                found = &box;
                break;
            }
        }
        if (!found)
            return nullptr;
        level = &found->children;
    }
    // Points into the caller's tree and is good only as long as that lives unchanged.
    return found;
}
