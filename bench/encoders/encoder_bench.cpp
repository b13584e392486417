// Encoder throughput: X264Encoder against ffmpeg's libx264 on the same raw input, with the
// profile defaults (veryfast, quality 8 = CRF 22, 1000 kbit/s VBV, keyint 5 s) and the same
// thread count; then our encoder across thread counts, to show what the chosen count costs
// and saves; then the audio encoders.
//
//   encoders_bench [--frames N] [--repeats N] [--sizes 1280x720,1920x1080] [--no-sweep]
//
// Prints frames per second, CPU seconds per media second, bytes per second and, for the
// sweep, how many frames go in before the first packet comes out (the encoder's latency).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <spawn.h>
#include <string>
#include <vector>

#include "app/settings.h"
#include "audio/encoders/audio_encoders.h"
#include "base/os.h"
#include "video/x264/x264_encoder.h"

// Writes a raw clip for each size, encodes it in this process with RunOurs and in a child process
// with RunFfmpeg, and prints the medians of both. RunOurs builds a new encoder each time, so
// SetThreadOverride has to change the shared AppConfig profile before the call. The thread count
// that our encoder reports is then handed to ffmpeg. An optional sweep repeats RunOurs with other
// counts, and BenchAudio finishes with a generated tone. The clips, outputs and profile share one
// directory per process, which main removes at the end of a full run.
extern char** environ;

namespace {

// RunFfmpeg spells this rate out again as "-r 30" and "-g 150" (5 s of 30 frames), so the three
// must change together.
constexpr int kFps = 30;

// ok stays false on each early return, so a run that could not start is reported as failed.
struct Result {
    double wallSeconds = 0;
    double cpuSeconds = 0;
    uint64_t bytes = 0;
    int threads = 0;
    // Zero-based index of the frame that brought the first packet. It stays -1 for ffmpeg, where
    // it can't be observed, and Print then leaves the latency out.
    int firstOutputFrame = -1;
    bool ok = false;
};

// Adds user and system time: 1 s 250000 us of user time and 500000 us of system time give 1.75.
double CpuSeconds(const rusage& r) {
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// The steady clock has no meaningful zero, so only differences between two readings count.
double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The moving pattern of the tests, written once as raw I420 so both encoders read the same
// bytes from the same (memory-backed) file.
bool WriteRawInput(const std::string& path, int width, int height, int frames) {
    // The deleter closes the file on every return path and is not called for a null pointer.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file)
        return false;
    std::vector<uint8_t> y(static_cast<size_t>(width) * height);
    std::vector<uint8_t> uv(static_cast<size_t>(width / 2) * (height / 2));
    for (int f = 0; f < frames; ++f) {
        // The bright box is a fifth of the picture in each direction, and the remainder keeps it
        // inside. At width 1280 it is 256 wide and sx stays below 1024: frame 146 puts it at 1022,
        // frame 147 back at 5.
        int sx = (f * 7) % (width - width / 5), sy = (f * 3) % (height - height / 5);
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c) {
                bool in = c >= sx && c < sx + width / 5 && r >= sy && r < sy + height / 5;
                // Some texture so the encoder has real work: gradient plus a little noise.
                uint32_t noise = (static_cast<uint32_t>(r * 7919 + c * 104729 + f * 31) >> 3) & 7;
                // The background reaches at most 16 + 199 + 7 = 222, so it fits a byte and stays
                // darker than the box at 235.
                y[static_cast<size_t>(r) * width + c] =
                    in ? 235 : static_cast<uint8_t>(16 + ((c + r + f * 2) % 200) + noise);
            }
        if (std::fwrite(y.data(), 1, y.size(), file.get()) != y.size())
            return false;
        // I420 stores U before V. U changes from left to right and V from top to bottom, and
        // neither depends on the frame number, so only the luma moves.
        for (int plane = 0; plane < 2; ++plane) {
            for (int r = 0; r < height / 2; ++r)
                for (int c = 0; c < width / 2; ++c)
                    uv[static_cast<size_t>(r) * (width / 2) + c] = static_cast<uint8_t>(
                        128 + (plane ? (r - height / 4) : (c - width / 4)) / 4);
            if (std::fwrite(uv.data(), 1, uv.size(), file.get()) != uv.size())
                return false;
        }
    }
    return true;
}

// Encodes the clip in this process. RUSAGE_SELF covers all threads, so the encoder's own threads
// are counted, and the difference of two readings leaves out earlier work. Reading the file is
// inside the timed span, as it is for ffmpeg.
Result RunOurs(const std::string& path, int width, int height, int frames) {
    Result result;
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file)
        return result;
    x264_picture_t pic;
    if (x264_picture_alloc(&pic, X264_CSP_I420, width, height) < 0)
        return result;

    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    double start = Now();
    {
        // The inner block destroys the encoder before the clock is read again, so its setup and
        // teardown count, as ffmpeg's start and exit do.
        X264Encoder encoder(kFps, width, height, 8, "veryfast", false, 1000, 1000);
        result.threads = encoder.GetThreads();
        List<DataPacket> packets;
        List<PacketType> types;
        int32_t ctsOffset = 0;
        // Adds up the whole list after every call, so it relies on Encode leaving only that call's
        // packets there. The end of the drain loop relies on the same.
        auto count = [&](int frame) {
            if (!packets.empty() && result.firstOutputFrame < 0)
                result.firstOutputFrame = frame;
            for (const DataPacket& p : packets)
                result.bytes += p.size;
        };
        const size_t lumaSize = static_cast<size_t>(width) * height;
        for (int f = 0; f < frames; ++f) {
            // The planes are one block: read them in place.
            size_t got = std::fread(pic.img.plane[0], 1, lumaSize, file.get());
            // Plain reads fit because x264_picture_alloc gives I420 planes strides of exactly the
            // width and half the width. 1280x720 has 921600 luma bytes and 230400 for each chroma
            // plane, 1382400 in all.
            got += std::fread(pic.img.plane[1], 1, lumaSize / 4, file.get());
            got += std::fread(pic.img.plane[2], 1, lumaSize / 4, file.get());
            if (got != lumaSize * 3 / 2)
                break;
            // Timestamps are in milliseconds, rounded down: 0, 33, 66, 100. Working each one out
            // from f keeps the rounding from adding up.
            pic.i_pts = static_cast<int64_t>(f) * 1000 / kFps;
            if (!encoder.Encode(&pic, packets, types, static_cast<uint32_t>(pic.i_pts), ctsOffset))
                break;
            count(f);
        }
        // A null picture asks for the frames the encoder still holds back. Without this loop their
        // packets would be missing from the byte count.
        for (;;) {
            if (!encoder.Encode(nullptr, packets, types, 0, ctsOffset) || packets.empty())
                break;
            count(frames);
        }
    }
    result.wallSeconds = Now() - start;
    getrusage(RUSAGE_SELF, &after);
    result.cpuSeconds = CpuSeconds(after) - CpuSeconds(before);
    // Frees the planes from x264_picture_alloc, after the encoder that read them is gone.
    x264_picture_clean(&pic);
    result.ok = true;
    return result;
}

// Runs ffmpeg as a child process and waits for it. Its wall and CPU times therefore include
// starting the program.
Result RunFfmpeg(const std::string& input, const std::string& output, int width, int height,
                 int threads) {
    Result result;
    result.threads = threads;
    std::string size = std::to_string(width) + "x" + std::to_string(height);
    std::string threadText = std::to_string(threads);
    // Raw video has no header, so the format, size and rate must come before "-i" to describe the
    // input. "-y" lets each repeat overwrite the previous output.
    std::vector<std::string> args = {
        "ffmpeg",   "-nostdin", "-hide_banner", "-loglevel", "error",    "-f",   "rawvideo",
        "-pix_fmt", "yuv420p",  "-s",           size,        "-r",       "30",   "-i",
        input,      "-c:v",     "libx264",      "-preset",   "veryfast", "-crf", "22",
        "-maxrate", "1000k",    "-bufsize",     "1000k",     "-g",       "150",  "-threads",
        threadText, "-f",       "h264",         "-y",        output};
    // These pointers refer to the strings in args, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    // The spawn call finds the end of the arguments by this null.
    argv.push_back(nullptr);
    double start = Now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0)
        return result;
    int status = 0;
    rusage usage{};
    // wait4 returns the usage of this child alone, where RUSAGE_CHILDREN would add up all the
    // earlier ones.
    if (wait4(pid, &status, 0, &usage) != pid)
        return result;
    result.wallSeconds = Now() - start;
    result.cpuSeconds = CpuSeconds(usage);
    std::error_code ec;
    result.bytes = std::filesystem::file_size(output, ec);
    // If the size can't be read, bytes holds no real size, so ec has to be clear as well as the
    // exit status zero.
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !ec;
    return result;
}

// The run with the median CPU time, its wall time replaced by the median wall time.
Result Median(std::vector<Result> runs) {
    std::vector<double> walls;
    for (const Result& r : runs) {
        // One failed run makes the whole figure count as failed, rather than giving a median of
        // fewer runs.
        if (!r.ok)
            return r;
        walls.push_back(r.wallSeconds);
    }
    std::sort(runs.begin(), runs.end(),
              [](const Result& a, const Result& b) { return a.cpuSeconds < b.cpuSeconds; });
    std::sort(walls.begin(), walls.end());
    // With 3 runs this is index 1; with 4 it is index 2, the upper of the middle two. main asks
    // for at least one repeat, so the list is not empty.
    Result median = runs[runs.size() / 2];
    median.wallSeconds = walls[walls.size() / 2];
    return median;
}

void Print(const char* what, const std::string& size, const Result& r, int frames) {
    if (!r.ok) {
        std::printf("%-10s %-22s failed\n", size.c_str(), what);
        return;
    }
    // 150 frames at 30 fps are 5 media seconds, the divisor for both CPU time and bytes.
    double media = static_cast<double>(frames) / kFps;
    std::printf("%-10s %-22s threads %2d  %7.1f fps  %6.3f cpu-s/media-s  %9.0f bytes/s",
                size.c_str(), what, r.threads, frames / r.wallSeconds, r.cpuSeconds / media,
                r.bytes / media);
    // The index counts from zero, so 1 is added to give the number of frames put in.
    if (r.firstOutputFrame >= 0)
        std::printf("  first packet after %d frames", r.firstOutputFrame + 1);
    std::printf("\n");
}

// Uses the profile's own override ("threads=N" in the custom settings) to run the encoder
// with another thread count, as a user could; 0 leaves our choice, -1 asks for libx264's.
void SetThreadOverride(const std::string& profile, int threads) {
    // The file is deleted and created again so that no earlier override remains. With 0 nothing is
    // written to it, which leaves the encoder its own choice.
    AppConfig().Close();
    std::filesystem::remove(profile);
    AppConfig().Create(profile);
    if (threads != 0) {
        AppConfig().SetInt("Video Encoding", "UseCustomSettings", 1);
        AppConfig().SetString("Video Encoding", "CustomSettings",
                              threads < 0 ? "threads=auto" : "threads=" + std::to_string(threads));
    }
}

// Both factories have the same signature, so one loop can time either encoder on the same tone.
void BenchAudio() {
    const uint32_t blocks = 6000; // 60 s of 10 ms blocks
    std::vector<float> block(882);
    for (auto make : {&CreateAACEncoder, &CreateMP3Encoder}) {
        std::unique_ptr<AudioEncoder> enc = make(128);
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        double start = Now();
        uint64_t bytes = 0;
        for (uint32_t b = 0; b < blocks; ++b) {
            // Makes a 1000 Hz tone, the same in both channels. Counting samples across blocks
            // keeps the wave unbroken at block edges, and the highest index, 2645999, is still
            // exact in a float.
            for (int i = 0; i < 441; ++i)
                block[2 * i] = block[2 * i + 1] =
                    0.5f * std::sin(2.0f * 3.14159265f * 1000.0f * static_cast<float>(b * 441 + i) /
                                    44100.0f);
            // 441 samples at 44100 Hz last 10 ms.
            uint32_t timestamp = b * 10;
            DataPacket packet;
            // An AAC frame usually spans 1024 samples and an MP3 frame 1152, so a block of 441
            // can't complete one each time.
            if (enc->Encode(block.data(), 441, packet, timestamp))
                bytes += packet.size;
        }
        double wall = Now() - start;
        getrusage(RUSAGE_SELF, &after);
        // blocks / 100.0 is the media length, 60 seconds.
        std::printf("audio      %-22s %7.0fx real time  %6.4f cpu-s/media-s  %9.0f bytes/s\n",
                    enc->GetCodec(), (blocks / 100.0) / wall,
                    (CpuSeconds(after) - CpuSeconds(before)) / (blocks / 100.0),
                    bytes / (blocks / 100.0));
    }
}

} // namespace

int main(int argc, char** argv) {
    int frames = 150;
    int repeats = 3;
    std::vector<std::pair<int, int>> sizes = {{1280, 720}, {1920, 1080}};
    bool sweep = true;
    for (int i = 1; i < argc; ++i) {
        // An option given last without its value fails this test and ends at the usage message.
        if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) {
            // atoi returns 0 for text that is not a number, so that also becomes 10 frames.
            frames = std::max(10, std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--sizes") && i + 1 < argc) {
            sizes.clear();
            for (const std::string& s : Split(argv[++i], ',')) {
                int w = 0, h = 0;
                // Entries that don't parse are dropped. Sizes are rounded down to even numbers
                // because 4:2:0 chroma halves them: 853x481 becomes 852x480.
                if (std::sscanf(s.c_str(), "%dx%d", &w, &h) == 2 && w > 0 && h > 0)
                    sizes.emplace_back(w & ~1, h & ~1);
            }
        } else if (!std::strcmp(argv[i], "--repeats") && i + 1 < argc) {
            repeats = std::max(1, std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--no-sweep")) {
            sweep = false;
        } else {
            std::fprintf(stderr,
                         "usage: %s [--frames N] [--repeats N] [--sizes WxH,...] [--no-sweep]\n",
                         argv[0]);
            return 2;
        }
    }

    std::filesystem::path dir = std::filesystem::exists("/dev/shm")
                                    ? std::filesystem::path("/dev/shm")
                                    : std::filesystem::temp_directory_path();
    // The process id keeps benches running at the same time out of each other's files.
    dir /= "tidra_encoders_bench_" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    const std::string profile = (dir / "profile.ini").string();

    std::printf("%d cores, %d frames at %d fps per run\n", OSGetTotalCores(), frames, kFps);
    for (auto [width, height] : sizes) {
        std::string size = std::to_string(width) + "x" + std::to_string(height);
        std::string input = (dir / (size + ".yuv")).string();
        if (!WriteRawInput(input, width, height, frames)) {
            std::fprintf(stderr, "could not write %s\n", input.c_str());
            return 1;
        }
        // Opens a profile without an override before the first encoder is built.
        SetThreadOverride(profile, 0);
        // One untimed pass of each warms the page cache and the libraries.
        Result ours = RunOurs(input, width, height, std::min(frames, 20));
        // Only the side effects matter here, so the result is dropped.
        RunFfmpeg(input, (dir / "warm.h264").string(), width, height, ours.threads);
        // The machine is shared: alternate the two, several times, and keep the medians.
        std::vector<Result> oursRuns, theirsRuns;
        for (int r = 0; r < repeats; ++r) {
            oursRuns.push_back(RunOurs(input, width, height, frames));
            theirsRuns.push_back(
                RunFfmpeg(input, (dir / "ffmpeg.h264").string(), width, height, ours.threads));
        }
        ours = Median(oursRuns);
        Result theirs = Median(theirsRuns);
        Print("X264Encoder", size, ours, frames);
        Print("ffmpeg libx264", size, theirs, frames);
        // Both encode the same number of frames, so the fps ratio is the wall times turned round:
        // 2 s for ours against 3 s gives 1.5.
        if (ours.ok && theirs.ok)
            std::printf("%-10s CPU ours/ffmpeg %.3f, fps ours/ffmpeg %.3f\n", size.c_str(),
                        ours.cpuSeconds / theirs.cpuSeconds, theirs.wallSeconds / ours.wallSeconds);
        if (sweep) {
            int cores = OSGetTotalCores();
            // Counts above the number of cores are skipped. -1 always passes that test, so
            // libx264's own choice is run on every machine.
            for (int threads : {1, 2, 3, 4, 6, 8, 12, -1}) {
                if (threads > cores)
                    continue;
                SetThreadOverride(profile, threads);
                Result r = RunOurs(input, width, height, frames);
                Print(threads ? "X264Encoder threads=" : "X264Encoder auto", size, r, frames);
            }
            SetThreadOverride(profile, 0);
        }
        // At 1920x1080, 150 frames take about 467 MB, possibly in memory, so each clip goes before
        // the next is written.
        std::filesystem::remove(input);
    }
    BenchAudio();
    // Closed first because the open profile lies in the directory removed next.
    AppConfig().Close();
    std::error_code ec;
    // With an error code, a failed removal does not throw.
    std::filesystem::remove_all(dir, ec);
    return 0;
}
