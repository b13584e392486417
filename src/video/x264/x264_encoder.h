// The H.264 video encoder over libx264, and the encoder that produces nothing.
//
// Every packet Encode hands out is the body of an FLV video tag (see video/encoder.h): one
// packet per slice or SEI unit (0x17/0x27, 0x01, composition time, 4-byte length, unit) and
// one sequence-header packet (0x17, 0x00, composition time, AVC decoder configuration
// record) for every SPS that libx264 repeats ahead of a key frame. Packet types are the
// units' i_ref_idc.
//
// Settings read from the current profile's "Video Encoding" section at construction:
// "UseCBR", "UseCustomSettings" and "CustomSettings" (blank-separated name=value pairs for
// x264_param_parse; "fps" is ignored, the session's frame rate holds).
//
// Threads: one thread constructs and destroys the encoder while no frame is being encoded;
// Encode and SetBitRate come from the video thread. The header is built at construction and
// never changes, so GetHeaders may be called from any thread. No locks are taken.
#pragma once

#include <cstdint>
#include <memory>

#include <x264.h>

#include "base/list.h"
#include "base/strings.h"
#include "video/encoder.h"

// The number of x264 threads for an output of this size and rate on `cores` processors:
// enough for three times real time, at least two, at most eight and never more than the
// cores. libx264's own choice (1.5 per core) costs more CPU per frame and adds a frame of
// latency per thread. A "threads=N" custom setting overrides it.
int ChooseX264Threads(int width, int height, int fps, int cores);

class X264Encoder final : public VideoEncoder {
public:
    // Fatal "Could not initialize x264" when libx264 refuses the parameters.
    X264Encoder(int fps, int width, int height, int quality, const char* preset, bool use444,
                int maxBitrate, int bufferSize);
    X264Encoder(const X264Encoder&) = delete;
    X264Encoder& operator=(const X264Encoder&) = delete;

    // picIn: an x264_picture_t* (i_pts in ms) or null to drain delayed frames.
    bool Encode(void* picIn, List<DataPacket>& packets, List<PacketType>& packetTypes,
                uint32_t outputTimestamp, int32_t& ctsOffset) override;
    ~X264Encoder() override;
    int GetBitRate() const override;
    bool CanChangeBitRate() const override { return true; }
    bool SetBitRate(uint32_t maxBitrate, uint32_t bufferSize) override;
    // Points at the sequence header built at construction; valid for the encoder's life.
    void GetHeaders(DataPacket& packet) override;
    String GetInfoString() const override;

    // What the encoder was set up with (the parameters as last given to libx264).
    const x264_param_t& GetParams() const { return paramData; }
    // Milliseconds by which the first decode time lay below zero.
    int32_t GetDelayOffset() const { return delayOffset; }
    // The threads libx264 actually runs.
    int GetThreads() const { return threads; }
    int GetDecodeDelayFrames() const override { return decodeDelayFrames; }
    int DelayedFrames() const override;

private:
    struct X264Closer {
        void operator()(x264_t* handle) const { x264_encoder_close(handle); }
    };

    void ApplyCustomSettings();
    // Appends the sequence-header packet for the SPS at nals[index] and the PPS after it.
    bool AppendSequenceHeader(List<uint8_t>& out, const x264_nal_t* nals, int nalNum, int index,
                              uint32_t compositionTime);

    x264_param_t paramData{};
    std::unique_ptr<x264_t, X264Closer> x264;
    x264_picture_t picOut{};
    int width = 0, height = 0;
    String curPreset;
    bool bFirstFrameProcessed = false;
    bool bUseCBR = false;
    List<VideoPacket> CurrentPackets;
    List<uint8_t> HeaderPacket;
    int32_t delayOffset = 0;
    int threads = 0;
    int decodeDelayFrames = 0;
};

// Produces nothing: Encode succeeds without output; no bit rate, no headers, no info.
class NullVideoEncoder final : public VideoEncoder {
public:
    bool Encode(void*, List<DataPacket>& packets, List<PacketType>& packetTypes, uint32_t,
                int32_t&) override {
        packets.clear();
        packetTypes.clear();
        return true;
    }
    int GetBitRate() const override { return 0; }
    bool CanChangeBitRate() const override { return false; }
    bool SetBitRate(uint32_t, uint32_t) override { return false; }
    void GetHeaders(DataPacket&) override {}
    String GetInfoString() const override { return String(); }
};

// fps, sizes in pixels, quality 0..10 (CRF 30..20), x264 preset name in the program's 8-bit
// charset, 4:4:4 instead of 4:2:0, maximum bit rate in kbit/s and VBV buffer in kbit.
std::unique_ptr<VideoEncoder> CreateX264Encoder(int fps, int width, int height, int quality,
                                                const char* preset, bool use444, int maxBitrate,
                                                int bufferSize);
