#include "audio/encoders/audio_encoders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "base/log.h"
#include "media_check.h"

namespace {

constexpr uint32_t kBlock = 441; // 10 ms at 44100 Hz, as the audio loop sends it

struct Output {
    uint32_t block;     // index of the block whose Encode call returned it
    uint32_t timestamp; // time the packet left with
    std::vector<uint8_t> bytes;
};

// Feeds `blocks` 10 ms blocks stamped start + 10 ms each, from the given signal.
template <typename Signal>
std::vector<Output> Feed(AudioEncoder& enc, uint32_t blocks, uint32_t start, Signal signal,
                         uint32_t firstBlock = 0) {
    std::vector<Output> out;
    for (uint32_t b = firstBlock; b < firstBlock + blocks; ++b) {
        std::vector<float> block = signal(uint64_t{b} * kBlock);
        uint32_t timestamp = start + b * 10;
        DataPacket packet;
        if (enc.Encode(block.data(), kBlock, packet, timestamp))
            out.push_back(
                {b, timestamp, std::vector<uint8_t>(packet.data, packet.data + packet.size)});
        else
            EXPECT_EQ(timestamp, start + b * 10) << "a call without a packet keeps its time";
    }
    return out;
}

auto Tone(double hz, double amplitude, uint64_t onsetFrame = 0) {
    return [=](uint64_t first) { return ToneBlock(first, kBlock, hz, amplitude, onsetFrame); };
}

std::vector<std::vector<uint8_t>> Payloads(const std::vector<Output>& out, size_t headerBytes) {
    std::vector<std::vector<uint8_t>> frames;
    for (const Output& o : out)
        frames.emplace_back(o.bytes.begin() + static_cast<ptrdiff_t>(headerBytes), o.bytes.end());
    return frames;
}

double Rms(std::span<const float> s) {
    double sum = 0.0;
    for (float x : s)
        sum += static_cast<double>(x) * x;
    return s.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(s.size()));
}

// Time (ms) at which the decoded signal first exceeds `threshold`, given that decoded
// frame k starts at packet k's timestamp.
double OnsetTime(const std::vector<float>& decoded, const std::vector<Output>& out,
                 uint32_t frameSize, float threshold) {
    for (size_t i = 0; i < decoded.size(); ++i)
        if (std::fabs(decoded[i]) > threshold) {
            size_t k = i / frameSize;
            if (k >= out.size())
                break;
            return out[k].timestamp + static_cast<double>(i % frameSize) * 1000.0 / 44100.0;
        }
    return -1.0;
}

// --- AAC ---

TEST(AACEncoder, HeaderIsTheAudioSpecificConfigForEveryBitRate) {
    for (uint32_t kbps : {64u, 96u, 128u, 192u}) {
        SCOPED_TRACE(kbps);
        AACEncoder enc(kbps);
        DataPacket header;
        enc.GetHeaders(header);
        // AAC-LC, 44100 Hz, two channels; nothing after the two config bytes.
        ASSERT_EQ(header.size, 4u);
        EXPECT_EQ(header.data[0], 0xAF);
        EXPECT_EQ(header.data[1], 0x00);
        EXPECT_EQ(header.data[2], 0x12);
        EXPECT_EQ(header.data[3], 0x10);
        EXPECT_EQ(enc.GetFrameSize(), 1024u);
        EXPECT_EQ(enc.GetBitRate(), static_cast<int>(kbps));
        EXPECT_STREQ(enc.GetCodec(), "AAC");
        EXPECT_EQ(enc.GetInfoString(),
                  "Audio Encoding: AAC\r\n    bitrate: " + std::to_string(kbps));
    }
}

TEST(AACEncoder, LogsItsSettingsAtConstruction) {
    LogCapture log;
    auto enc = CreateAACEncoder(128);
    EXPECT_TRUE(log.Contains(std::string(42, '-')));
    EXPECT_TRUE(log.Contains("Audio Encoding: AAC"));
}

// 1024-frame frames from 441-frame blocks complete in blocks 2, 4, 6, 9, 11, ...; the codec
// returns each frame one call late and the first frame it returns is its own priming, so
// the first packet comes with block 6 and carries the time of block 0.
TEST(AACEncoder, PacketsLeaveWithTheTimeOfTheirInputEvery23Ms) {
    AACEncoder enc(128);
    std::vector<Output> out = Feed(enc, 300, 5000, Tone(1000.0, 0.5));
    ASSERT_GT(out.size(), 100u);
    EXPECT_EQ(out[0].block, 6u);
    EXPECT_EQ(out[0].timestamp, 5000u);
    for (size_t k = 0; k < out.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(out[k].bytes[0], 0xAF);
        EXPECT_EQ(out[k].bytes[1], 0x01);
        EXPECT_GT(out[k].bytes.size(), 2u);
        // Frame k starts at sample 1024 k: 23.22 ms apart, cut to whole milliseconds.
        double expected = 5000.0 + static_cast<double>(k) * 1024.0 * 1000.0 / 44100.0;
        EXPECT_NEAR(out[k].timestamp, expected, 1.0);
        if (k > 0) {
            uint32_t step = out[k].timestamp - out[k - 1].timestamp;
            EXPECT_TRUE(step == 23 || step == 24) << step;
        }
    }
    // 300 blocks hold 129 whole frames; two are still inside the codec.
    EXPECT_EQ(out.size(), 300u * kBlock / 1024 - 2);
}

TEST(AACEncoder, DecodedToneIsOneKilohertzAtTheInputLevelAndTime) {
    AACEncoder enc(128);
    const uint64_t onset = 50 * kBlock + 200; // 504.5 ms into the stream
    std::vector<Output> out = Feed(enc, 300, 0, Tone(1000.0, 0.5, onset));
    DataPacket header;
    enc.GetHeaders(header);
    std::string error;
    std::vector<float> decoded = DecodeAudio(
        "aac", std::span<const uint8_t>(header.data + 2, header.size - 2), Payloads(out, 2), error);
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_EQ(decoded.size(), out.size() * 1024);

    std::span<const float> steady(decoded.data() + 44100, 44100);
    EXPECT_NEAR(ZeroCrossingFrequency(steady, 44100.0), 1000.0, 2.0);
    EXPECT_NEAR(Rms(steady), 0.5 / std::sqrt(2.0), 0.03);
    // The tone starts where the packet times say it does (a frame off would be 23 ms).
    EXPECT_NEAR(OnsetTime(decoded, out, 1024, 0.25f), onset * 1000.0 / 44100.0, 3.0);
}

// A frame the codec refuses (libavcodec rejects non-finite input, and with its one frame of
// look-ahead that spoils the frame before it too) produces no packet; the packets after the
// gap still leave with their own input's time.
TEST(AACEncoder, AFailedFrameWarnsAndLaterPacketsKeepTheirOwnTimes) {
    AACEncoder enc(128);
    LogCapture log;
    const uint64_t onset = 100 * kBlock + 200;
    auto signal = [&](uint64_t first) {
        std::vector<float> block = ToneBlock(first, kBlock, 1000.0, 0.5, onset);
        if (first == 40 * kBlock)
            block[10] = std::numeric_limits<float>::quiet_NaN();
        return block;
    };
    std::vector<Output> out = Feed(enc, 300, 0, signal);
    EXPECT_TRUE(log.Contains("aac encode error"));
    ASSERT_GT(out.size(), 100u);
    int gaps = 0;
    for (size_t k = 1; k < out.size(); ++k) {
        uint32_t step = out[k].timestamp - out[k - 1].timestamp;
        if (step > 24) {
            ++gaps;
            EXPECT_LE(step, 3 * 24u) << "at most two frames missing";
        }
        // Every packet's time is the start of some 1024-sample frame.
        double frame = out[k].timestamp * 44100.0 / 1000.0 / 1024.0;
        EXPECT_NEAR(frame, std::round(frame), 0.05) << out[k].timestamp;
    }
    EXPECT_EQ(gaps, 1);

    DataPacket header;
    enc.GetHeaders(header);
    std::string error;
    std::vector<float> decoded = DecodeAudio(
        "aac", std::span<const uint8_t>(header.data + 2, header.size - 2), Payloads(out, 2), error);
    ASSERT_TRUE(error.empty()) << error;
    EXPECT_NEAR(OnsetTime(decoded, out, 1024, 0.25f), onset * 1000.0 / 44100.0, 3.0);
}

TEST(AACEncoder, LargeBlocksAreCutIntoFramesWithoutLosingTime) {
    AACEncoder enc(128);
    std::vector<Output> out;
    const uint32_t frames = 4410; // 100 ms per call
    for (uint32_t b = 0; b < 20; ++b) {
        std::vector<float> block = ToneBlock(uint64_t{b} * frames, frames, 1000.0, 0.5);
        uint32_t timestamp = b * 100;
        DataPacket packet;
        if (enc.Encode(block.data(), frames, packet, timestamp))
            out.push_back({b, timestamp, {}});
    }
    // One packet per call while the codec holds the rest back; their times still advance
    // by one frame each.
    ASSERT_GT(out.size(), 10u);
    for (size_t k = 0; k < out.size(); ++k)
        EXPECT_NEAR(out[k].timestamp, k * 1024.0 * 1000.0 / 44100.0, 1.0);
}

// --- MP3 ---

TEST(MP3Encoder, FirstOutputBecomesTheHeaderAndPacketsFollowEvery26Ms) {
    MP3Encoder enc(128);
    EXPECT_EQ(enc.GetFrameSize(), 1152u);
    EXPECT_EQ(enc.GetBitRate(), 128);
    EXPECT_STREQ(enc.GetCodec(), "MP3");
    EXPECT_EQ(enc.GetInfoString(), "Audio Encoding: MP3\r\n    bitrate: 128");
    DataPacket header;
    enc.GetHeaders(header);
    EXPECT_EQ(header.size, 0u);

    std::vector<Output> out = Feed(enc, 300, 7000, Tone(1000.0, 0.5));
    enc.GetHeaders(header);
    ASSERT_GT(header.size, 4u);
    EXPECT_EQ(header.data[0], 0x2F);
    EXPECT_EQ(header.data[1], 0xFF); // an MPEG audio frame sync
    EXPECT_EQ(header.data[2] & 0xE0, 0xE0);

    ASSERT_GT(out.size(), 100u);
    EXPECT_EQ(out[0].timestamp, 7000u) << "the first packet carries the first block's time";
    for (size_t k = 0; k < out.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(out[k].bytes[0], 0x2F);
        EXPECT_EQ(out[k].bytes[1], 0xFF);
        EXPECT_NEAR(out[k].timestamp, 7000.0 + static_cast<double>(k) * 1152.0 * 1000.0 / 44100.0,
                    1.0);
        if (k > 0) {
            uint32_t step = out[k].timestamp - out[k - 1].timestamp;
            EXPECT_TRUE(step == 26 || step == 27) << step;
        }
    }
}

TEST(MP3Encoder, DecodedToneIsOneKilohertzAtTheInputLevel) {
    MP3Encoder enc(128);
    std::vector<Output> out = Feed(enc, 300, 0, Tone(1000.0, 0.5));
    DataPacket header;
    enc.GetHeaders(header);
    std::vector<std::vector<uint8_t>> frames{
        std::vector<uint8_t>(header.data + 1, header.data + header.size)};
    for (auto& f : Payloads(out, 1))
        frames.push_back(std::move(f));
    std::string error;
    std::vector<float> decoded = DecodeAudio("mp3float", {}, frames, error);
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_GT(decoded.size(), 2u * 44100);
    std::span<const float> steady(decoded.data() + 22050, 44100);
    EXPECT_NEAR(ZeroCrossingFrequency(steady, 44100.0), 1000.0, 2.0);
    EXPECT_NEAR(Rms(steady), 0.5 / std::sqrt(2.0), 0.03);
}

TEST(MP3Encoder, LogsItsSettingsAtConstruction) {
    LogCapture log;
    auto enc = CreateMP3Encoder(96);
    EXPECT_TRUE(log.Contains(std::string(42, '-')));
    EXPECT_TRUE(log.Contains("Audio Encoding: MP3\r\n    bitrate: 96"));
}

// --- End of stream ---

struct FlushCase {
    const char* name;
    std::function<std::unique_ptr<AudioEncoder>()> make;
    uint32_t frameSize;
    size_t headerBytes; // of each packet
    const char* decoder;
};

// At the stop the frames still inside the codec come out, each on its own and stamped on
// from the last, so the stream's sound covers all of its input; then nothing more.
TEST(AudioEncoderFlush, TheHeldFramesComeOutAndCoverTheWholeInput) {
    const FlushCase cases[] = {
        {"AAC", [] { return CreateAACEncoder(128); }, 1024, 2, "aac"},
        {"MP3", [] { return CreateMP3Encoder(128); }, 1152, 1, "mp3float"},
    };
    for (const FlushCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<AudioEncoder> enc = c.make();
        const uint32_t blocks = 305; // not a whole number of codec frames
        std::vector<Output> out = Feed(*enc, blocks, 1000, Tone(1000.0, 0.5));
        const size_t beforeFlush = out.size();
        DataPacket packet;
        uint32_t timestamp = 0;
        while (enc->Flush(packet, timestamp))
            out.push_back(
                {blocks, timestamp, std::vector<uint8_t>(packet.data, packet.data + packet.size)});
        EXPECT_FALSE(enc->Flush(packet, timestamp)) << "a second flush hands out nothing";
        ASSERT_GT(out.size(), beforeFlush) << "the codec held nothing back";

        const size_t inputFrames = size_t(blocks) * kBlock;
        EXPECT_GE(out.size() * c.frameSize, inputFrames) << "input left in the codec";
        for (size_t k = 1; k < out.size(); ++k) {
            const uint32_t step = out[k].timestamp - out[k - 1].timestamp;
            EXPECT_GE(step, c.frameSize * 1000 / 44100) << "packet " << k;
            EXPECT_LE(step, c.frameSize * 1000 / 44100 + 1) << "packet " << k;
        }
        // Every packet decodes as one frame.
        DataPacket header;
        enc->GetHeaders(header);
        std::vector<std::vector<uint8_t>> frames;
        if (c.headerBytes == 1) // LAME's Info frame leads the MP3 stream
            frames.emplace_back(header.data + 1, header.data + header.size);
        for (auto& f : Payloads(out, c.headerBytes))
            frames.push_back(std::move(f));
        std::string error;
        std::vector<float> decoded = DecodeAudio(
            c.decoder,
            c.headerBytes == 2 ? std::span<const uint8_t>(header.data + 2, header.size - 2)
                               : std::span<const uint8_t>(),
            frames, error);
        ASSERT_TRUE(error.empty()) << error;
        EXPECT_EQ(decoded.size(), frames.size() * c.frameSize);
    }
}

// --- Null ---

TEST(NullAudioEncoder, AcceptsEverythingAndProducesNothing) {
    auto enc = CreateNullAudioEncoder();
    std::vector<float> block = ToneBlock(0, kBlock, 1000.0, 0.5);
    uint32_t timestamp = 123;
    DataPacket packet;
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(enc->Encode(block.data(), kBlock, packet, timestamp));
    EXPECT_EQ(timestamp, 123u);
    EXPECT_EQ(packet.data, nullptr);
    enc->GetHeaders(packet);
    EXPECT_EQ(packet.data, nullptr);
    EXPECT_EQ(enc->GetBitRate(), 0);
    EXPECT_EQ(enc->GetInfoString(), "");
}

} // namespace
