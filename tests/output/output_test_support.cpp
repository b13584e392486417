/*
 * Produces encoded test media and gives the output tests something to run against. MakeMaterial
 * has ffmpeg write an FLV through RunCommand, takes it apart with ReadFlvFile and sorts the tags
 * into header packets and typed media packets. TestHost then serves those headers and format to an
 * output and records what comes back, with a mutex around the recorded values so that a test can
 * read them while an output runs on another thread. Probe and ToneShare examine finished files
 * with the external tools.
 */
#include "output_test_support.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/settings.h"
#include "base/os.h"

namespace {

uint32_t Be24(const uint8_t* p) {
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

// A file that cannot be opened reads as an empty string, which ReadFlvFile then reports as not
// being FLV.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

// Appends to `tags` as it goes, so after a failure the tags read before the bad one are still
// there. `error` is written on failure only.
bool ReadFlvFile(const std::string& path, std::vector<FlvTag>& tags, std::string& error) {
    std::string bytes = ReadAll(path);
    auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    size_t size = bytes.size();
    if (size < 13 || bytes.compare(0, 3, "FLV") != 0) {
        error = "not an FLV file";
        return false;
    }
    // The first tag comes after the 9-byte file header and the 4-byte back pointer that precedes
    // it.
    size_t pos = 13;
    while (pos < size) {
        // 15 is the least a tag takes: an 11-byte header and a 4-byte back pointer around an empty
        // body. Checking it first keeps the header reads below within the buffer.
        if (size - pos < 15) {
            error = "tag header cut short at " + std::to_string(pos);
            return false;
        }
        FlvTag tag;
        tag.type = p[pos];
        uint32_t bodySize = Be24(p + pos + 1);
        // FLV stores the low 24 bits of the time first and the top 8 bits in the byte after them.
        tag.timestamp = Be24(p + pos + 4) | uint32_t(p[pos + 7]) << 24;
        if (size - pos < 15 + size_t(bodySize)) {
            error = "tag body cut short at " + std::to_string(pos);
            return false;
        }
        tag.body.assign(p + pos + 11, p + pos + 11 + bodySize);
        uint32_t back = uint32_t(p[pos + 11 + bodySize]) << 24 |
                        uint32_t(p[pos + 12 + bodySize]) << 16 |
                        uint32_t(p[pos + 13 + bodySize]) << 8 | p[pos + 14 + bodySize];
        // The back pointer counts tag header and body but not itself, so a 100-byte body needs 111
        // here.
        if (back != 11 + bodySize) {
            error = "wrong back pointer at " + std::to_string(pos);
            return false;
        }
        tags.push_back(std::move(tag));
        pos += 15 + bodySize;
    }
    return true;
}

// A first byte of 0x17 means an AVC key frame and settles the type at once. Otherwise the highest
// nal_ref_idc among the picture's slices decides: a slice header of 0x41 is NAL type 1 with a
// ref_idc of 2, while 0x01 gives 0.
PacketType VideoPacketType(const std::vector<uint8_t>& body) {
    if (body.size() > 0 && body[0] == 0x17)
        return PacketType_VideoHighest;
    // Skips the frame type byte, the AVC packet type and the 3-byte composition time. Each NAL
    // unit then has a 4-byte big-endian length in front, and the loop needs one byte more to read
    // its header.
    size_t pos = 5;
    int refIdc = 0;
    while (pos + 5 <= body.size()) {
        uint32_t len = uint32_t(body[pos]) << 24 | uint32_t(body[pos + 1]) << 16 |
                       uint32_t(body[pos + 2]) << 8 | body[pos + 3];
        uint8_t header = body[pos + 4];
        int nalType = header & 0x1F;
        if (nalType == 1 || nalType == 5)
            refIdc = std::max(refIdc, (header >> 5) & 3);
        pos += 4 + size_t(len);
    }
    return PacketType(refIdc);
}

int Material::VideoFrames() const {
    int n = 0;
    for (const Packet& p : packets)
        n += p.type != PacketType_Audio;
    return n;
}

int Material::AudioFrames() const {
    int n = 0;
    for (const Packet& p : packets)
        n += p.type == PacketType_Audio;
    return n;
}

std::vector<uint32_t> Material::KeyFrameTimes() const {
    std::vector<uint32_t> times;
    for (const Packet& p : packets)
        if (p.type == PacketType_VideoHighest)
            times.push_back(p.timestamp);
    return times;
}

// Expects a video packet of at least 5 bytes. The 24-bit value is signed, so bytes FF FF DF read
// as 16777183 and come out as -33.
int32_t CompositionOffset(const Packet& p) {
    int32_t cts = int32_t(uint32_t(p.data[2]) << 16 | uint32_t(p.data[3]) << 8 | p.data[4]);
    return cts & 0x800000 ? cts - 0x1000000 : cts;
}

Material MakeMaterial(const TempDir& dir, const MaterialRecipe& recipe) {
    Material m;
    const std::string file =
        dir / ("material-" + std::to_string(recipe.seconds) + "-" + std::to_string(recipe.width) +
               "-" + std::to_string(recipe.videoKbps) + (recipe.mp3 ? "-mp3" : "") + ".flv");
    // A minimum key frame interval equal to -g, with scene cuts off, puts key frames at fixed
    // places: with the default recipe, pictures 0, 30 and 60 of 90.
    const std::string command =
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::to_string(recipe.width) +
        "x" + std::to_string(recipe.height) + ":rate=" + std::to_string(recipe.fps) +
        " -f lavfi -i sine=frequency=1000:sample_rate=44100 -t " + std::to_string(recipe.seconds) +
        " -c:v libx264 -preset veryfast -profile:v high -pix_fmt yuv420p -bf 3 -g " +
        std::to_string(recipe.gop) + " -b:v " + std::to_string(recipe.videoKbps) +
        "k -x264-params keyint_min=" + std::to_string(recipe.gop) + ":scenecut=0 -ac 2 -ar 44100 " +
        (recipe.mp3 ? "-c:a libmp3lame -b:a 128k" : "-c:a aac -b:a 128k") + " '" + file + "'";
    CommandResult made = RunCommand(command);
    // The ASSERT macros cannot be used in a function that returns a value, so after a failure this
    // goes on and may return material without packets.
    EXPECT_EQ(made.status, 0) << command << "\n" << made.err;

    std::vector<FlvTag> tags;
    std::string error;
    EXPECT_TRUE(ReadFlvFile(file, tags, error)) << error;
    for (FlvTag& tag : tags) {
        // Header and end-of-sequence tags are picked out before the general branch, or they would
        // count as frames. The audio test leaves out MP3, where the second byte is already sound
        // data. Script tags match no branch and are dropped.
        if (tag.type == 9 && tag.body.size() > 1 && tag.body[1] == 0) {
            m.videoHeader = tag.body;
        } else if (tag.type == 9 && tag.body.size() > 1 && tag.body[1] == 2) {
            // The muxer's end-of-sequence marker: no encoder output.
        } else if (tag.type == 8 && !recipe.mp3 && tag.body.size() > 1 && tag.body[1] == 0) {
            m.audioHeader = tag.body;
        } else if (tag.type == 8 || tag.type == 9) {
            Packet packet;
            // The type is worked out from the body before the body is moved into the packet.
            packet.type = tag.type == 8 ? PacketType_Audio : VideoPacketType(tag.body);
            packet.timestamp = tag.timestamp;
            packet.data = std::move(tag.body);
            m.packets.push_back(std::move(packet));
        }
    }
    if (recipe.mp3 && !m.packets.empty()) {
        // An MP3 stream's header packet is its first byte, the FLV sound format byte.
        for (const Packet& p : m.packets) {
            if (p.type == PacketType_Audio) {
                m.audioHeader = {p.data[0]};
                break;
            }
        }
    }
    m.format.width = uint32_t(recipe.width);
    m.format.height = uint32_t(recipe.height);
    m.format.fps = uint32_t(recipe.fps);
    m.format.videoBitRate = recipe.videoKbps;
    m.format.audioBitRate = 128;
    m.format.audioCodec = recipe.mp3 ? "MP3" : "AAC";
    // Samples per channel in one frame: 1152 for MP3 at this sample rate, 1024 for AAC.
    m.format.audioFrameSize = recipe.mp3 ? 1152 : 1024;
    return m;
}

// Keeps the id and wParam; the other argument and the payload are dropped.
bool TestWindow::Post(WindowMessage id, uintptr_t wParam, intptr_t,
                      std::unique_ptr<WindowMessagePayload>) {
    std::lock_guard<std::mutex> lock(mutex);
    messages.push_back({id, wParam});
    cond.notify_all();
    return true;
}

std::optional<TestWindow::Message> TestWindow::WaitForMessage(std::chrono::seconds limit) {
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate also covers a message posted before the wait began. The message stays in the
    // list, so a second call returns the same one at once.
    if (!cond.wait_for(lock, limit, [this] { return !messages.empty(); }))
        return std::nullopt;
    return messages.front();
}

std::vector<TestWindow::Message> TestWindow::Messages() {
    std::lock_guard<std::mutex> lock(mutex);
    return messages;
}

TestHost::TestHost(const Material& m)
    : audioHeader(m.audioHeader), videoHeader(m.videoHeader), format(m.format) {}

TestHost::TestHost(std::vector<uint8_t> audio, std::vector<uint8_t> video, OutputFormat f)
    : audioHeader(std::move(audio)), videoHeader(std::move(video)), format(std::move(f)) {}

void TestHost::SetVideoBitRate(uint32_t kbps) {
    std::lock_guard lock(mutex);
    videoRateRequests.push_back(kbps);
}

std::vector<uint32_t> TestHost::VideoRateRequests() {
    std::lock_guard lock(mutex);
    return videoRateRequests;
}

// Hands out a pointer into the host's own vector, so the host must outlive its use and the vector
// must stay unchanged meanwhile.
void TestHost::GetAudioHeaders(DataPacket& packet) {
    packet.data = audioHeader.data();
    packet.size = uint32_t(audioHeader.size());
}

void TestHost::GetVideoHeaders(DataPacket& packet) {
    packet.data = videoHeader.data();
    packet.size = uint32_t(videoHeader.size());
}

void TestHost::SetStreamFailureText(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    failureText = text;
}

std::string TestHost::FailureText() {
    std::lock_guard<std::mutex> lock(mutex);
    return failureText;
}

void TestHost::SetStreamFailureDetail(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    failureDetail = text;
}

std::string TestHost::FailureDetail() {
    std::lock_guard<std::mutex> lock(mutex);
    return failureDetail;
}

// Constructor, Set and destructor all act on what AppConfig() returns; the object itself holds
// nothing.
ScopedProfile::ScopedProfile(const TempDir& dir) {
    EXPECT_TRUE(AppConfig().Create(dir / "profile.ini"));
}

ScopedProfile::~ScopedProfile() {
    AppConfig().Close();
}

void ScopedProfile::Set(const std::string& key, const std::string& value) {
    AppConfig().SetString("Publish", key, value);
}

CommandResult RunCommand(const std::string& command) {
    CommandResult result;
    char errName[] = "/tmp/tidra-cmd-err.XXXXXX";
    int errFd = mkstemp(errName);
    close(errFd);
    // popen gives one pipe, used for standard output, so errors go to a temporary file. The
    // parentheses make the redirection cover the whole command, even several joined by semicolons.
    std::string full = "(" + command + ") 2>'" + std::string(errName) + "'";
    FILE* pipe = popen(full.c_str(), "r");
    if (!pipe)
        return result;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        result.out.append(buffer.data(), n);
    // pclose waits for the shell to end, so the error file is read after it.
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.err = ReadAll(errName);
    unlink(errName);
    return result;
}

std::string Probe(const std::string& file, const std::string& select, const std::string& entry) {
    std::string command = "ffprobe -v error " +
                          (select.empty() ? std::string() : "-select_streams " + select + " ") +
                          "-show_entries " + entry + " -of default=nw=1:nk=1 '" + file + "'";
    CommandResult r = RunCommand(command);
    std::string out = r.out;
    // The trailing line end is removed so that callers can compare the bare value.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

double ToneShare(const std::string& file, double frequency) {
    CommandResult r = RunCommand("ffmpeg -nostdin -v error -i '" + file +
                                 "' -map 0:a:0 -ac 1 -ar 44100 -f s16le -");
    size_t count = r.out.size() / 2;
    // Less than a tenth of a second at 44100 Hz is too little to judge.
    if (count < 4410)
        return 0.0;
    std::vector<double> samples(count);
    for (size_t i = 0; i < count; ++i) {
        int16_t v;
        std::memcpy(&v, r.out.data() + 2 * i, 2);
        samples[i] = v;
    }
    // Goertzel over the whole signal against its total energy.
    const double w = 2.0 * M_PI * frequency / 44100.0;
    // The filter covers the whole signal, so it is narrow: over 3 seconds, about a third of a
    // hertz.
    double s1 = 0, s2 = 0, energy = 0;
    for (double x : samples) {
        double s0 = x + 2.0 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s0;
        energy += x * x;
    }
    double power = s1 * s1 + s2 * s2 - 2.0 * std::cos(w) * s1 * s2;
    if (energy <= 0)
        return 0.0;
    // Scaled so that a pure tone gives 1: with amplitude A over N samples, power is (A*N/2)^2 and
    // energy is A^2*N/2. Silence has returned 0 above, before this could divide by zero.
    return 2.0 * power / (double(count) * energy);
}

// A variable that is set but empty counts as unset.
std::string EnvOr(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

int FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still 0 from the initializer, which lets the system pick a free one; getsockname
    // then reads back which.
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    socklen_t len = sizeof(addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}
