/*
 * Decodes encoder output with libavcodec into plain luma planes or float samples, makes synthetic
 * pictures and tones to encode, and measures the results. Both decode functions open a decoder,
 * alternate sending one packet with draining what it yields, then send an empty packet to get out
 * what is still held back. Failures come back as an empty result plus the `error` text. The
 * pattern depends on frame number and size alone, so an expected picture can be rebuilt for
 * comparison instead of stored.
 */
#include "media_check.h"

#include <algorithm>
#include <cmath>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
}

namespace {

// The libav free functions take the address of a pointer and null it; here that is the by-value
// parameter, not the unique_ptr's own pointer.
struct ContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using Context = std::unique_ptr<AVCodecContext, ContextDeleter>;
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;

Context OpenDecoder(const char* name, std::span<const uint8_t> extradata, std::string& error) {
    const AVCodec* codec = avcodec_find_decoder_by_name(name);
    if (!codec) {
        error = std::string("no decoder ") + name;
        return nullptr;
    }
    Context context(avcodec_alloc_context3(codec));
    if (!extradata.empty()) {
        // The context frees extradata with libav's allocator, so it must come from av_mallocz.
        // Bitstream readers may read past the end, hence the zeroed padding. It has to be in place
        // before avcodec_open2.
        context->extradata =
            static_cast<uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        std::copy(extradata.begin(), extradata.end(), context->extradata);
        context->extradata_size = static_cast<int>(extradata.size());
    }
    context->thread_count = 1;
    if (avcodec_open2(context.get(), codec, nullptr) < 0) {
        error = std::string("could not open decoder ") + name;
        return nullptr;
    }
    return context;
}

// Empty `bytes` becomes a null packet, which starts the flush and ignores the times. The decoder
// takes no packet after that, so an empty entry among a caller's frames would end the stream
// early.
bool Send(AVCodecContext* context, std::span<const uint8_t> bytes, int64_t pts, int64_t dts,
          std::string& error) {
    Packet packet(av_packet_alloc());
    if (!bytes.empty()) {
        if (av_new_packet(packet.get(), static_cast<int>(bytes.size())) < 0) {
            error = "out of memory";
            return false;
        }
        std::copy(bytes.begin(), bytes.end(), packet->data);
        packet->pts = pts;
        packet->dts = dts;
    }
    // Callers drain after each send, so the decoder is not refusing merely because its output is
    // waiting to be fetched.
    int result = avcodec_send_packet(context, bytes.empty() ? nullptr : packet.get());
    if (result < 0) {
        error = "decoder refused a packet (" + std::to_string(result) + ")";
        return false;
    }
    return true;
}

} // namespace

std::vector<DecodedPicture> DecodeH264(std::span<const uint8_t> avcRecord,
                                       const std::vector<AccessUnit>& units, std::string& error) {
    std::vector<DecodedPicture> pictures;
    Context context = OpenDecoder("h264", avcRecord, error);
    if (!context)
        return {};
    context->err_recognition = AV_EF_EXPLODE;
    Frame frame(av_frame_alloc());
    // One packet may yield no picture or several, because pictures are held back for B-frame
    // reordering; they arrive in display order.
    auto drain = [&] {
        while (avcodec_receive_frame(context.get(), frame.get()) == 0) {
            DecodedPicture picture;
            picture.pts = frame->pts;
            picture.width = frame->width;
            picture.height = frame->height;
            picture.luma.resize(static_cast<size_t>(frame->width) * frame->height);
            // linesize may be wider than the picture, so rows are copied one at a time to drop the
            // padding.
            for (int row = 0; row < frame->height; ++row)
                std::copy_n(frame->data[0] + static_cast<ptrdiff_t>(row) * frame->linesize[0],
                            frame->width, picture.luma.begin() + row * frame->width);
            pictures.push_back(std::move(picture));
            av_frame_unref(frame.get());
        }
    };
    for (const AccessUnit& unit : units) {
        if (!Send(context.get(), unit.nals, unit.pts, unit.dts, error))
            return {};
        drain();
    }
    if (!Send(context.get(), {}, 0, 0, error))
        return {};
    drain();
    return pictures;
}

std::vector<float> DecodeAudio(const char* decoderName, std::span<const uint8_t> extradata,
                               const std::vector<std::vector<uint8_t>>& frames,
                               std::string& error) {
    std::vector<float> left;
    Context context = OpenDecoder(decoderName, extradata, error);
    if (!context)
        return {};
    Frame frame(av_frame_alloc());
    auto drain = [&] {
        while (avcodec_receive_frame(context.get(), frame.get()) == 0) {
            const auto* samples = reinterpret_cast<const float*>(frame->data[0]);
            bool planar = frame->format == AV_SAMPLE_FMT_FLTP;
            // Planar data[0] holds the left channel alone; in interleaved stereo, left sample i
            // sits at 2 * i. The cast above requires a decoder with float output.
            int step = planar ? 1 : frame->ch_layout.nb_channels;
            for (int i = 0; i < frame->nb_samples; ++i)
                left.push_back(samples[i * step]);
            av_frame_unref(frame.get());
        }
    };
    for (const auto& bytes : frames) {
        if (!Send(context.get(), bytes, AV_NOPTS_VALUE, AV_NOPTS_VALUE, error))
            return {};
        drain();
    }
    if (!Send(context.get(), {}, 0, 0, error))
        return {};
    drain();
    return left;
}

void FillPatternI420(int frame, int width, int height, uint8_t* y, int strideY, uint8_t* u,
                     int strideU, uint8_t* v, int strideV) {
    // The wrap keeps the square inside the picture: at width 320 it is 64 wide and starts at 0 to
    // 255, so frame 40 gives 280 % 256 = 24. The max avoids a modulo by zero.
    int squareX = (frame * 7) % std::max(1, width - width / 5);
    int squareY = (frame * 3) % std::max(1, height - height / 5);
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col) {
            bool inSquare = col >= squareX && col < squareX + width / 5 && row >= squareY &&
                            row < squareY + height / 5;
            y[row * strideY + col] =
                inSquare ? 235 : static_cast<uint8_t>(16 + ((col + row + frame * 2) % 200));
        }
    for (int row = 0; row < height / 2; ++row)
        for (int col = 0; col < width / 2; ++col) {
            u[row * strideU + col] = static_cast<uint8_t>(128 + (col - width / 4) / 4);
            v[row * strideV + col] = static_cast<uint8_t>(128 + (row - height / 4) / 4);
        }
}

std::vector<uint8_t> PatternLuma(int frame, int width, int height) {
    std::vector<uint8_t> y(static_cast<size_t>(width) * height);
    std::vector<uint8_t> u(static_cast<size_t>(width / 2) * (height / 2));
    std::vector<uint8_t> v(u.size());
    FillPatternI420(frame, width, height, y.data(), width, u.data(), width / 2, v.data(),
                    width / 2);
    return y;
}

// A size mismatch or empty input scores 0, which fails a minimum-quality check. Identical input
// scores 99, as the formula would divide by zero. An error of 1 in every sample gives an mse of 1,
// about 48.1 dB.
double PsnrLuma(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    if (a.size() != b.size() || a.empty())
        return 0.0;
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
    }
    double mse = sum / static_cast<double>(a.size());
    return mse == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Phase follows the absolute frame number, so consecutive blocks join without a jump. At 441 Hz,
// 25 frames after the onset is a quarter period and gives the full amplitude.
std::vector<float> ToneBlock(uint64_t firstFrame, uint32_t frames, double hz, double amplitude,
                             uint64_t onsetFrame) {
    std::vector<float> block(2 * static_cast<size_t>(frames));
    for (uint32_t i = 0; i < frames; ++i) {
        uint64_t n = firstFrame + i;
        float s = n < onsetFrame
                      ? 0.0f
                      : static_cast<float>(amplitude *
                                           std::sin(2.0 * M_PI * hz *
                                                    static_cast<double>(n - onsetFrame) / 44100.0));
        block[2 * i] = s;
        block[2 * i + 1] = s;
    }
    return block;
}

double ZeroCrossingFrequency(std::span<const float> signal, double sampleRate) {
    // Crossings between the first and the last one, so partial periods at the ends do not
    // bias the estimate.
    int64_t first = -1, last = -1, count = 0;
    for (size_t i = 1; i < signal.size(); ++i)
        if ((signal[i - 1] < 0.0f) != (signal[i] < 0.0f)) {
            if (first < 0)
                first = static_cast<int64_t>(i);
            last = static_cast<int64_t>(i);
            ++count;
        }
    if (count < 2)
        return 0.0;
    // Crossings lie half a period apart: 5 crossings spanning 200 samples at 44100 Hz are 2
    // periods, giving 441 Hz.
    return (static_cast<double>(count - 1) / 2.0) * sampleRate / static_cast<double>(last - first);
}
