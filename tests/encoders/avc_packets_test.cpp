/*
 * Checks the time and byte arithmetic behind H.264 packets against fixed values. The functions
 * share no state of their own: the running composition offset belongs to the caller and is updated
 * in place, and the Append functions add to a list the caller passes in.
 */
#include "video/x264/avc_packets.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct CompositionCase {
    const char* what;
    int32_t delayOffset;
    int64_t pts;
    uint32_t outputTimestamp;
    bool producedOutput;
    int32_t ctsBefore;
    int32_t expected;
    int32_t ctsAfter;
};

// The result is delayOffset + pts - outputTimestamp plus the running offset: 66 + 133 - 100 = 99.
// When output was produced, a negative sum becomes 0 and its size is added to the offset; without
// output -40 + 7 stays -33.
TEST(CompositionTime, FollowsTheDecodeDelayAndNeverGoesNegative) {
    const CompositionCase cases[] = {
        {"B-frame reordering shows as a positive offset", 66, 133, 100, true, 0, 99, 0},
        {"-40 becomes 0 and the running offset grows by 40", 2000, 0, 2040, true, 0, 0, 40},
        {"an offset already grown is added", 66, 0, 66, true, 40, 40, 40},
        {"a grown offset absorbs a smaller deficit", 0, 0, 30, true, 40, 10, 40},
        {"no output leaves the running offset alone", 0, 0, 40, false, 7, -33, 7},
        {"the sum is cut to 32 bits", 0, (int64_t{1} << 32) + 5, 0, true, 0, 5, 0},
        {"times past 2^31 ms still subtract", 0, 0xFFFFFF00LL, 0xFFFFFF00u, true, 0, 0, 0},
    };
    for (const CompositionCase& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t cts = c.ctsBefore;
        EXPECT_EQ(
            avc::CompositionTime(c.delayOffset, c.pts, c.outputTimestamp, c.producedOutput, cts),
            c.expected);
        EXPECT_EQ(cts, c.ctsAfter);
    }
}

// Input without a 1 byte comes back whole, and later ones are kept, as in {0x41, 0x01}.
TEST(StripStartCode, SkipsPastTheFirstOneByte) {
    struct Case {
        std::vector<uint8_t> in, out;
    };
    const Case cases[] = {
        {{0, 0, 0, 1, 0x67, 0x42}, {0x67, 0x42}},
        {{0, 0, 1, 0x41, 0x01}, {0x41, 0x01}},
        {{0x65, 0x88}, {0x65, 0x88}},
        {{0, 0, 0, 1}, {}},
    };
    for (const Case& c : cases) {
        std::span<const uint8_t> got = avc::StripStartCode(c.in);
        EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.end()), c.out);
    }
}

// Profile, compatibility and level (0x64, 0x00, 0x1F) are copied from SPS bytes 1 to 3. Each set
// follows its two-byte length, 6 and 3 here.
TEST(DecoderConfigRecord, LaysOutProfileLevelAndBothParameterSets) {
    const std::vector<uint8_t> sps{0x67, 0x64, 0x00, 0x1F, 0xAC, 0xD9};
    const std::vector<uint8_t> pps{0x68, 0xEB, 0xE3};
    List<uint8_t> record;
    ASSERT_TRUE(avc::AppendDecoderConfigRecord(record, sps, pps));
    const std::vector<uint8_t> expected{0x01, 0x64, 0x00, 0x1F, 0xFF, 0xE1, 0x00, 0x06, 0x67, 0x64,
                                        0x00, 0x1F, 0xAC, 0xD9, 0x01, 0x00, 0x03, 0x68, 0xEB, 0xE3};
    EXPECT_EQ(std::vector<uint8_t>(record.begin(), record.end()), expected);
}

TEST(DecoderConfigRecord, RefusesUnitsItCannotDescribe) {
    List<uint8_t> record;
    // Three bytes end before the level, which is the fourth.
    const std::vector<uint8_t> shortSps{0x67, 0x64, 0x00};
    const std::vector<uint8_t> pps{0x68, 0xEB};
    EXPECT_FALSE(avc::AppendDecoderConfigRecord(record, shortSps, pps));
    const std::vector<uint8_t> sps{0x67, 0x64, 0x00, 0x1F};
    // One byte more than a 16-bit length can hold.
    const std::vector<uint8_t> hugePps(0x10000, 0x68);
    EXPECT_FALSE(avc::AppendDecoderConfigRecord(record, sps, hugePps));
    // A refusal must leave nothing half written in the list.
    EXPECT_TRUE(record.empty());
}

TEST(BigEndian, WritesTheLowBytesMostSignificantFirst) {
    List<uint8_t> out;
    // The top byte, 0xAB, doesn't fit in 24 bits and is dropped.
    avc::AppendBE24(out, 0xAB123456u);
    avc::AppendBE32(out, 0x01020304u);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()),
              (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x01, 0x02, 0x03, 0x04}));
}

} // namespace
