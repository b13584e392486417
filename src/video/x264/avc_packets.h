// Byte layouts of the FLV video tag bodies built from x264's NAL units, and the
// composition-time rule. Kept apart from the encoder so they can be checked alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/list.h"

namespace avc {

// The bytes of a NAL unit after its Annex B start code (everything after the first 0x01
// byte). A unit without a start code is returned whole.
std::span<const uint8_t> StripStartCode(std::span<const uint8_t> unit);

// Appends the AVC decoder configuration record (version 1, 4-byte NAL lengths, one SPS,
// one PPS) for the given SPS and PPS units, each without start code. False, appending
// nothing, when the SPS is too short to carry profile and level or either unit is too long
// for its 16-bit length field.
bool AppendDecoderConfigRecord(List<uint8_t>& out, std::span<const uint8_t> sps,
                               std::span<const uint8_t> pps);

// The composition time (ms) of a frame whose presentation time is `pts` and which the caller
// stamps with decode time `outputTimestamp`: delayOffset + pts - outputTimestamp, cut to 32
// bits, plus the running ctsOffset. When the call produced output and the result would be
// negative, ctsOffset grows by the difference and 0 is returned, so the time the caller
// sends is never below the decode time.
int32_t CompositionTime(int32_t delayOffset, int64_t pts, uint32_t outputTimestamp,
                        bool producedOutput, int32_t& ctsOffset);

// Appends the 24-bit big-endian form of `value` (its low three bytes).
void AppendBE24(List<uint8_t>& out, uint32_t value);
void AppendBE32(List<uint8_t>& out, uint32_t value);

} // namespace avc
