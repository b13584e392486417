/*
 * Checks the bytes EncMetaData writes for the stream's metadata, in the file form and the stream
 * form, against a second encoding built by hand here. Expected lays the properties down one after
 * another through AmfBytes, and the first test compares the whole buffer, so order, names and
 * number format all count. The second test measures the length needed and then tries limits around
 * it.
 */
#include <bit>
#include <gtest/gtest.h>

#include "output_test_support.h"

namespace {

// The metadata object written out by hand, byte by byte, as a reader of the format sees it.
class AmfBytes {
public:
    // The length goes in front as two bytes, high byte first, and no terminator follows. String
    // uses this for its value too, after the type byte, since a short string value has the same
    // shape as a name.
    void Name(const std::string& name) {
        Word(uint16_t(name.size()));
        bytes.insert(bytes.end(), name.begin(), name.end());
    }
    // Numbers are doubles stored high byte first: 30 has the bits 0x403E000000000000, so the bytes
    // after the type are 40 3E and six zeros.
    void Number(const std::string& name, double value) {
        Name(name);
        bytes.push_back(0x00);
        uint64_t bits = std::bit_cast<uint64_t>(value);
        for (int i = 7; i >= 0; --i)
            bytes.push_back(uint8_t(bits >> (8 * i)));
    }
    void String(const std::string& name, const std::string& value) {
        Name(name);
        bytes.push_back(0x02);
        Name(value);
    }
    void Boolean(const std::string& name, bool value) {
        Name(name);
        bytes.push_back(0x01);
        bytes.push_back(value ? 1 : 0);
    }
    void Word(uint16_t v) {
        bytes.push_back(uint8_t(v >> 8));
        bytes.push_back(uint8_t(v));
    }
    std::vector<uint8_t> bytes;
};

// The file form opens with a count of its properties, the 14 written below; a property added or
// taken out must change it too. The stream form has no count. Both end with an empty name and a 9.
std::vector<uint8_t> Expected(bool flv, const OutputFormat& f, const char* audioCodec) {
    AmfBytes a;
    if (flv)
        a.bytes = {0x08, 0, 0, 0, 14};
    else
        a.bytes = {0x03};
    a.Number("duration", 0);
    a.Number("fileSize", 0);
    a.Number("width", f.width);
    a.Number("height", f.height);
    a.String("videocodecid", "avc1");
    a.Number("videodatarate", f.videoBitRate);
    a.Number("framerate", f.fps);
    a.String("audiocodecid", audioCodec);
    a.Number("audiodatarate", f.audioBitRate);
    a.Number("audiosamplerate", 44100);
    a.Number("audiosamplesize", 16);
    a.Number("audiochannels", 2);
    a.Boolean("stereo", true);
    a.String("encoder", "Pelvaro v0.452a");
    a.bytes.insert(a.bytes.end(), {0, 0, 9});
    return a.bytes;
}

TEST(MetaDataTest, BothFormsAreByteExact) {
    const struct {
        const char* codec;
        const char* codecId;
        bool flv;
    } cases[] = {{"AAC", "mp4a", true},
                 {"aac", "mp4a", false},
                 {"MP3", "mp3 ", true},
                 {"MP3", "mp3 ", false}};
    // Upper and lower case give the same codec id, and the id for MP3 keeps its trailing space, as
    // it is four characters long.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + (c.flv ? " file" : " stream"));
        OutputFormat format;
        format.width = 1280;
        format.height = 720;
        format.fps = 30;
        format.videoBitRate = 2500;
        format.audioBitRate = 128;
        format.audioCodec = c.codec;
        std::vector<char> buffer(2048);
        char* end = EncMetaData(buffer.data(), buffer.data() + buffer.size(), c.flv, format);
        ASSERT_NE(end, nullptr);
        std::vector<uint8_t> written(buffer.data(), end);
        EXPECT_EQ(written, Expected(c.flv, format, c.codecId));
    }
}

TEST(MetaDataTest, TooSmallBufferGivesNull) {
    OutputFormat format;
    std::vector<char> buffer(2048);
    char* end = EncMetaData(buffer.data(), buffer.data() + buffer.size(), true, format);
    ASSERT_NE(end, nullptr);
    const size_t needed = size_t(end - buffer.data());
    // One byte less than needed must already fail, while the exact length below must succeed: the
    // limit points just past the last usable byte.
    for (size_t size : {size_t(0), size_t(1), size_t(40), needed - 1})
        EXPECT_EQ(EncMetaData(buffer.data(), buffer.data() + size, true, format), nullptr) << size;
    EXPECT_EQ(EncMetaData(buffer.data(), buffer.data() + needed, true, format), end);
}

} // namespace
