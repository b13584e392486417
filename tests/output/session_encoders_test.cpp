// Recordings of what this program's own encoders hand out: x264 sends one packet per NAL
// unit with repeated sequence headers in front of key frames, and AAC frames come on their
// own clock, so the writers see the packet pattern of a real session.
#include <cmath>
#include <gtest/gtest.h>
#include <sstream>

#include "audio/encoders/audio_encoders.h"
#include "output_test_support.h"
#include "video/x264/x264_encoder.h"

namespace {

struct Stream {
    std::vector<uint8_t> videoHeader, audioHeader;
    std::vector<Packet> packets;
    int frames = 0;
};

// `seconds` of a moving gradient at 30 fps and a 1 kHz tone, interleaved by time as the
// video loop does.
Stream Encode(int seconds) {
    const int width = 320, height = 240, fps = 30;
    Stream s;
    X264Encoder video(fps, width, height, 8, "veryfast", false, 1000, 1000);
    AACEncoder audio(128);
    DataPacket header;
    video.GetHeaders(header);
    s.videoHeader.assign(header.data, header.data + header.size);
    audio.GetHeaders(header);
    s.audioHeader.assign(header.data, header.data + header.size);

    x264_picture_t pic;
    x264_picture_init(&pic);
    EXPECT_EQ(x264_picture_alloc(&pic, X264_CSP_I420, width, height), 0);
    std::vector<Packet> videoPackets, audioPackets;
    std::deque<uint32_t> pending;
    int32_t ctsOffset = 0;
    List<DataPacket> packets;
    List<PacketType> types;
    auto take = [&](uint32_t stamp) {
        for (size_t i = 0; i < packets.size(); ++i)
            videoPackets.push_back(
                {std::vector<uint8_t>(packets[i].data, packets[i].data + packets[i].size), stamp,
                 types[i]});
    };
    const int frames = seconds * fps;
    for (int f = 0; f <= frames; ++f) {
        x264_picture_t* in = nullptr;
        if (f < frames) {
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    pic.img.plane[0][y * pic.img.i_stride[0] + x] = uint8_t(x + y + 4 * f);
            for (int p = 1; p < 3; ++p)
                for (int y = 0; y < height / 2; ++y)
                    for (int x = 0; x < width / 2; ++x)
                        pic.img.plane[p][y * pic.img.i_stride[p] + x] = uint8_t(128 + p * x);
            pic.i_pts = f * 1000 / fps;
            pic.i_type = X264_TYPE_AUTO;
            pending.push_back(uint32_t(pic.i_pts));
            in = &pic;
        }
        do {
            if (pending.empty())
                break;
            EXPECT_TRUE(video.Encode(in, packets, types, pending.front(), ctsOffset));
            if (!packets.empty()) {
                take(pending.front());
                pending.pop_front();
            }
        } while (!in && !packets.empty());
    }
    x264_picture_clean(&pic);

    std::vector<float> block(441 * 2);
    for (uint32_t b = 0; b < uint32_t(seconds) * 100; ++b) {
        for (uint32_t i = 0; i < 441; ++i) {
            float v = float(0.5 * std::sin(2 * M_PI * 1000.0 * (b * 441 + i) / 44100.0));
            block[2 * i] = block[2 * i + 1] = v;
        }
        DataPacket packet;
        uint32_t timestamp = b * 10;
        if (audio.Encode(block.data(), 441, packet, timestamp))
            audioPackets.push_back({std::vector<uint8_t>(packet.data, packet.data + packet.size),
                                    timestamp, PacketType_Audio});
    }
    std::merge(videoPackets.begin(), videoPackets.end(), audioPackets.begin(), audioPackets.end(),
               std::back_inserter(s.packets),
               [](const Packet& a, const Packet& b) { return a.timestamp < b.timestamp; });
    s.frames = frames;
    return s;
}

TEST(SessionEncodersTest, RecordingsOfOurEncodersDecodeFrameForFrame) {
    TempDir dir;
    ScopedProfile profile(dir);
    Stream s = Encode(3);
    int sequenceHeaders = 0;
    for (const Packet& p : s.packets)
        sequenceHeaders += p.type != PacketType_Audio && p.data[1] == 0x00;
    ASSERT_GT(sequenceHeaders, 0) << "x264 repeats its headers ahead of key frames";

    OutputFormat format;
    format.width = 320;
    format.height = 240;
    format.fps = 30;
    format.videoBitRate = 1000;
    format.audioBitRate = 128;
    TestHost host(s.audioHeader, s.videoHeader, format);
    const std::string mp4 = dir / "session.mp4";
    const std::string flv = dir / "session.flv";
    {
        auto a = CreateMP4FileStream(host, mp4);
        auto b = CreateFLVFileStream(host, flv);
        ASSERT_TRUE(a && b);
        for (const Packet& p : s.packets) {
            a->AddPacket(p.data.data(), uint32_t(p.data.size()), p.timestamp, p.type);
            b->AddPacket(p.data.data(), uint32_t(p.data.size()), p.timestamp, p.type);
        }
    }
    for (const std::string& file : {mp4, flv}) {
        SCOPED_TRACE(file);
        CommandResult decoded =
            RunCommand("ffmpeg -nostdin -v warning -i '" + file + "' -f null -");
        EXPECT_EQ(decoded.status, 0);
        EXPECT_EQ(decoded.err, "");
        CommandResult frames = RunCommand("ffprobe -v error -select_streams v:0 -count_frames "
                                          "-show_entries stream=nb_read_frames -of csv=p=0 '" +
                                          file + "'");
        EXPECT_EQ(std::atoi(frames.out.c_str()), s.frames);
        EXPECT_GT(ToneShare(file, 1000), 0.9);
    }
    // The same pictures from both containers.
    auto frameSums = [](const std::string& file) {
        return RunCommand("ffmpeg -nostdin -v error -i '" + file +
                          "' -map 0:v:0 -f framemd5 - "
                          "| grep -v '^#' | cut -d, -f6")
            .out;
    };
    std::string fromMp4 = frameSums(mp4);
    EXPECT_FALSE(fromMp4.empty());
    EXPECT_EQ(fromMp4, frameSums(flv));
}

} // namespace
