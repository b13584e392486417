/*
 * Records packets to FLV files and checks what was written. A stream is created in an inner block,
 * given packets and destroyed at the block's end, which finishes the file; only then is it read
 * back, byte by byte or through ReadFlvFile. The parameterised test records generated material
 * with H.264 video and AAC or MP3 audio, and compares what ffmpeg, ffprobe and mediainfo report
 * with the packets that went in.
 */
#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

#include "base/log.h"
#include "output_test_support.h"

namespace {

// Joins eight bytes, highest first, into the bit pattern of a double, as FLV metadata stores its
// numbers. The caller passes the first byte of the value itself, and the file must hold eight
// bytes from there.
double MetaNumber(const std::vector<uint8_t>& file, size_t at) {
    uint64_t bits = 0;
    for (size_t i = 0; i < 8; ++i)
        bits = bits << 8 | file[at + i];
    return std::bit_cast<double>(bits);
}

std::vector<uint8_t> FileBytes(const std::string& path) {
    // The path is put between single quotes for the shell, so it must not contain one.
    CommandResult r = RunCommand("cat '" + path + "'");
    return std::vector<uint8_t>(r.out.begin(), r.out.end());
}

class FlvFileTest : public testing::Test {
protected:
    // The tests look for these two headers in the file: the stream writes them as tags of their
    // own before the first packet.
    FlvFileTest() : host({0xAF, 0x00, 0x12, 0x10}, {0x17, 0x00, 0, 0, 0, 1}, Format()) {}
    static OutputFormat Format() {
        OutputFormat f;
        f.width = 640;
        f.height = 360;
        return f;
    }
    TempDir dir;
    TestHost host;
};

TEST_F(FlvFileTest, EmptyRecordingLeavesNoFileAndHeadersComeAtFirstPacket) {
    const std::string empty = dir / "empty.flv";
    {
        LogCapture log;
        // Closed without a packet, so neither the recording nor its journal may be left.
        CreateFLVFileStream(host, empty).reset();
        EXPECT_TRUE(log.Contains("nothing was recorded"));
    }
    EXPECT_FALSE(std::filesystem::exists(empty));
    EXPECT_FALSE(std::filesystem::exists(empty + ".journal"));

    const std::string one = dir / "one.flv";
    {
        auto stream = CreateFLVFileStream(host, one);
        // A picture in FLV form: frame type and codec, 1 for NAL units, three bytes of time
        // offset, then a four-byte length of 1 and the unit's single byte.
        const uint8_t packet[] = {0x27, 0x01, 0, 0, 0, 0, 0, 0, 1, 0x41};
        stream->AddPacket(packet, sizeof(packet), 40, PacketType_VideoHigh);
    }
    EXPECT_FALSE(std::filesystem::exists(one + ".journal"));
    std::vector<uint8_t> bytes = FileBytes(one);
    // The signature, version 1, flags 5 for audio and video, the header length 9 in four bytes,
    // and the zero size that stands before the first tag.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 13),
              (std::vector<uint8_t>{'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0}));
    EXPECT_EQ(MetaNumber(bytes, 13 + 59), double(bytes.size())) << "fileSize patched";
    std::vector<FlvTag> tags;
    std::string error;
    tags.clear();
    ASSERT_TRUE(ReadFlvFile(one, tags, error)) << error;
    // Metadata, audio header, video header and the packet. The headers carry time 0 although the
    // packet came at 40.
    ASSERT_EQ(tags.size(), 4u);
    EXPECT_EQ(tags[1].type, 8);
    EXPECT_EQ(tags[1].timestamp, 0u);
    EXPECT_EQ(tags[1].body, host.audioHeader);
    EXPECT_EQ(tags[2].type, 9);
    EXPECT_EQ(tags[2].timestamp, 0u);
    EXPECT_EQ(tags[2].body, host.videoHeader);
    EXPECT_EQ(tags[3].type, 9);
    EXPECT_EQ(tags[3].timestamp, 40u);
}

TEST_F(FlvFileTest, TagBytesDurationAndSize) {
    const std::string path = dir / "tags.flv";
    const std::vector<uint8_t> body(100, 0xAA);
    {
        auto stream = CreateFLVFileStream(host, path);
        ASSERT_TRUE(stream);
        stream->AddPacket(body.data(), uint32_t(body.size()), 0x01234567, PacketType_Audio);
        stream->AddPacket(body.data(), uint32_t(body.size()), 0x01234567 + 2900,
                          PacketType_VideoLow);
    }
    std::vector<uint8_t> bytes = FileBytes(path);
    std::vector<FlvTag> tags;
    std::string error;
    ASSERT_TRUE(ReadFlvFile(path, tags, error)) << error;
    ASSERT_EQ(tags.size(), 5u);

    // Find the first packet tag: after header (13), metadata, two header tags.
    size_t pos = 13;
    // A tag takes 11 bytes of header and 4 of trailing size around its body.
    for (int i = 0; i < 3; ++i)
        pos += 15 + tags[size_t(i)].body.size();
    EXPECT_EQ(bytes[pos], 8);
    // Three bytes of body size (100), the time's low 24 bits 0x234567, then its top byte 0x01, and
    // the stream id 0.
    EXPECT_EQ((std::vector<uint8_t>(bytes.begin() + long(pos) + 1, bytes.begin() + long(pos) + 11)),
              (std::vector<uint8_t>{0x00, 0x00, 100, 0x23, 0x45, 0x67, 0x01, 0, 0, 0}));
    // Behind 11 header bytes and 100 of body stands the tag's size, 111.
    EXPECT_EQ(
        (std::vector<uint8_t>(bytes.begin() + long(pos) + 111, bytes.begin() + long(pos) + 115)),
        (std::vector<uint8_t>{0, 0, 0, 111}));

    // duration: the last timestamp in seconds, to the millisecond; fileSize: the file's size.
    EXPECT_EQ(MetaNumber(bytes, 13 + 40), double(0x01234567u + 2900) / 1000.0);
    EXPECT_EQ(MetaNumber(bytes, 13 + 59), double(bytes.size()));
}

TEST_F(FlvFileTest, DurationKeepsItsMilliseconds) {
    const struct {
        uint32_t last;
        double duration;
    } cases[] = {{2900, 2.9}, {999, 0.999}, {3000, 3.0}, {18117, 18.117}};
    for (const auto& c : cases) {
        const std::string path = dir / ("d" + std::to_string(c.last) + ".flv");
        {
            auto stream = CreateFLVFileStream(host, path);
            uint8_t audio[] = {0xAF, 0x01, 0x21};
            stream->AddPacket(audio, sizeof(audio), 0, PacketType_Audio);
            stream->AddPacket(audio, sizeof(audio), c.last, PacketType_Audio);
        }
        // An exact comparison holds here because a whole number divided by 1000.0 gives the double
        // nearest the decimal, which is also what a literal such as 2.9 is.
        EXPECT_EQ(MetaNumber(FileBytes(path), 13 + 40), c.duration) << c.last;
    }
}

TEST_F(FlvFileTest, NalUnitsOfOnePictureShareOneTag) {
    const std::string path = dir / "units.flv";
    // The SEI and the IDR slice share time 0, so they become one tag: five header bytes with the
    // IDR's 0x17 in front, then each unit with its length, 5 + 6 + 6 = 17 bytes.
    const std::vector<uint8_t> sei = {0x27, 0x01, 0, 0, 66, 0, 0, 0, 2, 0x06, 0x05};
    const std::vector<uint8_t> idr = {0x17, 0x01, 0, 0, 66, 0, 0, 0, 2, 0x65, 0x88};
    const std::vector<uint8_t> audio = {0xAF, 0x01, 0x21, 0x10};
    const std::vector<uint8_t> p1 = {0x27, 0x01, 0, 0, 0, 0, 0, 0, 2, 0x41, 0x9A};
    const std::vector<uint8_t> p2 = {0x27, 0x01, 0, 0, 0, 0, 0, 0, 2, 0x41, 0x9B};
    {
        auto stream = CreateFLVFileStream(host, path);
        // The second byte 0x00 marks a sequence header. It has the same time as the SEI and still
        // gets its own tag, besides the one written from the host.
        stream->AddPacket(host.videoHeader.data(), uint32_t(host.videoHeader.size()), 0,
                          PacketType_VideoHighest);
        stream->AddPacket(sei.data(), uint32_t(sei.size()), 0, PacketType_VideoDisposable);
        stream->AddPacket(idr.data(), uint32_t(idr.size()), 0, PacketType_VideoHighest);
        stream->AddPacket(audio.data(), uint32_t(audio.size()), 10, PacketType_Audio);
        stream->AddPacket(p1.data(), uint32_t(p1.size()), 33, PacketType_VideoHigh);
        stream->AddPacket(p2.data(), uint32_t(p2.size()), 67, PacketType_VideoHigh);
    }
    std::vector<FlvTag> tags;
    std::string error;
    ASSERT_TRUE(ReadFlvFile(path, tags, error)) << error;
    ASSERT_EQ(tags.size(), 8u); // metadata, 2 headers, sequence header, 3 pictures, audio
    EXPECT_EQ(tags[3].body, host.videoHeader);
    EXPECT_EQ(tags[4].body, (std::vector<uint8_t>{0x17, 0x01, 0, 0, 66, 0, 0, 0, 2, 0x06, 0x05, 0,
                                                  0, 0, 2, 0x65, 0x88}));
    EXPECT_EQ(tags[4].timestamp, 0u);
    EXPECT_EQ(tags[5].body, audio);
    EXPECT_EQ(tags[6].body, p1);
    EXPECT_EQ(tags[6].timestamp, 33u);
    EXPECT_EQ(tags[7].body, p2) << "the last picture is written at close";
}

TEST_F(FlvFileTest, UncreatableFileGivesNoStream) {
    LogCapture log;
    EXPECT_EQ(CreateFLVFileStream(host, dir / "missing/folder/x.flv"), nullptr);
    EXPECT_TRUE(log.Contains("could not create"));
}

// The name ends the test's name, mp3 picks the material's audio, and the other two are what
// ffprobe and mediainfo call the codec.
struct RecordingCase {
    const char* name;
    bool mp3;
    const char* audioCodec;
    const char* mediainfoAudio;
};

class FlvRecordingTest : public testing::TestWithParam<RecordingCase> {};

TEST_P(FlvRecordingTest, RealPacketsReadByIndependentTools) {
    TempDir dir;
    MaterialRecipe recipe;
    recipe.mp3 = GetParam().mp3;
    Material m = MakeMaterial(dir, recipe);
    ASSERT_FALSE(m.packets.empty());
    TestHost host(m);
    const std::string path = dir / "rec.flv";
    {
        auto stream = CreateFLVFileStream(host, path);
        ASSERT_TRUE(stream);
        for (const Packet& p : m.packets)
            stream->AddPacket(p.data.data(), uint32_t(p.data.size()), p.timestamp, p.type);
    }
    // At this level ffmpeg prints warnings as well as errors, so an empty error stream means it
    // decoded without either.
    CommandResult decoded = RunCommand("ffmpeg -nostdin -v warning -i '" + path + "' -f null -");
    EXPECT_EQ(decoded.status, 0);
    EXPECT_EQ(decoded.err, "") << "the decoder complained";

    EXPECT_EQ(Probe(path, "v:0", "stream=codec_name,width,height"), "h264\n320\n240");
    EXPECT_EQ(Probe(path, "a:0", "stream=codec_name,sample_rate,channels"),
              std::string(GetParam().audioCodec) + "\n44100\n2");
    CommandResult frames = RunCommand("ffprobe -v error -select_streams v:0 -count_frames "
                                      "-show_entries stream=nb_read_frames -of csv=p=0 '" +
                                      path + "'");
    EXPECT_EQ(std::stoi(frames.out), m.VideoFrames());

    // Key frames, by decode time.
    CommandResult packets = RunCommand("ffprobe -v error -select_streams v:0 -show_entries "
                                       "packet=dts,flags -of csv=p=0 '" +
                                       path + "'");
    std::vector<uint32_t> keyTimes;
    std::istringstream lines(packets.out);
    std::string line;
    // A key frame's line starts like "1000,K": the K marks it, and stoul stops at the comma. FLV
    // times are in milliseconds, so they compare directly with the packets' timestamps.
    while (std::getline(lines, line))
        if (line.find('K') != std::string::npos)
            keyTimes.push_back(uint32_t(std::stoul(line)));
    EXPECT_EQ(keyTimes, m.KeyFrameTimes());

    CommandResult info = RunCommand("mediainfo --Inform='Video;%Format% %Width%x%Height% "
                                    "%FrameRate%' '" +
                                    path + "'");
    EXPECT_EQ(info.out.substr(0, info.out.find('\n')), "AVC 320x240 30.000");
    CommandResult audio = RunCommand("mediainfo --Inform='Audio;%Format%' '" + path + "'");
    EXPECT_EQ(audio.out.substr(0, audio.out.find('\n')), GetParam().mediainfoAudio);
    EXPECT_GT(ToneShare(path, 1000), 0.9);
    // The metadata's duration is the last packet's time to the millisecond (the audio runs
    // on past the last picture here), and a reader takes it as the file's.
    uint32_t lastPacket = 0;
    // The latest time is searched for, so the check does not depend on the last packet in the list
    // having it.
    for (const Packet& p : m.packets)
        lastPacket = std::max(lastPacket, p.timestamp);
    EXPECT_EQ(MetaNumber(FileBytes(path), 13 + 40), lastPacket / 1000.0);
    EXPECT_NEAR(std::stod(Probe(path, "", "format=duration")), lastPacket / 1000.0, 0.001);
}

INSTANTIATE_TEST_SUITE_P(Codecs, FlvRecordingTest,
                         testing::Values(RecordingCase{"aac", false, "aac", "AAC"},
                                         RecordingCase{"mp3", true, "mp3", "MPEG Audio"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
