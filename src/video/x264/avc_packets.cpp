/*
 * Builds the byte sequences and times of FLV video tag bodies from H.264 NAL units. The functions
 * keep no state: they append to the caller's list, return a view into the caller's bytes, or
 * update the ctsOffset passed in.
 */
#include "video/x264/avc_packets.h"

#include <algorithm>

namespace avc {

std::span<const uint8_t> StripStartCode(std::span<const uint8_t> unit) {
    // Stopping at the first 0x01 handles both the three-byte and the four-byte start code.
    auto one = std::find(unit.begin(), unit.end(), uint8_t{0x01});
    if (one == unit.end())
        return unit;
    return unit.subspan(static_cast<size_t>(one - unit.begin()) + 1);
}

void AppendBE24(List<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value >> 16));
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

void AppendBE32(List<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value >> 24));
    AppendBE24(out, value);
}

bool AppendDecoderConfigRecord(List<uint8_t>& out, std::span<const uint8_t> sps,
                               std::span<const uint8_t> pps) {
    // The SPS must hold its NAL header and profile, compatibility flags and level.
    if (sps.size() < 4 || sps.size() > 0xFFFF || pps.size() > 0xFFFF)
        return false;
    out.push_back(0x01);
    // Byte 0 is the NAL header, so the copy begins at byte 1.
    out.insert(out.end(), sps.begin() + 1, sps.begin() + 4);
    out.push_back(0xFF); // 4-byte NAL lengths
    out.push_back(0xE1); // one SPS
    out.push_back(static_cast<uint8_t>(sps.size() >> 8));
    out.push_back(static_cast<uint8_t>(sps.size()));
    out.insert(out.end(), sps.begin(), sps.end());
    out.push_back(0x01); // one PPS
    out.push_back(static_cast<uint8_t>(pps.size() >> 8));
    out.push_back(static_cast<uint8_t>(pps.size()));
    out.insert(out.end(), pps.begin(), pps.end());
    return true;
}

int32_t CompositionTime(int32_t delayOffset, int64_t pts, uint32_t outputTimestamp,
                        bool producedOutput, int32_t& ctsOffset) {
    // Wrapping 32-bit arithmetic, as the timestamps themselves wrap.
    uint32_t cut = static_cast<uint32_t>(static_cast<int64_t>(delayOffset) + pts -
                                         static_cast<int64_t>(outputTimestamp));
    int32_t timeOffset = static_cast<int32_t>(cut + static_cast<uint32_t>(ctsOffset));
    // With delayOffset 0, pts 0, stamp 40 and ctsOffset 0 the result is -40, so ctsOffset becomes
    // 40 and 0 is returned. A later frame with pts 100 and stamp 80 then gets 20 + 40 = 60: the
    // growth stays and shifts all later frames alike.
    if (producedOutput && timeOffset < 0) {
        ctsOffset = static_cast<int32_t>(static_cast<uint32_t>(ctsOffset) -
                                         static_cast<uint32_t>(timeOffset));
        timeOffset = 0;
    }
    return timeOffset;
}

} // namespace avc
