// MP3 through libmp3lame, constant bit rate, without the bit reservoir so that every frame
// decodes on its own.
//
// LAME's first output (the Info frame it writes ahead of the audio) becomes the stream
// header and takes no time. Each later output takes the time at which one MP3 frame's worth
// of input (frameSize sample frames) had started.
#include "audio/encoders/audio_encoders.h"

#include <lame/lame.h>

#include "base/log.h"

namespace {

const char* const kDashes = "------------------------------------------";

// The length of the MPEG-1 Layer III frame that starts at `frame`, or 0 when it does not
// start one (LAME's flush hands out several frames in one buffer).
size_t FrameLength(const uint8_t* frame, size_t available) {
    static const int kKbps[16] = {0,   32,  40,  48,  56,  64,  80,  96,
                                  112, 128, 160, 192, 224, 256, 320, 0};
    static const int kRates[4] = {44100, 48000, 32000, 0};
    if (available < 4 || frame[0] != 0xFF || (frame[1] & 0xFE) != 0xFA)
        return 0;
    const int kbps = kKbps[frame[2] >> 4], rate = kRates[(frame[2] >> 2) & 3];
    if (kbps == 0 || rate == 0)
        return 0;
    return size_t(144 * kbps * 1000 / rate + ((frame[2] >> 1) & 1));
}

} // namespace

void MP3Encoder::LameCloser::operator()(lame_global_struct* handle) const {
    lame_close(handle);
}

MP3Encoder::MP3Encoder(uint32_t bitRate) : bitRate(bitRate) {
    lame.reset(lame_init());
    if (!lame)
        CrashError("Unable to open mp3 encoder");

    lame_set_in_samplerate(lame.get(), 44100);
    lame_set_out_samplerate(lame.get(), 44100);
    lame_set_num_channels(lame.get(), 2);
    lame_set_mode(lame.get(), STEREO);
    lame_set_disable_reservoir(lame.get(), 1);
    lame_set_VBR(lame.get(), vbr_off);
    lame_set_brate(lame.get(), static_cast<int>(bitRate));
    // Encoding with parameters LAME refused would fail on every block.
    if (lame_init_params(lame.get()) < 0)
        CrashError("Unable to open mp3 encoder");

    frameSize = static_cast<uint32_t>(lame_get_framesize(lame.get()));
    outputSize = static_cast<uint32_t>(static_cast<double>(frameSize * 4) * 1.25 + 7200);
    mp3Buffer.assign(outputSize + 1, 0);
    mp3Buffer[0] = 0x2F;

    Log("%s", kDashes);
    Log("%s", GetInfoString().c_str());
}

MP3Encoder::~MP3Encoder() = default;

bool MP3Encoder::Encode(float* input, uint32_t numInputFrames, DataPacket& packet,
                        uint32_t& timestamp) {
    if (bFirstFrame) {
        curEncodeTimestamp = timestamp;
        bFirstFrame = false;
    }

    // Every MP3 frame completed by this block queues the time at which it started; the next
    // one starts (frameSize - prev) sample frames into the block, then frameSize further on.
    uint32_t prev = frameCounter;
    frameCounter += numInputFrames;
    uint32_t startInBlock = frameSize - prev;
    while (frameCounter > frameSize) {
        frameCounter -= frameSize;
        timestamps.push_back(curEncodeTimestamp);
        curEncodeTimestamp = timestamp + startInBlock * 10 / 441;
        startInBlock += frameSize;
    }

    int ret = lame_encode_buffer_interleaved_ieee_float(
        lame.get(), input, static_cast<int>(numInputFrames), mp3Buffer.data() + 1,
        static_cast<int>(outputSize));
    if (ret < 0) {
        AppWarning("MP3 encode failed");
        return false;
    }
    if (ret == 0)
        return false;

    if (bFirstPacket) {
        header.assign(mp3Buffer.begin(), mp3Buffer.begin() + 1 + ret);
        bFirstPacket = false;
        return false;
    }

    packet.data = mp3Buffer.data();
    packet.size = static_cast<uint32_t>(ret) + 1;
    if (timestamps.empty()) {
        // LAME gave out more frames than were put in: keep the stream's last known time.
        timestamp = curEncodeTimestamp;
    } else {
        timestamp = timestamps.front();
        timestamps.pop_front();
    }
    return true;
}

bool MP3Encoder::Flush(DataPacket& packet, uint32_t& timestamp) {
    if (!bFlushed) {
        bFlushed = true;
        // The started frame is completed with silence by the flush.
        if (!bFirstFrame && frameCounter > 0)
            timestamps.push_back(curEncodeTimestamp);
        List<uint8_t> tail(outputSize);
        const int ret = lame_encode_flush(lame.get(), tail.data(), int(tail.size()));
        if (ret < 0)
            AppWarning("MP3 encode failed");
        size_t at = 0, end = ret > 0 ? size_t(ret) : 0;
        while (at < end) {
            size_t length = FrameLength(tail.data() + at, end - at);
            if (length == 0 || length > end - at)
                length = end - at;
            flushedFrames.emplace_back(tail.begin() + long(at), tail.begin() + long(at + length));
            at += length;
        }
        if (bFirstPacket && !flushedFrames.empty()) {
            header.assign(1, 0x2F);
            header.insert(header.end(), flushedFrames.front().begin(), flushedFrames.front().end());
            flushedFrames.pop_front();
            bFirstPacket = false;
        }
    }
    if (flushedFrames.empty())
        return false;
    flushOut.assign(1, 0x2F);
    flushOut.insert(flushOut.end(), flushedFrames.front().begin(), flushedFrames.front().end());
    flushedFrames.pop_front();
    if (timestamps.empty()) {
        // Frames of LAME's own delay beyond the input follow the last one.
        curEncodeTimestamp += frameSize * 1000 / 44100;
        timestamp = curEncodeTimestamp;
    } else {
        timestamp = timestamps.front();
        timestamps.pop_front();
        curEncodeTimestamp = timestamp;
    }
    packet.data = flushOut.data();
    packet.size = uint32_t(flushOut.size());
    return true;
}

void MP3Encoder::GetHeaders(DataPacket& packet) {
    packet.data = header.data();
    packet.size = static_cast<uint32_t>(header.size());
}

String MP3Encoder::GetInfoString() const {
    return FormattedString("Audio Encoding: MP3\r\n    bitrate: %u", bitRate);
}

std::unique_ptr<AudioEncoder> CreateMP3Encoder(uint32_t bitRate) {
    return std::make_unique<MP3Encoder>(bitRate);
}
