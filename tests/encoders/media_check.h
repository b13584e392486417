// Independent checks of encoded media for the encoder tests: libavcodec's decoders fed
// with what the encoders hand out, synthetic input, and signal measures.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// One decoded picture: its luma plane (tightly packed) and presentation time.
struct DecodedPicture {
    int64_t pts = 0;
    int width = 0, height = 0;
    std::vector<uint8_t> luma;
};

// An access unit as an FLV/RTMP peer sees it: the length-prefixed NAL units of one Encode
// call (FLV tag bodies with their 5 leading bytes removed), decode and presentation time.
struct AccessUnit {
    std::vector<uint8_t> nals;
    int64_t dts = 0;
    int64_t pts = 0;
};

// Decodes H.264 given the AVC decoder configuration record (FLV sequence header minus its 5
// leading bytes) and the access units in decode order. Empty with `error` set on failure.
std::vector<DecodedPicture> DecodeH264(std::span<const uint8_t> avcRecord,
                                       const std::vector<AccessUnit>& units, std::string& error);

// Decodes an audio stream ("aac" or "mp3") frame by frame; extradata may be empty.
// Returns the left channel as float; `error` set on failure.
std::vector<float> DecodeAudio(const char* decoderName, std::span<const uint8_t> extradata,
                               const std::vector<std::vector<uint8_t>>& frames, std::string& error);

// The moving test pattern: a diagonal gradient and a bright square that travel with the
// frame number. Planes are written with the given strides.
void FillPatternI420(int frame, int width, int height, uint8_t* y, int strideY, uint8_t* u,
                     int strideU, uint8_t* v, int strideV);
std::vector<uint8_t> PatternLuma(int frame, int width, int height);

double PsnrLuma(std::span<const uint8_t> a, std::span<const uint8_t> b);

// Interleaved stereo: `frames` sample frames of silence (before `onsetFrame`) then a sine of
// `hz` at `amplitude`, starting from absolute sample frame `firstFrame`.
std::vector<float> ToneBlock(uint64_t firstFrame, uint32_t frames, double hz, double amplitude,
                             uint64_t onsetFrame = 0);

// Frequency of a sine from its zero crossings over the whole signal.
double ZeroCrossingFrequency(std::span<const float> signal, double sampleRate);
