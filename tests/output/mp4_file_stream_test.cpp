/*
 * Records packets through the MP4 writer and checks the finished files from several sides. Encoded
 * material is read back with ffmpeg, ffprobe and mediainfo and compared with an FLV of the same
 * packets; smaller recordings are taken apart box by box with ParseBoxes and FindBox. Packets made
 * up in code give a repeatable file to hold against a stored one, and a timeline with a gap in it.
 * In each test the stream must be destroyed before its file is read, because that is what finishes
 * it, hence the inner blocks.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>

#include "base/log.h"
#include "mp4_boxes.h"
#include "output/mp4_tables.h"
#include "output_test_support.h"

namespace {

// A file that is missing gives an empty vector, not an error, so the checks on the content have to
// catch it.
std::vector<uint8_t> FileBytes(const std::string& path) {
    CommandResult r = RunCommand("cat '" + path + "'");
    return std::vector<uint8_t>(r.out.begin(), r.out.end());
}

// Hands the packets over without waiting for their timestamps. The stream stays open; its owner
// closes it.
void Record(VideoFileStream& stream, const std::vector<Packet>& packets) {
    for (const Packet& p : packets)
        stream.AddPacket(p.data.data(), uint32_t(p.data.size()), p.timestamp, p.type);
}

struct RecordingCase {
    const char* name;
    bool mp3;
    const char* audioCodec;
};

class MP4RecordingTest : public testing::TestWithParam<RecordingCase> {};

TEST_P(MP4RecordingTest, RealPacketsReadByIndependentTools) {
    TempDir dir;
    MaterialRecipe recipe;
    recipe.mp3 = GetParam().mp3;
    Material m = MakeMaterial(dir, recipe);
    ASSERT_FALSE(m.packets.empty());
    TestHost host(m);
    const std::string path = dir / "rec.mp4";
    const std::string flv = dir / "rec.flv";
    {
        auto stream = CreateMP4FileStream(host, path);
        auto reference = CreateFLVFileStream(host, flv);
        ASSERT_TRUE(stream && reference);
        Record(*stream, m.packets);
        Record(*reference, m.packets);
    }

    // At this log level even a warning lands in the error output, so a file that decodes but has
    // odd timing or structure fails as well.
    CommandResult decoded = RunCommand("ffmpeg -nostdin -v warning -i '" + path + "' -f null -");
    EXPECT_EQ(decoded.status, 0);
    EXPECT_EQ(decoded.err, "") << "the decoder complained";
    EXPECT_EQ(Probe(path, "v:0", "stream=codec_name,width,height"), "h264\n320\n240");
    EXPECT_EQ(Probe(path, "a:0", "stream=codec_name,sample_rate,channels"),
              std::string(GetParam().audioCodec) + "\n44100\n2");
    EXPECT_EQ(Probe(path, "", "format_tags=encoder"), "Pelvaro v0.452a");

    CommandResult frames = RunCommand("ffprobe -v error -count_frames -show_entries "
                                      "stream=nb_read_frames -of csv=p=0 '" +
                                      path + "'");
    // One count per line in track order, and the writer puts the video track first.
    std::istringstream counts(frames.out);
    int videoFrames = 0, audioFrames = 0;
    counts >> videoFrames >> audioFrames;
    EXPECT_EQ(videoFrames, m.VideoFrames());
    EXPECT_NEAR(audioFrames, m.AudioFrames(), 1) << "the decoder may hold back a priming frame";

    // Duration: last video timestamp plus one frame, within one frame.
    const Packet* lastVideo = nullptr;
    // Sound may follow the last picture, so the last packet of the material will not do.
    for (const Packet& p : m.packets)
        if (p.type != PacketType_Audio)
            lastVideo = &p;
    ASSERT_NE(lastVideo, nullptr);
    double expected = (lastVideo->timestamp + 1000.0 / recipe.fps) / 1000.0;
    EXPECT_NEAR(std::stod(Probe(path, "v:0", "stream=duration")), expected, 1.0 / recipe.fps);

    // Key frames, by presentation time: the track starts with its first picture.
    CommandResult packets = RunCommand("ffprobe -v error -select_streams v:0 -show_entries "
                                       "packet=pts_time,flags -of csv=p=0 '" +
                                       path + "'");
    // The tool prints lines such as "0.500000,K__". The conversion stops at the comma, and
    // rounding to whole milliseconds takes out the error of the decimal fraction.
    std::vector<int> keyTimes, expectedKeyTimes;
    std::istringstream lines(packets.out);
    std::string line;
    while (std::getline(lines, line))
        if (line.find('K') != std::string::npos)
            keyTimes.push_back(int(std::lround(std::stod(line) * 1000)));
    // The earliest presentation time, which need not be the decode time of the first packet: with
    // a composition offset of 66 ms, a picture decoded at 0 is shown at 66. The player's times
    // count from there, so it is taken off each expected key time.
    int firstShown = INT32_MAX;
    for (const Packet& p : m.packets)
        if (p.type != PacketType_Audio)
            firstShown = std::min(firstShown, int(p.timestamp) + CompositionOffset(p));
    for (const Packet& p : m.packets)
        if (p.type == PacketType_VideoHighest)
            expectedKeyTimes.push_back(int(p.timestamp) + CompositionOffset(p) - firstShown);
    EXPECT_EQ(keyTimes, expectedKeyTimes);

    // The first picture decodes and is the same picture the FLV of the same packets gives.
    auto firstFrame = [](const std::string& file) {
        // Gives a checksum of the first decoded picture. If ffmpeg failed on both files, two empty
        // results would compare equal, which is why the MD5 text is looked for first.
        return RunCommand("ffmpeg -nostdin -v error -i '" + file +
                          "' -map 0:v:0 -frames:v 1 -f md5 -")
            .out;
    };
    std::string mp4Frame = firstFrame(path);
    EXPECT_NE(mp4Frame.find("MD5="), std::string::npos);
    EXPECT_EQ(mp4Frame, firstFrame(flv));

    CommandResult info = RunCommand("mediainfo --Inform='Video;%Format% %FrameCount% "
                                    "%Width%x%Height%' '" +
                                    path + "'");
    EXPECT_EQ(info.out.substr(0, info.out.find('\n')),
              "AVC " + std::to_string(m.VideoFrames()) + " 320x240");
    EXPECT_GT(ToneShare(path, 1000), 0.9);
}

INSTANTIATE_TEST_SUITE_P(Codecs, MP4RecordingTest,
                         testing::Values(RecordingCase{"aac", false, "aac"},
                                         RecordingCase{"mp3", true, "mp3"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MP4FileStreamTest, SequenceHeaderAndSlicesOfOneTimestampAreOneSample) {
    TempDir dir;
    Material m = MakeMaterial(dir, MaterialRecipe{});
    TestHost host(m);
    const std::string path = dir / "seq.mp4";
    // The encoder repeats its headers in front of the key frame, as one more packet.
    std::vector<Packet> packets;
    // The material may begin with sound; the first picture is the key frame that the repeated
    // header belongs to.
    size_t firstVideo = 0;
    while (m.packets[firstVideo].type == PacketType_Audio)
        ++firstVideo;
    const Packet& key = m.packets[firstVideo];
    ASSERT_EQ(key.type, PacketType_VideoHighest);
    // The header takes the key frame's timestamp, and this is what makes the writer join the two
    // into one sample.
    packets.push_back({m.videoHeader, key.timestamp, PacketType_VideoHighest});
    // Stops at twelve packets, the header and eleven pictures, so eleven samples are expected.
    for (size_t i = firstVideo; i < m.packets.size() && packets.size() < 12; ++i)
        if (m.packets[i].type != PacketType_Audio)
            packets.push_back(m.packets[i]);
    {
        auto stream = CreateMP4FileStream(host, path);
        Record(*stream, packets);
    }
    std::vector<uint8_t> bytes = FileBytes(path);
    std::vector<Mp4Box> boxes = ParseBoxes(bytes);
    const Mp4Box* stsz = FindBox(boxes, "moov/trak:0/mdia/minf/stbl/stsz");
    ASSERT_NE(stsz, nullptr);
    // After the version and flags and a common sample size, four bytes each, the sample count
    // stands at 8 and the first sample's size at 12.
    ASSERT_EQ(Be32(stsz->payload, 8), 11u) << "11 frames";

    // Sample 1: SPS and PPS with 4-byte lengths, then the key frame's NAL units.
    AVCParameterSets sets;
    ASSERT_TRUE(ParseAVCSequenceHeader(m.videoHeader.data(), m.videoHeader.size(), sets));
    // The 8 is the two 4-byte lengths in front of SPS and PPS. The 5 is the tag header that each
    // video packet starts with, which does not go into the file.
    EXPECT_EQ(Be32(stsz->payload, 12), sets.sps.size() + sets.pps.size() + 8 + key.data.size() - 5);
    const Mp4Box* mdat = FindBox(boxes, "mdat");
    ASSERT_NE(mdat, nullptr);
    // The mdat box has a 64-bit size, found 8 bytes into the box, and it counts its own 16-byte
    // header.
    EXPECT_EQ(Be64(bytes, size_t(mdat->offset) + 8), mdat->payload.size() + 16);
    EXPECT_EQ(Be32(mdat->payload, 0), sets.sps.size());
    EXPECT_EQ(std::vector<uint8_t>(mdat->payload.begin() + 4,
                                   mdat->payload.begin() + 4 + long(sets.sps.size())),
              sets.sps);
    const Mp4Box* stss = FindBox(boxes, "moov/trak:0/mdia/minf/stbl/stss");
    ASSERT_NE(stss, nullptr);
    // The table of key samples holds one entry, sample 1: samples are numbered from 1, not 0.
    EXPECT_EQ(Be32(stss->payload, 4), 1u);
    EXPECT_EQ(Be32(stss->payload, 8), 1u);
    CommandResult decoded = RunCommand("ffmpeg -nostdin -v warning -i '" + path + "' -f null -");
    EXPECT_EQ(decoded.err, "");
}

TEST(MP4FileStreamTest, ToolTagAndEmptyRecording) {
    TempDir dir;
    // The host has an audio header but an empty video header, which the second half of the test
    // relies on.
    TestHost host({0xAF, 0x00, 0x12, 0x10}, {}, OutputFormat{});
    // Nothing encoded: no file that no tool could play.
    const std::string empty = dir / "empty.mp4";
    {
        LogCapture log;
        // Opened and closed at once, with no packet in between. The log capture has to exist
        // before that, as the message comes on closing.
        CreateMP4FileStream(host, empty).reset();
        EXPECT_TRUE(log.Contains("nothing was recorded"));
    }
    EXPECT_FALSE(std::filesystem::exists(empty));
    EXPECT_FALSE(std::filesystem::exists(empty + ".journal"));

    // One audio frame and no video header.
    const std::string path = dir / "audio.mp4";
    {
        LogCapture log;
        auto stream = CreateMP4FileStream(host, path);
        // Two bytes of tag header and three of payload; the writer does not decode the sound, so
        // these need not be a real frame.
        const uint8_t frame[] = {0xAF, 0x01, 0x21, 0x10, 0x04};
        stream->AddPacket(frame, sizeof(frame), 0, PacketType_Audio);
        stream.reset();
        EXPECT_TRUE(log.Contains("no SPS/PPS"));
    }
    std::vector<uint8_t> bytes = FileBytes(path);
    std::vector<Mp4Box> boxes = ParseBoxes(bytes);
    ASSERT_GE(boxes.size(), 4u);
    EXPECT_EQ(boxes[0].type, "ftyp");
    EXPECT_EQ(boxes[1].type, "free");
    EXPECT_EQ(boxes[2].type, "mdat");
    EXPECT_EQ(boxes[3].type, "moov");
    const Mp4Box* data = FindBox(boxes, "moov/udta/meta/ilst/\xA9too/data");
    ASSERT_NE(data, nullptr);
    // The first 8 bytes of the data box are its type and locale; the text fills the rest, without
    // a terminator.
    EXPECT_EQ(std::string(data->payload.begin() + 8, data->payload.end()), "Pelvaro v0.452a");
    // The sound is the second track even here, where no picture was recorded.
    const Mp4Box* stsz = FindBox(boxes, "moov/trak:1/mdia/minf/stbl/stsz");
    ASSERT_NE(stsz, nullptr);
    EXPECT_EQ(Be32(stsz->payload, 8), 1u);
    // A file that cannot be created gives null instead of a stream that fails later.
    EXPECT_EQ(CreateMP4FileStream(host, dir / "no/such/dir.mp4"), nullptr);
}

} // namespace

namespace {

// Packets made up byte by byte (the writer does not decode them): a sequence header, key
// and inter frames with composition times, a picture of two NAL units, AAC frames between.
struct SyntheticRecording {
    std::vector<uint8_t> audioHeader{0xAF, 0x00, 0x12, 0x10};
    std::vector<uint8_t> videoHeader{0x17, 0x00, 0, 0, 0,    1,    0x64, 0x00, 0x1F,
                                     0xFF, 0xE1, 0, 6, 0x67, 0x64, 0x00, 0x1F, 0xAC,
                                     0xD9, 1,    0, 3, 0x68, 0xEB, 0xE3};
    std::vector<Packet> packets;
    OutputFormat format;

    // Builds 45 pictures at 30 fps, one and a half seconds, with key frames at 0, 15 and 30.
    // Nothing depends on the clock or on chance, so each run gives the same packets. The stored
    // reference file was made from them: a change to any value here needs a new reference.
    SyntheticRecording() {
        format.width = 320;
        format.height = 240;
        format.fps = 30;
        format.audioBitRate = 128;
        uint32_t audioTime = 0;
        for (uint32_t frame = 0; frame < 45; ++frame) {
            const uint32_t t = frame * 1000 / 30;
            // Sound that is due by the picture's time goes in first, so the packets stay in time
            // order: the frames at 0 and 23 ms come before the picture at 33, and the one at 46
            // waits for the picture at 66.
            while (audioTime <= t) {
                std::vector<uint8_t> a{0xAF, 0x01};
                // Length and content follow from the time, so a sample written with the wrong size
                // or at the wrong place changes the file.
                for (uint32_t i = 0; i < 20 + audioTime % 7; ++i)
                    a.push_back(uint8_t(audioTime + i));
                packets.push_back({a, audioTime, PacketType_Audio});
                audioTime = audioTime + 23;
            }
            const bool key = frame % 15 == 0;
            const uint32_t cts = frame % 3 == 0 ? 66 : 33;
            // Makes a packet of one NAL unit: 5 bytes of tag header, a 4-byte length with the high
            // byte first, then `size` bytes. The type byte is part of that size, so the filler
            // starts at 1; a size of 12 gives 21 bytes in all. The composition time has to fit in
            // one byte.
            auto nal = [&](uint8_t type, uint32_t size) {
                std::vector<uint8_t> v{uint8_t(key ? 0x17 : 0x27), 0x01, 0, 0, uint8_t(cts)};
                for (int i = 0; i < 4; ++i)
                    v.push_back(uint8_t(size >> (24 - 8 * i)));
                v.push_back(type);
                for (uint32_t i = 1; i < size; ++i)
                    v.push_back(uint8_t(frame * 7 + i));
                return v;
            };
            PacketType type = key ? PacketType_VideoHighest : PacketType_VideoHigh;
            packets.push_back({nal(key ? 0x65 : 0x41, 40 + frame), t, type});
            // Pictures 4, 14, 24, 34 and 44 get a second packet with the same timestamp, which
            // must join the first in one sample. None of them is a key frame.
            if (frame % 10 == 4)
                packets.push_back({nal(0x41, 12), t, type});
        }
    }
};

// The file with its creation and modification times zeroed (mvhd, tkhd, mdhd).
std::vector<uint8_t> WithoutTimes(std::vector<uint8_t> bytes) {
    // The tree holds copies, so clearing bytes in the buffer leaves the offsets still to be used
    // as they were.
    std::vector<Mp4Box> boxes = ParseBoxes(bytes);
    for (const char* path : {"moov/mvhd", "moov/trak:0/tkhd", "moov/trak:1/tkhd",
                             "moov/trak:0/mdia/mdhd", "moov/trak:1/mdia/mdhd"}) {
        const Mp4Box* box = FindBox(boxes, path);
        EXPECT_NE(box, nullptr) << path;
        // The two times start 12 bytes into the box, after its 8-byte header and the version and
        // flags, and take 4 bytes each.
        if (box)
            std::fill_n(bytes.begin() + long(box->offset) + 12, 8, 0);
    }
    return bytes;
}

TEST(MP4FileStreamTest, NormallyClosedFileKeepsItsExactLayout) {
    TempDir dir;
    SyntheticRecording rec;
    TestHost host(rec.audioHeader, rec.videoHeader, rec.format);
    const std::string path = dir / "golden.mp4";
    {
        auto stream = CreateMP4FileStream(host, path);
        ASSERT_TRUE(stream);
        Record(*stream, rec.packets);
    }
    const std::string golden = TIDRA_SOURCE_DIR "/tests/output/data/short-recording.mp4";
    std::vector<uint8_t> bytes = WithoutTimes(FileBytes(path));
    // With the variable set, the new recording becomes the reference and the comparison below then
    // reads it back, so that run says nothing about a change in layout. The copy keeps its real
    // times, which is why both sides are cleared before comparing.
    if (std::getenv("TIDRA_WRITE_GOLDEN"))
        RunCommand("cp '" + path + "' '" + golden + "'");
    EXPECT_EQ(bytes, WithoutTimes(FileBytes(golden)));
}

// A loaded machine makes some pictures late, and each leaves its slot on the frame grid
// empty. The decode times the video loop gives then trail the presentation times by more
// after the gap than before it, so the last picture's composition offset is longer than the
// first one's. Every picture must still be inside the edit: a player leaves out what is not.
TEST(MP4FileStreamTest, APictureAfterALateSlotIsStillShown) {
    SyntheticRecording rec;
    struct Picture {
        uint32_t decodeTime, compositionOffset;
    };
    // Shown at 0, 33, 67 and, after two empty slots, 167 ms; decoded one picture behind.
    const std::vector<Picture> pictures{{0, 0}, {33, 0}, {66, 1}, {100, 67}};
    // Only the headers and the format of the made-up recording are kept.
    rec.packets.clear();
    for (size_t i = 0; i < pictures.size(); ++i) {
        const bool key = i == 0;
        std::vector<uint8_t> v{uint8_t(key ? 0x17 : 0x27),
                               0x01,
                               0,
                               0,
                               uint8_t(pictures[i].compositionOffset),
                               0,
                               0,
                               0,
                               16,
                               uint8_t(key ? 0x65 : 0x41)};
        // The type byte and 15 more make up the 16 bytes that the length announces.
        v.resize(v.size() + 15, uint8_t(i));
        rec.packets.push_back(
            {v, pictures[i].decodeTime, key ? PacketType_VideoHighest : PacketType_VideoHigh});
    }
    TempDir dir;
    TestHost host(rec.audioHeader, rec.videoHeader, rec.format);
    const std::string path = dir / "late.mp4";
    {
        auto stream = CreateMP4FileStream(host, path);
        ASSERT_TRUE(stream);
        Record(*stream, rec.packets);
    }
    // Presentation times and flags ("D": outside the edit, left out by the demuxer).
    EXPECT_EQ(Probe(path, "v:0", "packet=pts_time,flags"),
              "0.000000\nK_\n0.033000\n__\n0.067000\n__\n0.167000\n__");
    // The last picture is shown at 167 ms and lasts 33, which makes 200. The decode times alone
    // would give 100 + 33 = 133 ms, and an edit of that length would end before the last picture.
    EXPECT_EQ(Probe(path, "", "format=duration"), "0.200000") << "the last picture lasts a frame";
}

} // namespace
