// AAC-LC through libavcodec's native encoder.
//
// The codec starts with 1024 samples of priming (its initial padding) and hands each frame
// out one call late: the first packet it returns encodes only that padding and is never
// sent, every later one encodes the oldest frame whose time is queued. A frame the codec
// refuses costs the output that was due, so its time is dropped with it; libavcodec's own
// packet times cannot be used for this, since they slip by a frame after every refusal.
#include "audio/encoders/audio_encoders.h"

#include <algorithm>
#include <cerrno>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
}

#include "base/log.h"

namespace {

constexpr int kSampleRate = 44100;
const char* const kDashes = "------------------------------------------";

// libavcodec's extradata ends with an explicit "no SBR" sync extension (0x2B7, then the
// SBR object type) after the two-byte AAC-LC config; FLV peers expect the config alone.
size_t AudioSpecificConfigSize(const uint8_t* data, size_t size) {
    if (size >= 5 && ((data[2] << 3) | (data[3] >> 5)) == 0x2B7)
        return 2;
    return size;
}

} // namespace

void AACEncoder::ContextDeleter::operator()(AVCodecContext* c) const {
    avcodec_free_context(&c);
}
void AACEncoder::FrameDeleter::operator()(AVFrame* f) const {
    av_frame_free(&f);
}
void AACEncoder::PacketDeleter::operator()(AVPacket* p) const {
    av_packet_free(&p);
}

AACEncoder::AACEncoder(uint32_t bitRate) : bitRate(bitRate) {
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    if (codec)
        context.reset(avcodec_alloc_context3(codec));
    frame.reset(av_frame_alloc());
    encoded.reset(av_packet_alloc());
    if (!codec || !context || !frame || !encoded)
        CrashError("aac configuration failed");

    // The bit rate covers both channels.
    context->bit_rate = static_cast<int64_t>(bitRate) * 1000;
    context->sample_rate = kSampleRate;
    context->sample_fmt = AV_SAMPLE_FMT_FLTP;
    context->profile = FF_PROFILE_AAC_LOW;
    context->time_base = AVRational{1, kSampleRate};
    av_channel_layout_default(&context->ch_layout, 2);
    // Raw frames with the config kept apart (no ADTS headers).
    context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(context.get(), codec, nullptr) < 0 || context->frame_size <= 0 ||
        !context->extradata)
        CrashError("aac configuration failed");

    numReadSamples = static_cast<uint32_t>(context->frame_size) * 2;
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->nb_samples = context->frame_size;
    frame->sample_rate = kSampleRate;
    if (av_channel_layout_copy(&frame->ch_layout, &context->ch_layout) < 0 ||
        av_frame_get_buffer(frame.get(), 0) < 0)
        CrashError("aac configuration failed");

    aacBuffer = {0xAF, 0x01};
    header = {0xAF, 0x00};
    size_t configSize =
        AudioSpecificConfigSize(context->extradata, static_cast<size_t>(context->extradata_size));
    header.insert(header.end(), context->extradata, context->extradata + configSize);

    Log("%s", kDashes);
    Log("%s", GetInfoString().c_str());
}

AACEncoder::~AACEncoder() = default;

void AACEncoder::EncodeFrame(const float* samples) {
    // The codec may still hold a reference to the last frame's buffers.
    if (av_frame_make_writable(frame.get()) < 0) {
        AppWarning("aac encode error");
        return;
    }
    auto* left = reinterpret_cast<float*>(frame->data[0]);
    auto* right = reinterpret_cast<float*>(frame->data[1]);
    for (int i = 0; i < frame->nb_samples; ++i) {
        left[i] = samples[2 * i];
        right[i] = samples[2 * i + 1];
    }
    frame->pts = nextPts;
    nextPts += frame->nb_samples;
    timestamps.push_back(curEncodeTimestamp);

    if (avcodec_send_frame(context.get(), frame.get()) < 0)
        LoseOutput();
    ReceivePackets();
}

void AACEncoder::LoseOutput() {
    AppWarning("aac encode error");
    if (bFirstPacket)
        bFirstPacket = false;
    else if (!timestamps.empty())
        timestamps.pop_front();
}

void AACEncoder::ReceivePackets() {
    for (;;) {
        int result = avcodec_receive_packet(context.get(), encoded.get());
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return;
        if (result < 0) {
            LoseOutput();
            return;
        }
        if (bFirstPacket) {
            bFirstPacket = false;
        } else if (!timestamps.empty()) {
            ready.push_back(
                {timestamps.front(), List<uint8_t>(encoded->data, encoded->data + encoded->size)});
            timestamps.pop_front();
        }
        av_packet_unref(encoded.get());
    }
}

bool AACEncoder::Encode(float* input, uint32_t numInputFrames, DataPacket& packet,
                        uint32_t& timestamp) {
    if (bFirstFrame) {
        curEncodeTimestamp = timestamp;
        bFirstFrame = false;
    }
    const uint32_t base = timestamp;
    const size_t before = inputBuffer.size();

    inputBuffer.insert(inputBuffer.end(), input, input + 2 * static_cast<size_t>(numInputFrames));
    size_t consumed = 0;
    while (inputBuffer.size() - consumed >= numReadSamples) {
        EncodeFrame(inputBuffer.data() + consumed);
        consumed += numReadSamples;
        // The next frame starts this many sample frames into the current block.
        curEncodeTimestamp = base + static_cast<uint32_t>((consumed - before) / 2) * 10 / 441;
    }
    inputBuffer.erase(inputBuffer.begin(), inputBuffer.begin() + static_cast<ptrdiff_t>(consumed));

    return HandOut(packet, timestamp);
}

bool AACEncoder::HandOut(DataPacket& packet, uint32_t& timestamp) {
    if (ready.empty())
        return false;
    ReadyFrame next = std::move(ready.front());
    ready.pop_front();
    timestamp = next.timestamp;

    aacBuffer.resize(2);
    aacBuffer.insert(aacBuffer.end(), next.bytes.begin(), next.bytes.end());
    packet.data = aacBuffer.data();
    packet.size = static_cast<uint32_t>(aacBuffer.size());
    return true;
}

bool AACEncoder::Flush(DataPacket& packet, uint32_t& timestamp) {
    if (!bFlushed) {
        bFlushed = true;
        if (!inputBuffer.empty()) {
            inputBuffer.resize(numReadSamples, 0.0f);
            EncodeFrame(inputBuffer.data());
            inputBuffer.clear();
        }
        // The codec's look-ahead keeps the last frames until it is told the stream ends.
        if (avcodec_send_frame(context.get(), nullptr) >= 0)
            ReceivePackets();
    }
    return HandOut(packet, timestamp);
}

void AACEncoder::GetHeaders(DataPacket& packet) {
    packet.data = header.data();
    packet.size = static_cast<uint32_t>(header.size());
}

String AACEncoder::GetInfoString() const {
    return FormattedString("Audio Encoding: AAC\r\n    bitrate: %u", bitRate);
}

std::unique_ptr<AudioEncoder> CreateAACEncoder(uint32_t bitRate) {
    return std::make_unique<AACEncoder>(bitRate);
}

std::unique_ptr<AudioEncoder> CreateNullAudioEncoder() {
    return std::make_unique<NullAudioEncoder>();
}
