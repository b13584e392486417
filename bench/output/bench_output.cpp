// Prints the FLV and MP4 writers' throughput next to a plain buffered write of the same
// packet bytes; how long the writers hold up the video thread, fed in real time beside a
// program that keeps the disk busy; and the RTMP publisher's CPU time per packet at 1080p30
// bit rates: queuing alone, and publishing in real time to the server named by
// TIDRA_RTMP_URL when it is set.
//
//   bench_output [seconds of media, default 120]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/settings.h"
#include "base/log.h"
#include "output/output.h"

namespace {

// Builds one synthetic stream in memory and measures what it costs to pass it through the file
// writers and the RTMP publisher. The writers first run flat out against a plain fwrite, then at
// the packets' own pace beside BusyDisk, where single calls are timed instead of the whole run.
// The publisher is measured in CPU time, since waiting is not its cost. The same packet list and
// BenchHost serve each part; the host must outlive the streams that refer to it. The loops that
// stop early rely on the packets being in timestamp order.
struct Packet {
    std::vector<uint8_t> data;
    // Milliseconds from the start of the media, never decreasing along the list.
    uint32_t timestamp;
    PacketType type;
};

// A 1080p30 stream at 6 Mbit/s with 128 kbit/s AAC: a key frame every 2 s, P and B frames
// in x264's pattern, an audio frame every 1024 samples.
std::vector<Packet> MakeStream(int seconds) {
    // A fixed seed gives the same bytes on each run, so results can be compared.
    std::mt19937 rng(11);
    std::vector<Packet> packets;
    const int frames = seconds * 30;
    const uint32_t audioFrames = uint32_t(seconds * 44100 / 1024);
    uint32_t audio = 0;
    for (int f = 0; f < frames; ++f) {
        const uint32_t ts = uint32_t(f * 1000 / 30);
        // Audio that is due by this picture goes in first, which keeps the list in time order.
        // Audio frames fall at 0, 23, 46 and 69 ms and pictures at 0, 33, 66 and 100, so the
        // picture at 66 is preceded by the audio at 46. The ull keeps the product in 64 bits.
        while (audio < audioFrames && audio * 1024ull * 1000 / 44100 <= ts) {
            // 128 kbit/s over 1024 samples at 44100 Hz is about 371 bytes; the other 2 are the FLV
            // audio header.
            Packet a{std::vector<uint8_t>(2 + 371), uint32_t(audio * 1024ull * 1000 / 44100),
                     PacketType_Audio};
            a.data[0] = 0xAF;
            a.data[1] = 0x01;
            packets.push_back(std::move(a));
            ++audio;
        }
        // 60 is a multiple of 4, so a key frame falls on phase 0 and takes the place of a P frame.
        const bool key = f % 60 == 0;
        const int phase = f % 4;
        // The sizes add up to the stated rate. In 60 frames there is one key frame, 14 P frames of
        // 43000, 15 of 23000 and 30 of 13000, which is 1507000 bytes in 2 s or about 6.03 Mbit/s.
        const size_t size = key ? 170000 : phase == 0 ? 43000 : phase == 2 ? 23000 : 13000;
        const PacketType type = key          ? PacketType_VideoHighest
                                : phase == 0 ? PacketType_VideoHigh
                                : phase == 2 ? PacketType_VideoLow
                                             : PacketType_VideoDisposable;
        Packet v{std::vector<uint8_t>(size), ts, type};
        // One random byte in 64 varies the payload at little cost. Starting at 9 leaves the header
        // and the length field to the lines below.
        for (size_t i = 9; i < size; i += 64)
            v.data[i] = uint8_t(rng());
        v.data[0] = key ? 0x17 : 0x27;
        v.data[1] = 0x01;
        // Low byte of FLV's 24-bit composition offset: P frames are shown 66 ms, about two
        // pictures, after their timestamp.
        v.data[4] = phase == 0 ? 66 : 0;
        // The payload is a single NAL unit behind a 4-byte big-endian length. A 43000-byte packet
        // has 5 header bytes and 4 length bytes, leaving 42991, stored as 00 00 A7 EF.
        const uint32_t nal = uint32_t(size - 9);
        v.data[5] = uint8_t(nal >> 24);
        v.data[6] = uint8_t(nal >> 16);
        v.data[7] = uint8_t(nal >> 8);
        v.data[8] = uint8_t(nal);
        packets.push_back(std::move(v));
    }
    return packets;
}

class BenchHost : public OutputHost {
public:
    // Hands out a pointer into the member vector, not a copy, so it is valid only while the host
    // lives and the vector is unchanged.
    void GetAudioHeaders(DataPacket& p) override {
        p.data = audio.data();
        p.size = uint32_t(audio.size());
    }
    void GetVideoHeaders(DataPacket& p) override {
        p.data = video.data();
        p.size = uint32_t(video.size());
    }
    OutputFormat GetOutputFormat() override {
        OutputFormat f;
        f.width = 1920;
        f.height = 1080;
        // In kbit/s, matching what MakeStream produces.
        f.videoBitRate = 6000;
        f.audioBitRate = 128;
        return f;
    }
    void SetStreamFailureText(const std::string& text) override {
        std::fprintf(stderr, "failure: %s\n", text.c_str());
    }
    WindowMessageSink* MainWindow() override { return nullptr; }

    // The second byte is 0 in both headers and 1 in the stream's packets; this is how FLV tells
    // codec configuration from media.
    std::vector<uint8_t> audio{0xAF, 0x00, 0x12, 0x10};
    std::vector<uint8_t> video{0x17, 0x00, 0,    0,   0, 1,  100, 0, 40, 0xFF, 0xE1,
                               0,    4,    0x67, 100, 0, 40, 1,   0, 2,  0x68, 0xEE};
};

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The clock decides whose work counts: the calling thread's or that of the whole process. Time
// spent asleep is in neither.
double CpuSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The baseline: the same bytes with no container around them. The fclose is timed because it
// flushes the last buffered part, and the buffer must stay alive until then. Nothing waits for the
// disk itself.
double PlainWrite(const std::string& path, const std::vector<Packet>& packets) {
    auto start = std::chrono::steady_clock::now();
    FILE* f = std::fopen(path.c_str(), "wb");
    std::vector<char> buffer(1 << 20);
    setvbuf(f, buffer.data(), _IOFBF, buffer.size());
    for (const Packet& p : packets)
        std::fwrite(p.data.data(), 1, p.data.size(), f);
    std::fclose(f);
    return Seconds(start);
}

template <typename Create>
double WriterTime(Create create, BenchHost& host, const std::string& path,
                  const std::vector<Packet>& packets) {
    auto start = std::chrono::steady_clock::now();
    {
        // The stream lives only in this inner scope, so the work of finishing the file falls
        // before the clock is read.
        auto stream = create(host, path);
        for (const Packet& p : packets)
            stream->AddPacket(p.data.data(), uint32_t(p.data.size()), p.timestamp, p.type);
    }
    return Seconds(start);
}

// Another program writing to the same disk: 64 MiB at a time, each waited for, as a copy
// or a download would.
class BusyDisk {
public:
    // Members are built in declaration order, so the thread starts after rounds but before file
    // exists. It therefore works on its own copy of path and must not touch file.
    explicit BusyDisk(const std::string& path)
        : thread([this, path](std::stop_token stop) {
              std::vector<char> chunk(64 << 20, 1);
              // Stop is looked at only between rounds, so the destructor may wait for a whole 64
              // MiB write.
              while (!stop.stop_requested()) {
                  FILE* f = std::fopen(path.c_str(), "wb");
                  if (!f)
                      return;
                  std::fwrite(chunk.data(), 1, chunk.size(), f);
                  // The flush hands the bytes to the kernel and fsync waits for the device;
                  // without the wait they could stay in memory and put little load on the disk.
                  std::fflush(f);
                  fsync(fileno(f));
                  std::fclose(f);
                  ++rounds;
              }
          }),
          file(path) {}
    ~BusyDisk() {
        thread.request_stop();
        thread.join();
        // Only after the join, or the thread could create the file again.
        std::filesystem::remove(file);
    }
    std::atomic<int> rounds{0};

private:
    std::jthread thread;
    std::string file;
};

// Feeds the packets at their media times; the longest AddPacket call, and how many took
// longer than a frame (33 ms), which the video thread would have lost as pictures.
template <typename Create>
void RealTimeStalls(const char* name, Create create, BenchHost& host, const std::string& path,
                    const std::vector<Packet>& packets, int seconds) {
    double longest = 0;
    int overAFrame = 0;
    size_t calls = 0;
    {
        auto stream = create(host, path);
        const auto start = std::chrono::steady_clock::now();
        for (const Packet& p : packets) {
            if (p.timestamp > uint32_t(seconds) * 1000)
                break;
            // The due time is counted from the start, not from the previous packet. After a long
            // call the overdue packets follow without sleeping, so one stall does not shift the
            // rest of the schedule.
            std::this_thread::sleep_until(start + std::chrono::milliseconds(p.timestamp));
            const auto before = std::chrono::steady_clock::now();
            stream->AddPacket(p.data.data(), uint32_t(p.data.size()), p.timestamp, p.type);
            // Covers the AddPacket call alone; the sleep before it and the closing of the stream
            // stay out.
            const double ms = Seconds(before) * 1000;
            longest = std::max(longest, ms);
            overAFrame += ms > 33.3;
            ++calls;
        }
    }
    std::printf("%-22s %12.1f %16d %8zu\n", name, longest, overAFrame, calls);
}

} // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 120;
    const std::vector<Packet> packets = MakeStream(seconds);
    uint64_t bytes = 0;
    for (const Packet& p : packets)
        bytes += p.data.size();
    const double mb = double(bytes) / 1e6;
    BenchHost host;
    // The process id keeps runs at the same time out of each other's files.
    const std::string dir =
        std::filesystem::temp_directory_path() / ("tidra-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);

    std::printf("media: %d s of 1080p30 at 6 Mbit/s + AAC 128 kbit/s, %zu packets, %.1f MB\n",
                seconds, packets.size(), mb);
    std::printf("%-22s %10s %10s %12s\n", "writer (best of 3)", "seconds", "MB/s", "vs plain");
    double plain = 1e9, flv = 1e9, mp4 = 1e9;
    // The three take turns within each run, so a slow spell of the disk is less likely to hit just
    // one of them.
    for (int run = 0; run < 3; ++run) {
        plain = std::min(plain, PlainWrite(dir + "/plain.bin", packets));
        flv = std::min(flv, WriterTime(CreateFLVFileStream, host, dir + "/out.flv", packets));
        mp4 = std::min(mp4, WriterTime(CreateMP4FileStream, host, dir + "/out.mp4", packets));
    }
    std::printf("%-22s %10.3f %10.0f %11.2fx\n", "plain buffered fwrite", plain, mb / plain, 1.0);
    // The last column compares times, so above 1 is slower than plain: 0.06 s against 0.05 s
    // prints 1.20x.
    std::printf("%-22s %10.3f %10.0f %11.2fx\n", "FLVFileStream", flv, mb / flv, flv / plain);
    std::printf("%-22s %10.3f %10.0f %11.2fx\n", "MP4FileStream", mp4, mb / mp4, mp4 / plain);

    {
        const int realSeconds = std::min(seconds, 20);
        // Both writers run under the same load, one after the other. The scope ends the busy
        // thread before the directory is removed below.
        BusyDisk busy(dir + "/busy.bin");
        std::printf("in real time for %d s beside a busy disk (%s):\n", realSeconds, dir.c_str());
        std::printf("%-22s %12s %16s %8s\n", "writer", "longest ms", "calls > a frame", "calls");
        RealTimeStalls("FLVFileStream", CreateFLVFileStream, host, dir + "/rt.flv", packets,
                       realSeconds);
        RealTimeStalls("MP4FileStream", CreateMP4FileStream, host, dir + "/rt.mp4", packets,
                       realSeconds);
        std::printf("the busy program wrote %d x 64 MiB meanwhile\n", busy.rounds.load());
    }
    std::filesystem::remove_all(dir);

    // Queuing alone: the video thread's share (copy, bookkeeping, drop checks). Each
    // publisher takes the first 1.4 s of media, before it would start connecting.
    AppConfig().Create(std::filesystem::temp_directory_path() /
                       ("tidra-bench-" + std::to_string(getpid()) + ".ini"));
    size_t queued = 0;
    // The thread clock leaves out work done on other threads. Creating and destroying the 50
    // publishers on this thread does count and is spread over the packets.
    const double queueStart = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    for (int round = 0; round < 50; ++round) {
        RTMPPublisher publisher(host);
        for (const Packet& p : packets) {
            // Up to and including 1400 ms there are 43 pictures and 61 audio frames, so with the
            // default length 50 rounds queue 5200 packets.
            if (p.timestamp > 1400)
                break;
            publisher.SendPacket(p.data.data(), uint32_t(p.data.size()), p.timestamp, p.type);
            ++queued;
        }
    }
    const double queueCpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - queueStart;
    std::printf("publisher SendPacket (queue only): %.2f us CPU per packet (%zu packets)\n",
                queueCpu * 1e6 / double(queued), queued);

    const char* url = std::getenv("TIDRA_RTMP_URL");
    if (!url || !*url) {
        std::printf("publishing: skipped (set TIDRA_RTMP_URL, e.g. under scripts/with-services)\n");
    } else {
        // The address and path are set before the publisher is created; the process id gives each
        // run a stream name of its own.
        AppConfig().SetString("Publish", "URL", url);
        AppConfig().SetString("Publish", "PlayPath", "bench" + std::to_string(getpid()));
        const int liveSeconds = std::min(seconds, 10);
        // The process clock takes in the publisher's threads as well as this one.
        const double cpuStart = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        size_t sent = 0;
        uint64_t sentBytes = 0;
        uint32_t dropped = 0;
        {
            auto publisher = CreateRTMPPublisher(host);
            auto start = std::chrono::steady_clock::now();
            for (const Packet& p : packets) {
                if (p.timestamp > uint32_t(liveSeconds) * 1000)
                    break;
                std::this_thread::sleep_until(start + std::chrono::milliseconds(p.timestamp));
                publisher->SendPacket(p.data.data(), uint32_t(p.data.size()), p.timestamp, p.type);
                ++sent;
            }
            // Read while the publisher still exists, so bytes sent during its shutdown are not
            // counted, though the CPU time of that shutdown is.
            sentBytes = publisher->GetCurrentSentBytes();
            dropped = publisher->NumDroppedFrames();
        }
        const double cpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
        // The percentage relates CPU time to the planned length: 0.05 s over 10 s is 0.50%.
        std::printf("publishing to %s in real time: %zu packets, %.1f MB on the wire, %u "
                    "dropped\n  %.2f us CPU per packet (all threads), %.2f%% of one core\n",
                    url, sent, double(sentBytes) / 1e6, dropped, cpu * 1e6 / double(sent),
                    cpu * 100.0 / liveSeconds);
    }
    // By now the publishers above have gone out of scope, so none is left that could read the
    // settings.
    AppConfig().Close();
    return 0;
}
