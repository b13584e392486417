// Shared pieces of the output tests: real encoded material (an FLV made by ffmpeg, read
// back tag by tag, so the packets and headers are real H.264 and AAC), a host for the
// outputs that records what they report, a profile of the test's own, and running the
// independent tools (ffprobe, ffmpeg, mediainfo).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "../base/temp_dir.h"
#include "output/output.h"

struct FlvTag {
    uint8_t type = 0; // 8 audio, 9 video, 18 script
    uint32_t timestamp = 0;
    std::vector<uint8_t> body;
};

// Reads every tag of an FLV file; false when the file is not one or is cut short.
bool ReadFlvFile(const std::string& path, std::vector<FlvTag>& tags, std::string& error);

struct Packet {
    std::vector<uint8_t> data;
    uint32_t timestamp = 0;
    PacketType type = PacketType_Audio;
};

// Encoded media as the encoders deliver it: the two header packets, then the packets in
// timestamp order with the PacketType the video encoder would give them.
struct Material {
    std::vector<uint8_t> audioHeader;
    std::vector<uint8_t> videoHeader;
    std::vector<Packet> packets;
    OutputFormat format;
    int VideoFrames() const;
    int AudioFrames() const;
    std::vector<uint32_t> KeyFrameTimes() const;
};

// The 24-bit composition time of a video packet, in ms.
int32_t CompositionOffset(const Packet& p);

struct MaterialRecipe {
    int seconds = 3;
    int width = 320;
    int height = 240;
    int fps = 30;
    int videoKbps = 500;
    int gop = 30;
    bool mp3 = false;
};

// Encodes test pictures and a 1 kHz tone with ffmpeg (x264 with B-frames, AAC or MP3 at
// 44100 Hz stereo) and reads the packets back. Fails the test when ffmpeg does.
Material MakeMaterial(const TempDir& dir, const MaterialRecipe& recipe);

// Types from the H.264 slices' nal_ref_idc, as the video encoder assigns them.
PacketType VideoPacketType(const std::vector<uint8_t>& body);

class TestWindow : public WindowMessageSink {
public:
    struct Message {
        WindowMessage id;
        uintptr_t wParam;
    };
    bool Post(WindowMessage id, uintptr_t wParam, intptr_t,
              std::unique_ptr<WindowMessagePayload>) override;
    intptr_t Send(WindowMessage, uintptr_t, intptr_t) override { return 0; }
    // The first message posted, waiting up to `limit` for it.
    std::optional<Message> WaitForMessage(std::chrono::seconds limit);
    std::vector<Message> Messages();

private:
    std::mutex mutex;
    std::condition_variable cond;
    std::vector<Message> messages;
};

class TestHost : public OutputHost {
public:
    explicit TestHost(const Material& m);
    TestHost(std::vector<uint8_t> audio, std::vector<uint8_t> video, OutputFormat f);
    void GetAudioHeaders(DataPacket& packet) override;
    void GetVideoHeaders(DataPacket& packet) override;
    OutputFormat GetOutputFormat() override { return format; }
    void SetStreamFailureText(const std::string& text) override;
    void SetStreamFailureDetail(const std::string& text) override;
    void RequestKeyframe() override { ++keyframeRequests; }
    // A media clock the test sets; none while negative.
    void SetVideoBitRate(uint32_t kbps) override;
    std::vector<uint32_t> VideoRateRequests();
    std::optional<uint32_t> MediaTime() override {
        const int64_t now = mediaTime;
        return now < 0 ? std::nullopt : std::optional<uint32_t>(uint32_t(now));
    }
    WindowMessageSink* MainWindow() override { return &window; }
    std::string FailureText();
    std::string FailureDetail();

    std::vector<uint8_t> audioHeader;
    std::vector<uint8_t> videoHeader;
    OutputFormat format;
    TestWindow window;
    std::atomic<int> keyframeRequests{0};
    std::atomic<int64_t> mediaTime{-1};

private:
    std::mutex mutex;
    std::string failureText;
    std::string failureDetail;
    std::vector<uint32_t> videoRateRequests;
};

// A profile of the test's own as the current profile, with [Publish] values set.
class ScopedProfile {
public:
    explicit ScopedProfile(const TempDir& dir);
    ~ScopedProfile();
    void Set(const std::string& key, const std::string& value);
};

struct CommandResult {
    int status = -1;
    std::string out;
    std::string err;
};
// Runs a shell command, collecting its standard output and error.
CommandResult RunCommand(const std::string& command);

// ffprobe's value for one entry ("stream=codec_name", ...) of the selected stream.
std::string Probe(const std::string& file, const std::string& select, const std::string& entry);

// 1 kHz share of the energy in the file's first audio stream, decoded by ffmpeg (mono).
double ToneShare(const std::string& file, double frequency);

// Whether a service exported by scripts/with-services is present.
std::string EnvOr(const char* name, const std::string& fallback = {});

// A free TCP port on 127.0.0.1.
int FreePort();
