// The MP4 sample index: what the writer records per sample while the media data are
// written, the run-length tables derived from it, and the moov box built from them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/list.h"

struct MP4VideoFrameInfo {
    uint64_t fileOffset = 0;
    uint32_t size = 0;
    uint32_t timestamp = 0;        // decode time, ms
    int32_t compositionOffset = 0; // presentation minus decode time, ms
};

struct MP4AudioFrameInfo {
    uint64_t fileOffset = 0;
    uint32_t size = 0;
};

struct SampleToChunk {
    uint32_t firstChunkID = 0;
    uint32_t samplesPerChunk = 0;
    uint32_t sampleDescriptionID = 1;
};

struct OffsetVal {
    uint32_t count = 0;
    uint32_t val = 0;
};

// Runs of decode-time deltas; the last sample lasts lastDelta.
List<OffsetVal> BuildDecodeTimes(std::span<const MP4VideoFrameInfo> frames, uint32_t lastDelta);
// Runs of composition offsets (negative offsets are stored as their two's complement, as
// version 1 of the box reads them).
List<OffsetVal> BuildCompositionOffsets(std::span<const MP4VideoFrameInfo> frames);

// Media time of the first picture shown (with B-frames the first decoded frame is shown
// only after its composition offset); the edit list starts the track there, so a player
// shows the key frame at time zero instead of searching for a frame before it.
uint32_t FirstPresentationTime(std::span<const MP4VideoFrameInfo> frames);
// How long the pictures are shown: from the first picture shown to the end of the last one
// shown (which lasts lastDelta). This, not the decode span, is the edit's length: a picture
// the loaded machine made late gives its neighbours longer composition offsets, and an edit
// as long as the decode span would then end before the last picture and hide it.
uint32_t PresentationDuration(std::span<const MP4VideoFrameInfo> frames, uint32_t lastDelta);

struct ChunkTable {
    List<uint64_t> offsets;   // one per chunk
    List<SampleToChunk> runs; // a new run where the samples per chunk change
    bool NeedsCo64() const { return !offsets.empty() && offsets.back() > 0xFFFFFFFFull; }
};
// Samples that follow each other in the file form one chunk.
ChunkTable BuildChunks(std::span<const MP4VideoFrameInfo> frames);
ChunkTable BuildChunks(std::span<const MP4AudioFrameInfo> frames);

// SPS and PPS from an FLV AVC sequence header (0x17 0x00 ... then the decoder
// configuration record); false when the record is cut short.
struct AVCParameterSets {
    std::vector<uint8_t> sps;
    std::vector<uint8_t> pps;
};
bool ParseAVCSequenceHeader(const uint8_t* data, size_t size, AVCParameterSets& sets);

struct MP4Movie {
    std::span<const MP4VideoFrameInfo> videoFrames;
    std::span<const MP4AudioFrameInfo> audioFrames;
    std::span<const uint32_t> IFrameIDs; // 1-based sample numbers
    AVCParameterSets parameterSets;
    std::vector<uint8_t> audioSpecificConfig; // AAC only
    bool bMP3 = false;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t frameTime = 33;        // ms, the last video sample's duration
    uint32_t audioFrameSize = 1024; // samples per audio frame at 44100 Hz
    uint32_t audioBitRate = 0;      // kbit/s
    uint32_t creationTime = 0;      // seconds since 1904-01-01
    std::string toolName;
};
std::vector<uint8_t> BuildMoov(const MP4Movie& movie);

// Now, in seconds since 1904-01-01 (the MP4 epoch).
uint32_t MP4Now();
