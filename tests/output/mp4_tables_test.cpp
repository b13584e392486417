/*
 * Checks how per-frame records of file offset, size and timestamp become the run-length and offset
 * tables of an MP4. Three tests call one table builder directly with small hand-made lists; the
 * last has BuildMoov write a whole moov, parses it back and reads the chunk offsets from its
 * bytes.
 */
#include <gtest/gtest.h>

#include "mp4_boxes.h"
#include "output/mp4_tables.h"

namespace {

// Lays the frames end to end from byte 48, 100 bytes each, so that cases differ in their
// timestamps alone.
std::vector<MP4VideoFrameInfo> Frames(std::initializer_list<uint32_t> timestamps) {
    std::vector<MP4VideoFrameInfo> frames;
    uint64_t offset = 48;
    for (uint32_t ts : timestamps) {
        frames.push_back({offset, 100, ts, 0});
        offset += 100;
    }
    return frames;
}

TEST(MP4TablesTest, DecodeTimeRuns) {
    // A frame lasts until the next one's timestamp, and the last, having no successor, gets the 33
    // passed in. So 0, 33, 67, 100, 133 gives 33, 34, 33, 33 and a final 33, folded into runs of
    // 1, 1 and 3.
    const struct {
        const char* name;
        std::vector<MP4VideoFrameInfo> frames;
        std::vector<std::pair<uint32_t, uint32_t>> runs;
    } cases[] = {
        {"no frames", {}, {}},
        {"one frame lasts a frame time", Frames({0}), {{1, 33}}},
        {"30 fps in whole ms", Frames({0, 33, 67, 100, 133}), {{1, 33}, {1, 34}, {3, 33}}},
        {"steady frames form one run", Frames({0, 40, 80, 120}), {{3, 40}, {1, 33}}},
        {"a late first frame keeps its gap out", Frames({500, 540}), {{1, 40}, {1, 33}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<uint32_t, uint32_t>> runs;
        for (const OffsetVal& run : BuildDecodeTimes(c.frames, 33))
            runs.emplace_back(run.count, run.val);
        EXPECT_EQ(runs, c.runs);
    }
}

TEST(MP4TablesTest, CompositionOffsetRunsKeepSign) {
    std::vector<MP4VideoFrameInfo> frames = Frames({0, 33, 67, 100});
    frames[0].compositionOffset = 66;
    frames[1].compositionOffset = 66;
    frames[2].compositionOffset = -33;
    frames[3].compositionOffset = 0;
    List<OffsetVal> runs = BuildCompositionOffsets(frames);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].count, 2u);
    EXPECT_EQ(runs[0].val, 66u);
    // A negative offset is held as its two's complement bits, so it is cast back before comparing.
    EXPECT_EQ(int32_t(runs[1].val), -33);
    EXPECT_EQ(runs[2].val, 0u);
}

TEST(MP4TablesTest, ChunksAreRunsOfAdjacentSamples) {
    // Video samples at 0..2 adjacent, then a gap (audio between), then two adjacent, then
    // one: chunks of 3, 2, 1.
    std::vector<MP4AudioFrameInfo> samples = {{100, 10}, {110, 10}, {120, 10}, {200, 5},
                                              {205, 5},  {300, 1},  {400, 7},  {500, 7}};
    ChunkTable table = BuildChunks(samples);
    EXPECT_EQ(table.offsets, (List<uint64_t>{{100, 200, 300, 400, 500}}));
    // A new run opens when the samples per chunk change: chunks 3, 4 and 5 hold one sample each
    // (400 + 7 is not 500) and share the third run.
    ASSERT_EQ(table.runs.size(), 3u);
    EXPECT_EQ(table.runs[0].firstChunkID, 1u);
    EXPECT_EQ(table.runs[0].samplesPerChunk, 3u);
    EXPECT_EQ(table.runs[1].firstChunkID, 2u);
    EXPECT_EQ(table.runs[1].samplesPerChunk, 2u);
    EXPECT_EQ(table.runs[2].firstChunkID, 3u);
    EXPECT_EQ(table.runs[2].samplesPerChunk, 1u);
    EXPECT_FALSE(table.NeedsCo64());
    EXPECT_TRUE(BuildChunks(std::vector<MP4AudioFrameInfo>{}).runs.empty());
}

TEST(MP4TablesTest, OffsetsPast4GiBUseCo64) {
    // The fourth audio frame lies 0x58 above firstOffset. From 0xFFFFFF00 that is 0xFFFFFF58,
    // which still fits 32 bits; from 0xFFFFFFF0 the second video frame is already at 0x100000008.
    const struct {
        uint64_t firstOffset;
        const char* box;
    } cases[] = {{0xFFFFFF00ull, "stco"}, {0xFFFFFFF0ull, "co64"}, {0x123456789ull, "co64"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box);
        // Video and audio interleaved, the last chunk of each ending past firstOffset.
        std::vector<MP4VideoFrameInfo> video;
        std::vector<MP4AudioFrameInfo> audio;
        uint64_t offset = c.firstOffset;
        for (uint32_t i = 0; i < 4; ++i) {
            video.push_back({offset, 0x10, i * 33, 0});
            audio.push_back({offset + 0x10, 0x08});
            offset += 0x18;
        }
        MP4Movie movie;
        movie.videoFrames = video;
        movie.audioFrames = audio;
        movie.toolName = "t";
        std::vector<Mp4Box> boxes = ParseBoxes(BuildMoov(movie));
        for (int track = 0; track < 2; ++track) {
            std::string stbl = "moov/trak:" + std::to_string(track) + "/mdia/minf/stbl/";
            const Mp4Box* offsets = FindBox(boxes, stbl + c.box);
            ASSERT_NE(offsets, nullptr) << stbl << c.box;
            EXPECT_EQ(FindBox(boxes, stbl + (std::string(c.box) == "stco" ? "co64" : "stco")),
                      nullptr);
            // The entry count follows four bytes of version and flags. It is 4 because the other
            // track's data separates a track's samples, making each a chunk.
            ASSERT_EQ(Be32(offsets->payload, 4), 4u);
            for (size_t i = 0; i < 4; ++i) {
                uint64_t expected = track == 0 ? video[i].fileOffset : audio[i].fileOffset;
                uint64_t written = std::string(c.box) == "co64" ? Be64(offsets->payload, 8 + 8 * i)
                                                                : Be32(offsets->payload, 8 + 4 * i);
                EXPECT_EQ(written, expected);
            }
        }
    }
}

} // namespace
