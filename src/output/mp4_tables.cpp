/*
 * Turns lists of recorded samples into the bytes of a moov box. BuildMoov first derives the tables
 * (decode deltas, composition offsets, chunks, durations), then writes the box tree through
 * BoxWriter, one track for video and one for audio. Video and the movie count time in
 * milliseconds, the audio media in samples at 44100 Hz. The tables keep the order of the lists and
 * merge equal neighbours into runs, so the samples must come in decode order.
 * ParseAVCSequenceHeader reads the SPS and PPS that the avc1 entry needs, and MP4Now gives the
 * creation time.
 */
#include "output/mp4_tables.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {

// Appends big-endian fields to a caller's buffer and nests boxes. Begin leaves a zero size and
// remembers where; End fills in the size of the box opened last, so each Begin needs its End, in
// reverse order.
class BoxWriter {
public:
    explicit BoxWriter(std::vector<uint8_t>& output) : out(output) {}
    void Begin(const char* type) {
        starts.push_back(out.size());
        U32(0);
        FourCC(type);
    }
    void BeginFull(const char* type, uint8_t version, uint32_t flags) {
        Begin(type);
        U8(version);
        U24(flags);
    }
    void End() {
        size_t start = starts.back();
        starts.pop_back();
        uint32_t size = uint32_t(out.size() - start);
        for (int i = 0; i < 4; ++i)
            out[start + size_t(i)] = uint8_t(size >> (24 - 8 * i));
    }
    void U8(uint8_t v) { out.push_back(v); }
    void U16(uint16_t v) {
        U8(uint8_t(v >> 8));
        U8(uint8_t(v));
    }
    void U24(uint32_t v) {
        U8(uint8_t(v >> 16));
        U16(uint16_t(v));
    }
    void U32(uint32_t v) {
        U16(uint16_t(v >> 16));
        U16(uint16_t(v));
    }
    void U64(uint64_t v) {
        U32(uint32_t(v >> 32));
        U32(uint32_t(v));
    }
    void FourCC(const char* type) { Bytes(reinterpret_cast<const uint8_t*>(type), 4); }
    void Bytes(const uint8_t* data, size_t size) {
        if (size)
            out.insert(out.end(), data, data + size);
    }
    void Zeros(size_t n) { out.insert(out.end(), n, 0); }
    void Matrix() {
        const uint32_t m[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
        for (uint32_t v : m)
            U32(v);
    }
    // Descriptor header in the four-byte length form.
    void Descriptor(uint8_t tag, uint32_t length) {
        // The three 0x80 bytes are empty leading length digits of 7 bits; the length sits in the
        // last byte and has to stay below 128.
        U8(tag);
        U8(0x80);
        U8(0x80);
        U8(0x80);
        U8(uint8_t(length));
    }

private:
    std::vector<uint8_t>& out;
    std::vector<size_t> starts;
};

// Samples that lie back to back form a chunk, and equal neighbouring chunks share a run. Samples
// at 40 (100 bytes), 140 (50) and 300 (10) give chunks at 40 and 300 and the runs {1, 2, 1} and
// {2, 1, 1}: from chunk 1 two samples each, from chunk 2 one.
template <typename Frame> ChunkTable Chunks(std::span<const Frame> frames) {
    ChunkTable table;
    uint32_t inChunk = 0;
    auto closeChunk = [&] {
        if (inChunk == 0)
            return;
        if (table.runs.empty() || table.runs.back().samplesPerChunk != inChunk)
            table.runs.push_back({uint32_t(table.offsets.size()), inChunk, 1});
    };
    for (size_t i = 0; i < frames.size(); ++i) {
        bool follows =
            i > 0 && frames[i].fileOffset == frames[i - 1].fileOffset + frames[i - 1].size;
        if (!follows) {
            // Must come before the new offset is added: offsets.size() is then the 1-based number
            // of the chunk being closed.
            closeChunk();
            table.offsets.push_back(frames[i].fileOffset);
            inChunk = 0;
        }
        ++inChunk;
    }
    closeChunk();
    return table;
}

void WriteChunkOffsets(BoxWriter& w, const ChunkTable& chunks) {
    bool co64 = chunks.NeedsCo64();
    w.BeginFull(co64 ? "co64" : "stco", 0, 0);
    w.U32(uint32_t(chunks.offsets.size()));
    for (uint64_t offset : chunks.offsets) {
        if (co64)
            w.U64(offset);
        else
            w.U32(uint32_t(offset));
    }
    w.End();
}

void WriteSampleToChunk(BoxWriter& w, const ChunkTable& chunks) {
    w.BeginFull("stsc", 0, 0);
    w.U32(uint32_t(chunks.runs.size()));
    for (const SampleToChunk& run : chunks.runs) {
        w.U32(run.firstChunkID);
        w.U32(run.samplesPerChunk);
        w.U32(run.sampleDescriptionID);
    }
    w.End();
}

void WriteRuns(BoxWriter& w, const char* type, uint8_t version, const List<OffsetVal>& runs) {
    w.BeginFull(type, version, 0);
    w.U32(uint32_t(runs.size()));
    for (const OffsetVal& run : runs) {
        w.U32(run.count);
        w.U32(run.val);
    }
    w.End();
}

// duration counts in the movie's timescale and mediaTime in the track's own. For video a mediaTime
// of 66 starts playback 66 ms into the media, which hides the delay that reordered pictures need.
void WriteEditList(BoxWriter& w, uint32_t duration, uint32_t mediaTime) {
    w.Begin("edts");
    w.BeginFull("elst", 0, 0);
    w.U32(1);
    w.U32(duration);
    w.U32(mediaTime);
    w.U32(0x10000); // rate 1.0
    w.End();
    w.End();
}

void WriteTrackHeader(BoxWriter& w, const MP4Movie& m, uint32_t trackID, uint32_t duration,
                      bool audio) {
    w.BeginFull("tkhd", 0, 0x0F);
    w.U32(m.creationTime);
    w.U32(m.creationTime);
    w.U32(trackID);
    w.U32(0);
    w.U32(duration);
    w.Zeros(8);
    w.U16(0);                  // layer
    w.U16(audio ? 1 : 0);      // alternate group
    w.U16(audio ? 0x0100 : 0); // volume
    w.U16(0);
    w.Matrix();
    // 16.16 fixed point: 1920 becomes 0x07800000.
    w.U32(audio ? 0 : m.width << 16);
    w.U32(audio ? 0 : m.height << 16);
    w.End();
}

void WriteMediaHeader(BoxWriter& w, const MP4Movie& m, uint32_t timescale, uint32_t duration) {
    w.BeginFull("mdhd", 0, 0);
    w.U32(m.creationTime);
    w.U32(m.creationTime);
    w.U32(timescale);
    w.U32(duration);
    w.U16(0x55C4); // "und"
    w.U16(0);
    w.End();
}

void WriteHandler(BoxWriter& w, const char* type, const char* name) {
    w.BeginFull("hdlr", 0, 0);
    w.U32(0);
    w.FourCC(type);
    w.Zeros(12);
    w.Bytes(reinterpret_cast<const uint8_t*>(name), std::strlen(name) + 1);
    w.End();
}

void WriteDataInformation(BoxWriter& w) {
    w.Begin("dinf");
    w.BeginFull("dref", 0, 0);
    w.U32(1);
    // Flag 1 says that the media are in this same file, so no URL follows.
    w.BeginFull("url ", 0, 1);
    w.End();
    w.End();
    w.End();
}

void WriteAVCSampleEntry(BoxWriter& w, const MP4Movie& m) {
    w.Begin("avc1");
    w.Zeros(6);
    w.U16(1); // data reference
    w.Zeros(16);
    w.U16(uint16_t(m.width));
    w.U16(uint16_t(m.height));
    w.U32(0x00480000);
    w.U32(0x00480000);
    w.U32(0);
    w.U16(1);    // frame count
    w.Zeros(32); // compressor name
    w.U16(0x18);
    w.U16(0xFFFF);
    const std::vector<uint8_t>& sps = m.parameterSets.sps;
    const std::vector<uint8_t>& pps = m.parameterSets.pps;
    w.Begin("avcC");
    w.U8(1);
    // Profile, compatibility and level as the SPS itself states them.
    w.U8(sps.size() > 3 ? sps[1] : 100);
    // Byte 0 of the SPS is its NAL header, which is why the three values start at 1. Without an
    // SPS the fallbacks say High profile, level 3.1.
    w.U8(sps.size() > 3 ? sps[2] : 0);
    w.U8(sps.size() > 3 ? sps[3] : 31);
    // Reserved bits set, and a length size of 4 bytes, as the samples in mdat have; 0xE1 is
    // likewise reserved bits and a count of one SPS.
    w.U8(0xFF);
    w.U8(0xE1);
    w.U16(uint16_t(sps.size()));
    w.Bytes(sps.data(), sps.size());
    w.U8(1);
    w.U16(uint16_t(pps.size()));
    w.Bytes(pps.data(), pps.size());
    w.End();
    w.End();
}

void WriteAudioSampleEntry(BoxWriter& w, const MP4Movie& m) {
    w.Begin("mp4a");
    w.Zeros(6);
    w.U16(1);
    w.Zeros(8);
    w.U16(2);
    w.U16(16);
    w.U16(0);
    w.U16(0);
    w.U32(44100u << 16);

    const uint32_t bitRate = m.audioBitRate * 1000;
    const bool aac = !m.bMP3;
    // Sizes are worked out from the inside out, because a descriptor states its length before its
    // content; each 5 is a tag and four length bytes. A 2-byte AAC configuration gives 7, 20 and 3
    // + 25 + 6 = 34; MP3, which has none, gives 0, 13 and 27.
    const uint32_t specificSize = aac ? uint32_t(5 + m.audioSpecificConfig.size()) : 0;
    const uint32_t configSize = 13 + specificSize;
    const uint32_t esSize = 3 + (5 + configSize) + (5 + 1);
    w.BeginFull("esds", 0, 0);
    w.Descriptor(3, esSize);
    w.U16(0); // ES id
    w.U8(0);  // flags
    w.Descriptor(4, configSize);
    // Object type: 0x40 is MPEG-4 audio, 0x6B MPEG-1 audio. 0x15 below is the audio stream type 5
    // shifted left by two, plus a reserved bit.
    w.U8(aac ? 0x40 : 0x6B);
    w.U8(0x15);
    w.U24(0); // buffer size
    w.U32(bitRate);
    w.U32(bitRate);
    if (aac) {
        w.Descriptor(5, uint32_t(m.audioSpecificConfig.size()));
        w.Bytes(m.audioSpecificConfig.data(), m.audioSpecificConfig.size());
    }
    w.Descriptor(6, 1);
    w.U8(2);
    w.End();
    w.End();
}

// The earliest and the latest presentation time, counted from the first decode time.
std::pair<int64_t, int64_t> PresentationRange(std::span<const MP4VideoFrameInfo> frames) {
    // An empty span would return these start values, so both callers test for it first.
    int64_t first = INT64_MAX, last = INT64_MIN;
    for (const MP4VideoFrameInfo& frame : frames) {
        const int64_t shown =
            int64_t(frame.timestamp) - frames.front().timestamp + frame.compositionOffset;
        first = std::min(first, shown);
        last = std::max(last, shown);
    }
    return {first, last};
}

} // namespace

uint32_t FirstPresentationTime(std::span<const MP4VideoFrameInfo> frames) {
    if (frames.empty())
        return 0;
    const int64_t first = PresentationRange(frames).first;
    return first > 0 ? uint32_t(first) : 0;
}

// Decode times 0, 33 and 66 with offsets 33, 66 and 0 are shown at 33, 99 and 66; with a last
// delta of 33 the end is 132 and the duration 99.
uint32_t PresentationDuration(std::span<const MP4VideoFrameInfo> frames, uint32_t lastDelta) {
    if (frames.empty())
        return 0;
    const auto [earliest, last] = PresentationRange(frames);
    const int64_t first = std::max<int64_t>(earliest, 0);
    const int64_t end = last + lastDelta;
    return end > first ? uint32_t(end - first) : 0;
}

List<OffsetVal> BuildDecodeTimes(std::span<const MP4VideoFrameInfo> frames, uint32_t lastDelta) {
    List<OffsetVal> runs;
    for (size_t i = 0; i < frames.size(); ++i) {
        // The last sample has no successor, so lastDelta stands in. Times 0, 33, 66, 100 and a
        // lastDelta of 33 give {2, 33}, {1, 34}, {1, 33}. Timestamps must not decrease: the
        // unsigned difference would wrap.
        uint32_t delta =
            i + 1 < frames.size() ? frames[i + 1].timestamp - frames[i].timestamp : lastDelta;
        if (!runs.empty() && runs.back().val == delta)
            ++runs.back().count;
        else
            runs.push_back({1, delta});
    }
    return runs;
}

List<OffsetVal> BuildCompositionOffsets(std::span<const MP4VideoFrameInfo> frames) {
    List<OffsetVal> runs;
    for (const MP4VideoFrameInfo& frame : frames) {
        // A negative offset keeps its bit pattern, -33 as 0xFFFFFFDF; BuildMoov then picks the
        // ctts version that reads it as signed.
        uint32_t val = uint32_t(frame.compositionOffset);
        if (!runs.empty() && runs.back().val == val)
            ++runs.back().count;
        else
            runs.push_back({1, val});
    }
    return runs;
}

ChunkTable BuildChunks(std::span<const MP4VideoFrameInfo> frames) {
    return Chunks(frames);
}
ChunkTable BuildChunks(std::span<const MP4AudioFrameInfo> frames) {
    return Chunks(frames);
}

// Takes the first SPS and the first PPS. sets.sps is already replaced when a PPS that runs past
// the end makes it return false.
bool ParseAVCSequenceHeader(const uint8_t* data, size_t size, AVCParameterSets& sets) {
    // 5 bytes of FLV video header, then version, profile, compatibility, level, length
    // size, SPS count.
    size_t pos = 11;
    if (!data || size < pos + 2)
        return false;
    size_t spsLen = size_t(data[pos]) << 8 | data[pos + 1];
    pos += 2;
    // The 3 are the PPS count and length. An SPS of 20 bytes lies at 13 to 32, the count at 33,
    // the length at 34 and the PPS at 36.
    if (size < pos + spsLen + 3)
        return false;
    sets.sps.assign(data + pos, data + pos + spsLen);
    pos += spsLen + 1; // PPS count
    size_t ppsLen = size_t(data[pos]) << 8 | data[pos + 1];
    pos += 2;
    if (size < pos + ppsLen)
        return false;
    sets.pps.assign(data + pos, data + pos + ppsLen);
    return true;
}

std::vector<uint8_t> BuildMoov(const MP4Movie& m) {
    std::vector<uint8_t> out;
    out.reserve(4096 + m.videoFrames.size() * 16 + m.audioFrames.size() * 8);
    BoxWriter w(out);

    const List<OffsetVal> decodeTimes = BuildDecodeTimes(m.videoFrames, m.frameTime);
    const List<OffsetVal> compositionOffsets = BuildCompositionOffsets(m.videoFrames);
    const ChunkTable videoChunks = BuildChunks(m.videoFrames);
    const ChunkTable audioChunks = BuildChunks(m.audioFrames);

    uint32_t videoDuration = 0; // of the media, in decode order
    for (const OffsetVal& run : decodeTimes)
        videoDuration += run.count * run.val;
    // Shown time and decode time differ once offsets vary: the movie header, track header and edit
    // list take the shown one, the media header the sum of the decode deltas.
    const uint32_t videoShown = PresentationDuration(m.videoFrames, m.frameTime);
    // 64 bits, since the product with 1000 soon passes 32: 431 frames of 1024 samples are 441344
    // samples, 10007 ms.
    const uint64_t audioSamples = uint64_t(m.audioFrames.size()) * m.audioFrameSize;
    const uint32_t audioDurationMs = uint32_t(audioSamples * 1000 / 44100);
    bool negativeOffsets = false;
    for (const MP4VideoFrameInfo& frame : m.videoFrames)
        negativeOffsets |= frame.compositionOffset < 0;

    w.Begin("moov");
    w.BeginFull("mvhd", 0, 0);
    w.U32(m.creationTime);
    w.U32(m.creationTime);
    w.U32(1000);
    w.U32(m.videoFrames.empty() ? audioDurationMs : videoShown);
    w.U32(0x00010000);
    w.U16(0x0100);
    w.Zeros(10);
    w.Matrix();
    w.Zeros(24);
    // Next free track id; 1 and 2 are used below.
    w.U32(3);
    w.End();

    // Video track.
    w.Begin("trak");
    WriteTrackHeader(w, m, 1, videoShown, false);
    WriteEditList(w, videoShown, FirstPresentationTime(m.videoFrames));
    w.Begin("mdia");
    WriteMediaHeader(w, m, 1000, videoDuration);
    WriteHandler(w, "vide", "videoTrack");
    w.Begin("minf");
    w.BeginFull("vmhd", 0, 1);
    w.Zeros(8);
    w.End();
    WriteDataInformation(w);
    w.Begin("stbl");
    w.BeginFull("stsd", 0, 0);
    w.U32(1);
    WriteAVCSampleEntry(w, m);
    w.End();
    WriteRuns(w, "stts", 0, decodeTimes);
    w.BeginFull("stss", 0, 0);
    w.U32(uint32_t(m.IFrameIDs.size()));
    for (uint32_t id : m.IFrameIDs)
        w.U32(id);
    w.End();
    WriteRuns(w, "ctts", negativeOffsets ? 1 : 0, compositionOffsets);
    WriteSampleToChunk(w, videoChunks);
    w.BeginFull("stsz", 0, 0);
    // 0 says that sizes differ, so a table of one size per sample follows.
    w.U32(0);
    w.U32(uint32_t(m.videoFrames.size()));
    for (const MP4VideoFrameInfo& frame : m.videoFrames)
        w.U32(frame.size);
    w.End();
    WriteChunkOffsets(w, videoChunks);
    w.End(); // stbl
    w.End(); // minf
    w.End(); // mdia
    w.End(); // trak

    // Audio track.
    w.Begin("trak");
    WriteTrackHeader(w, m, 2, audioDurationMs, true);
    WriteEditList(w, audioDurationMs, 0);
    w.Begin("mdia");
    WriteMediaHeader(w, m, 44100, uint32_t(audioSamples));
    WriteHandler(w, "soun", "audioTrack");
    w.Begin("minf");
    w.BeginFull("smhd", 0, 0);
    w.U32(0);
    w.End();
    WriteDataInformation(w);
    w.Begin("stbl");
    w.BeginFull("stsd", 0, 0);
    w.U32(1);
    WriteAudioSampleEntry(w, m);
    w.End();
    List<OffsetVal> audioTimes;
    // Audio frames all last audioFrameSize samples, so one run covers them; with none, an empty
    // table is written.
    if (!m.audioFrames.empty())
        audioTimes.push_back({uint32_t(m.audioFrames.size()), m.audioFrameSize});
    WriteRuns(w, "stts", 0, audioTimes);
    WriteSampleToChunk(w, audioChunks);
    w.BeginFull("stsz", 0, 0);
    w.U32(0);
    w.U32(uint32_t(m.audioFrames.size()));
    for (const MP4AudioFrameInfo& frame : m.audioFrames)
        w.U32(frame.size);
    w.End();
    WriteChunkOffsets(w, audioChunks);
    w.End(); // stbl
    w.End(); // minf
    w.End(); // mdia
    w.End(); // trak

    w.Begin("udta");
    w.BeginFull("meta", 0, 0);
    w.BeginFull("hdlr", 0, 0);
    w.U32(0);
    w.FourCC("mdir");
    w.FourCC("appl");
    w.Zeros(8);
    w.U8(0); // empty name
    w.End();
    w.Begin("ilst");
    // Four bytes, the first being 0xA9: the tag for the encoding tool.
    w.Begin("\xA9too");
    w.Begin("data");
    w.U32(1); // UTF-8 text
    w.U32(0); // locale
    w.Bytes(reinterpret_cast<const uint8_t*>(m.toolName.data()), m.toolName.size());
    w.End();
    w.End();
    w.End(); // ilst
    w.End(); // meta
    w.End(); // udta

    w.End(); // moov
    return out;
}

uint32_t MP4Now() {
    using namespace std::chrono;
    // 1904-01-01 to 1970-01-01: 66 years, 17 of them leap years.
    constexpr int64_t kEpochOffset = (66 * 365 + 17) * 86400LL;
    int64_t unix = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
    // MP4 counts seconds from 1904; the offset is 24107 days, or 2082844800 seconds.
    return uint32_t(unix + kEpochOffset);
}
