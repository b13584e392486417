/*
 * Checks the byte order of integers written to memory, and a file writer that is given more than
 * its buffer holds and is then sent back to patch the start. Both writers keep a position that
 * Seek moves, and a write at an earlier position replaces bytes and inserts none.
 */
#include "base/serializer.h"

#include <gtest/gtest.h>

#include "base/os.h"
#include "temp_dir.h"

namespace {

TEST(Serializer, BigAndLittleEndianOutputs) {
    std::vector<uint8_t> out;
    BufferOutputSerializer s(out);
    // Keeps the low 24 bits: the top byte 01 is dropped and 23 45 67 is written.
    s.OutputDword24BE(0x01234567);
    s.OutputDwordBE(0x0A0B0C0D);
    // Without the BE suffix the low byte goes first, so 0x1122 becomes 22 11.
    s.OutputWord(0x1122);
    s.OutputQwordBE(0x0102030405060708ull);
    std::vector<uint8_t> expected = {0x23, 0x45, 0x67, 0x0A, 0x0B, 0x0C, 0x0D, 0x22, 0x11,
                                     1,    2,    3,    4,    5,    6,    7,    8};
    EXPECT_EQ(out, expected);
    ASSERT_TRUE(s.Seek(3));
    s.OutputByte(0xFF);
    EXPECT_EQ(out[3], 0xFF);
    EXPECT_EQ(out.size(), expected.size()) << "overwriting after a seek does not grow";
    EXPECT_FALSE(s.Seek(100));
}

// Writes that cross the buffer, then a patch at an earlier position, as the recorders do.
TEST(Serializer, FileSerializerBuffersSeeksAndPatches) {
    TempDir dir;
    std::string path = dir / "out.bin";
    std::vector<uint8_t> payload(10000);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = uint8_t(i * 7);
    {
        XFileOutputSerializer f;
        ASSERT_TRUE(f.Open(path, 4096));
        f.OutputDwordBE(0);
        f.Serialize(payload.data(), payload.size());
        EXPECT_EQ(f.GetPos(), 4 + payload.size());
        // Must add no bytes; the size check at the end would show five extra.
        f.Serialize(nullptr, 5); // refused
        ASSERT_TRUE(f.Seek(0));
        f.OutputDwordBE(0xDEADBEEF);
        // After the patch the position is 4, so without this seek the 0x42 would replace the first
        // payload byte.
        ASSERT_TRUE(f.Seek(0, SeekOrigin::End));
        f.OutputByte(0x42);
    }
    std::string text;
    ASSERT_TRUE(OSReadFile(path, text));
    ASSERT_EQ(text.size(), 4 + payload.size() + 1);
    EXPECT_EQ(uint8_t(text[0]), 0xDE);
    EXPECT_EQ(uint8_t(text[3]), 0xEF);
    EXPECT_EQ(std::vector<uint8_t>(text.begin() + 4, text.end() - 1), payload);
    EXPECT_EQ(text.back(), 0x42);
}

} // namespace
