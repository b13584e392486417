// The encoder interfaces and the packets that flow from the encoders to the outputs.
//
// Every packet is the body of an FLV tag: video packets start with the frame-type/codec
// byte, the AVC packet type and a 24-bit composition time, then one length-prefixed NAL
// unit; audio packets start with one or two header bytes, then the raw encoded frame.
// The outputs add only the tag header (FLV, RTMP) or strip those bytes again (MP4).
//
// Buffers handed out in a DataPacket belong to the encoder and stay valid until its next
// Encode call (video: until the next Encode; headers: for the encoder's lifetime).
// An encoder is used from one thread at a time (the video or the audio thread).
#pragma once

#include <cstdint>
#include <string>

#include "base/list.h"

// Not owning: points into a buffer of the encoder.
struct DataPacket {
    uint8_t* data = nullptr;
    uint32_t size = 0;
};

// The signed 24-bit composition time of a video packet (bytes 2 to 4; the packet holds at
// least 5 bytes): how long after its decode time the picture is shown.
inline int32_t VideoCompositionTime(const uint8_t* packet) {
    int32_t time = int32_t(uint32_t(packet[2]) << 16 | uint32_t(packet[3]) << 8 | packet[4]);
    return (time & 0x800000) ? time - 0x1000000 : time;
}

// One encoded unit, owned.
struct VideoPacket {
    List<uint8_t> Packet;
};

// Travels with every packet to the outputs and steers their frame dropping. For video it
// is the NAL unit's i_ref_idc.
enum PacketType : int {
    PacketType_VideoDisposable = 0,
    PacketType_VideoLow = 1,
    PacketType_VideoHigh = 2,
    PacketType_VideoHighest = 3,
    PacketType_Audio = 4,
};

class VideoEncoder {
public:
    // picIn is the encoder's input picture (for x264: an x264_picture_t* whose i_pts is in
    // milliseconds; null drains the encoder). Fills `packets` and `packetTypes` (one entry
    // each per output packet, same order) for this call. outputTimestamp is the millisecond
    // decode time the caller stamps on this call's packets; ctsOffset is the caller's
    // session-long offset, grown here so that no composition time is ever negative.
    // False only when the codec fails; `packets` is then empty.
    virtual bool Encode(void* picIn, List<DataPacket>& packets, List<PacketType>& packetTypes,
                        uint32_t outputTimestamp, int32_t& ctsOffset) = 0;
    virtual ~VideoEncoder() = default;
    virtual int GetBitRate() const = 0; // kbit/s
    virtual bool CanChangeBitRate() const = 0;
    virtual bool SetBitRate(uint32_t maxBitrate, uint32_t bufferSize) = 0;
    virtual void GetHeaders(DataPacket& packet) = 0;
    virtual std::string GetInfoString() const = 0;
    // How many pictures the decode times run behind the presentation times (B-frame
    // reordering): output n's decode time is input n - this many's presentation time plus
    // the first pictures' delay. Stamping packets that way keeps composition times exact.
    virtual int GetDecodeDelayFrames() const { return 0; }
    // Pictures taken in but not yet handed out (draining goes on while there are any);
    // -1 when the encoder cannot tell.
    virtual int DelayedFrames() const { return -1; }
};

class AudioEncoder {
public:
    // input: interleaved float stereo in -1..1, numInputFrames sample frames. True when
    // `packet` was filled; `timestamp` (ms) is then the packet's time.
    virtual bool Encode(float* input, uint32_t numInputFrames, DataPacket& packet,
                        uint32_t& timestamp) = 0;
    virtual void GetHeaders(DataPacket& packet) = 0;
    // At the end of the stream: hands out, one per call like Encode, what the codec still
    // holds (the input short of a whole frame padded with silence); false once nothing is
    // left. Encode must not be called afterwards.
    virtual bool Flush(DataPacket& /*packet*/, uint32_t& /*timestamp*/) { return false; }
    virtual ~AudioEncoder() = default;
    virtual uint32_t GetFrameSize() const = 0; // sample frames per encoded frame
    virtual int GetBitRate() const = 0;        // kbit/s
    virtual const char* GetCodec() const = 0;  // "AAC" or "MP3"
    virtual std::string GetInfoString() const = 0;
};
