// Recordings of what this program's own encoders hand out: x264 sends one packet per NAL
// unit with repeated sequence headers in front of key frames, and AAC frames come on their
// own clock, so the writers see the packet pattern of a real session.
#include <cmath>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "app/settings.h"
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

// The same stream published live and pulled back: the server relays every message as it
// came, so what a viewer decodes shows whether the messages carry whole pictures.
TEST(SessionEncodersTest, PublishedStreamOfOurEncodersDecodesCleanly) {
    const std::string url = EnvOr("TIDRA_RTMP_URL");
    if (url.empty())
        GTEST_SKIP() << "no RTMP server: run under scripts/with-services -s rtmp";
    TempDir dir;
    ScopedProfile profile(dir);
    const std::string playPath = "session" + std::to_string(getpid());
    profile.Set("URL", url);
    profile.Set("PlayPath", playPath);
    // A key frame every second, so that a viewer who joins late soon has a picture.
    AppConfig().SetInt("Video Encoding", "UseCustomSettings", 1);
    AppConfig().SetString("Video Encoding", "CustomSettings", "keyint=30");
    Stream s = Encode(7);
    OutputFormat format;
    format.width = 320;
    format.height = 240;
    TestHost host(s.audioHeader, s.videoHeader, format);
    std::thread viewer;
    CommandResult viewed;
    {
        auto publisher = CreateRTMPPublisher(host);
        auto* rtmp = static_cast<RTMPPublisher*>(publisher.get());
        const auto start = std::chrono::steady_clock::now();
        for (const Packet& p : s.packets) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(p.timestamp));
            publisher->SendPacket(p.data.data(), uint32_t(p.data.size()), p.timestamp, p.type);
            // A viewer decoding the live stream; its time limit ends it.
            if (!viewer.joinable() && rtmp->IsConnected())
                viewer = std::thread([&] {
                    viewed = RunCommand("timeout -k 3 -s INT 7 ffmpeg -nostdin -v warning "
                                        "-progress pipe:1 -i '" +
                                        url + "/" + playPath + "' -map 0:v:0 -f null -");
                });
        }
    }
    ASSERT_TRUE(viewer.joinable());
    viewer.join();
    EXPECT_TRUE(host.window.Messages().empty()) << host.FailureText();
    // Decoding starts at the first key frame the viewer got; a message holding only part of
    // a picture shows as "missing picture in access unit".
    EXPECT_EQ(viewed.err.find("missing picture"), std::string::npos) << viewed.err;
    EXPECT_EQ(viewed.err.find("no frame"), std::string::npos) << viewed.err;
    int frames = 0;
    for (size_t pos = viewed.out.find("frame="); pos != std::string::npos;
         pos = viewed.out.find("frame=", pos + 1))
        frames = std::atoi(viewed.out.c_str() + pos + 6);
    EXPECT_GT(frames, 60);
}

} // namespace
