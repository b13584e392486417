// The audio encoders: AAC (libavcodec's native encoder), MP3 (libmp3lame) and one that
// produces nothing.
//
// Input is the mixed 44100 Hz stereo signal as interleaved float in -1..1, in blocks of any
// length (the audio loop sends 10 ms, 441 frames). Each Encode call hands out at most one
// packet, so blocks longer than one codec frame make packets wait for later calls. Every packet is
// the body of an FLV audio tag: AAC 0xAF 0x01 + raw frame (header 0xAF 0x00 + AudioSpecificConfig),
// MP3 0x2F + the encoded bytes (header: the first encoded output). A packet leaves the encoder with
// the millisecond time of the input block in which its first sample arrived, although both codecs
// hand frames out later than they are fed.
//
// Threads: used by the audio thread only. GetHeaders may also be called from other threads
// once the header exists (AAC: from construction on; MP3: after the first packet).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "base/list.h"
#include "base/strings.h"
#include "video/encoder.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct lame_global_struct;

class AACEncoder final : public AudioEncoder {
public:
    // bitRate in kbit/s for both channels. Fatal "aac configuration failed" when the codec
    // cannot be opened with these settings.
    explicit AACEncoder(uint32_t bitRate);
    AACEncoder(const AACEncoder&) = delete;
    AACEncoder& operator=(const AACEncoder&) = delete;

    bool Encode(float* input, uint32_t numInputFrames, DataPacket& packet,
                uint32_t& timestamp) override;
    void GetHeaders(DataPacket& packet) override;
    bool Flush(DataPacket& packet, uint32_t& timestamp) override;
    ~AACEncoder() override;
    uint32_t GetFrameSize() const override { return numReadSamples / 2; }
    int GetBitRate() const override { return static_cast<int>(bitRate); }
    const char* GetCodec() const override { return "AAC"; }
    String GetInfoString() const override;

private:
    struct ContextDeleter {
        void operator()(AVCodecContext* context) const;
    };
    struct FrameDeleter {
        void operator()(AVFrame* frame) const;
    };
    struct PacketDeleter {
        void operator()(AVPacket* packet) const;
    };
    // An encoded frame that has not been handed out yet, with its input's time.
    struct ReadyFrame {
        uint32_t timestamp;
        List<uint8_t> bytes;
    };

    void EncodeFrame(const float* samples);
    void ReceivePackets();
    bool HandOut(DataPacket& packet, uint32_t& timestamp);
    // The codec refused a frame: the output that was due will not come.
    void LoseOutput();

    uint32_t bitRate;
    std::unique_ptr<AVCodecContext, ContextDeleter> context;
    std::unique_ptr<AVFrame, FrameDeleter> frame;
    std::unique_ptr<AVPacket, PacketDeleter> encoded;
    uint32_t numReadSamples = 0; // floats per codec frame, both channels
    List<float> inputBuffer;
    List<uint8_t> aacBuffer;
    List<uint8_t> header;
    bool bFirstPacket = true;        // the next output is the codec's priming
    std::deque<uint32_t> timestamps; // times of frames given to the codec and not yet out
    std::deque<ReadyFrame> ready;
    int64_t nextPts = 0;
    uint32_t curEncodeTimestamp = 0;
    bool bFirstFrame = true;
    bool bFlushed = false;
};

class MP3Encoder final : public AudioEncoder {
public:
    // bitRate in kbit/s (constant bit rate). Fatal "Unable to open mp3 encoder" when LAME
    // cannot be set up.
    explicit MP3Encoder(uint32_t bitRate);
    MP3Encoder(const MP3Encoder&) = delete;
    MP3Encoder& operator=(const MP3Encoder&) = delete;

    bool Encode(float* input, uint32_t numInputFrames, DataPacket& packet,
                uint32_t& timestamp) override;
    // Empty until the first encoded output, which becomes the header.
    void GetHeaders(DataPacket& packet) override;
    bool Flush(DataPacket& packet, uint32_t& timestamp) override;
    ~MP3Encoder() override;
    uint32_t GetFrameSize() const override { return frameSize; }
    int GetBitRate() const override { return static_cast<int>(bitRate); }
    const char* GetCodec() const override { return "MP3"; }
    String GetInfoString() const override;

private:
    struct LameCloser {
        void operator()(lame_global_struct* handle) const;
    };

    std::unique_ptr<lame_global_struct, LameCloser> lame;
    List<uint8_t> mp3Buffer;
    List<uint8_t> header;
    uint32_t outputSize = 0;
    bool bFirstPacket = true;
    uint32_t frameSize = 0;
    uint32_t bitRate;
    std::deque<uint32_t> timestamps;
    uint32_t curEncodeTimestamp = 0;
    uint32_t frameCounter = 0;
    bool bFirstFrame = true;
    // LAME's last output, split into its frames, waiting to be handed out.
    std::deque<List<uint8_t>> flushedFrames;
    List<uint8_t> flushOut;
    bool bFlushed = false;
};

// Accepts everything and produces nothing.
class NullAudioEncoder final : public AudioEncoder {
public:
    bool Encode(float*, uint32_t, DataPacket&, uint32_t&) override { return false; }
    void GetHeaders(DataPacket&) override {}
    uint32_t GetFrameSize() const override { return 1024; }
    int GetBitRate() const override { return 0; }
    const char* GetCodec() const override { return ""; }
    String GetInfoString() const override { return String(); }
};

std::unique_ptr<AudioEncoder> CreateAACEncoder(uint32_t bitRate);
std::unique_ptr<AudioEncoder> CreateMP3Encoder(uint32_t bitRate);
std::unique_ptr<AudioEncoder> CreateNullAudioEncoder();
