// Test helpers around the real sound server of scripts/with-services: sinks of our own
// (loaded as modules, so parallel tests never share one), tones played into them by
// pacat, and a capture loop that polls a source as the audio thread does.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "audio/capture/audio_capture.h"
#include "base/os.h"

extern char** environ;

namespace pulse_test {

inline bool HaveServer() {
    return std::getenv("PULSE_SERVER") != nullptr;
}

#define REQUIRE_PULSE()                                                                            \
    do {                                                                                           \
        if (!pulse_test::HaveServer())                                                             \
            GTEST_SKIP() << "PULSE_SERVER is not set: run under scripts/with-services -s pulse";   \
    } while (0)

inline std::string RunCommand(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, pipe))
        out.append(buf, n);
    int rc = pclose(pipe);
    if (status)
        *status = rc;
    return out;
}

inline std::string UniqueName(const char* what) {
    static int counter = 0;
    return "tidra_test_" + std::string(what) + "_" + std::to_string(getpid()) + "_" +
           std::to_string(counter++);
}

// A null sink of its own; its monitor is a capture source with the sink's format.
class TestSink {
public:
    // `args` adds module arguments such as "rate=48000 channels=6 channel_map=...".
    explicit TestSink(const std::string& args, const char* what = "sink") : name(UniqueName(what)) {
        int status = 0;
        std::string out = RunCommand("pactl load-module module-null-sink sink_name=" + name +
                                         " sink_properties=device.description=" + name + " " + args,
                                     &status);
        module = std::atoi(out.c_str());
        if (status != 0 || module <= 0)
            ADD_FAILURE() << "could not load a null sink: " << out;
    }
    ~TestSink() { Unload(); }
    void Unload() {
        if (module > 0)
            RunCommand("pactl unload-module " + std::to_string(module));
        module = -1;
    }
    std::string Monitor() const { return name + ".monitor"; }

    std::string name;
    int module = -1;
};

struct Tone {
    double frequency, amplitude;
};

// Plays `seconds` of one tone per channel (interleaved float) into a sink with pacat.
class TonePlayer {
public:
    TonePlayer(const std::string& sink, int rate, const std::vector<Tone>& channels,
               const std::string& channelMap, double seconds)
        : file("/tmp/" + UniqueName("tone") + ".raw") {
        {
            std::ofstream out(file, std::ios::binary);
            const size_t frames = static_cast<size_t>(rate * seconds);
            for (size_t i = 0; i < frames; i++)
                for (const Tone& t : channels) {
                    float v = static_cast<float>(t.amplitude *
                                                 std::sin(2 * M_PI * t.frequency * i / rate));
                    out.write(reinterpret_cast<const char*>(&v), sizeof v);
                }
        }
        std::vector<std::string> args = {"pacat",
                                         "--playback",
                                         "--device=" + sink,
                                         "--format=float32le",
                                         "--rate=" + std::to_string(rate),
                                         "--channels=" + std::to_string(channels.size()),
                                         "--raw"};
        if (!channelMap.empty())
            args.push_back("--channel-map=" + channelMap);
        args.push_back(file);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid, "pacat", nullptr, nullptr, argv.data(), environ) != 0) {
            ADD_FAILURE() << "could not start pacat";
            pid = -1;
        }
    }
    ~TonePlayer() {
        if (Running())
            kill(pid, SIGTERM);
        Reap(true);
        std::remove(file.c_str());
    }
    bool Running() {
        Reap(false);
        return pid > 0;
    }

private:
    void Reap(bool block) {
        if (pid > 0 && waitpid(pid, nullptr, block ? 0 : WNOHANG) == pid)
            pid = -1;
    }
    std::string file;
    pid_t pid = -1;
};

struct Capture {
    std::vector<float> samples; // 44.1 kHz stereo, every block in order
    std::vector<uint32_t> timestamps;
    int badBlocks = 0; // blocks that did not have 441 frames
};

// Polls like the audio loop (about every 10 ms) until `done` or the time limit.
template <typename Done>
void CaptureWhile(AudioSource& source, Capture& capture, Done&& keepGoing,
                  uint64_t limitMs = 20000) {
    const uint64_t deadline = OSGetTime() + limitMs;
    while (keepGoing() && OSGetTime() < deadline) {
        int32_t r;
        while ((r = source.QueryAudio()) != NoAudioAvailable) {
            if (r == ContinueAudioQuery)
                continue;
            float* block = nullptr;
            uint32_t frames = 0, timestamp = 0;
            if (!source.GetBuffer(block, frames, timestamp))
                break;
            if (frames != kAudioBlockFrames)
                capture.badBlocks++;
            capture.samples.insert(capture.samples.end(), block, block + 2 * frames);
            capture.timestamps.push_back(timestamp);
        }
        OSSleep(10);
    }
}

// Amplitude of a sine of `frequency` in `channel` (0 left, 1 right, 2 left + right,
// 3 left - right) of the 100 ms window starting at frame `start`.
inline double Amplitude(const std::vector<float>& stereo, size_t start, int channel,
                        double frequency) {
    const size_t n = kAudioOutputRate / 10;
    double re = 0, im = 0;
    for (size_t i = 0; i < n; i++) {
        const float l = stereo[2 * (start + i)], r = stereo[2 * (start + i) + 1];
        const double x = channel == 0 ? l : channel == 1 ? r : channel == 2 ? l + r : l - r;
        const double phase = 2 * M_PI * frequency * i / kAudioOutputRate;
        re += x * std::cos(phase);
        im += x * std::sin(phase);
    }
    return 2 * std::sqrt(re * re + im * im) / n;
}

// The amplitude over the windows where the tone is strongest: the median of the windows
// within 20 % of the loudest, so that a window straddling the tone's start does not count.
inline double ToneLevel(const std::vector<float>& stereo, int channel, double frequency) {
    const size_t frames = stereo.size() / 2, n = kAudioOutputRate / 10;
    std::vector<double> levels;
    for (size_t start = 0; start + n <= frames; start += n / 2)
        levels.push_back(Amplitude(stereo, start, channel, frequency));
    if (levels.empty())
        return 0;
    double peak = *std::max_element(levels.begin(), levels.end());
    std::vector<double> strong;
    for (double v : levels)
        if (v >= 0.8 * peak)
            strong.push_back(v);
    std::sort(strong.begin(), strong.end());
    return strong[strong.size() / 2];
}

// Plays the tones and captures while they play (and a little after).
inline Capture PlayAndCapture(AudioSource& source, const std::string& sink, int rate,
                              const std::vector<Tone>& tones, const std::string& channelMap,
                              double seconds = 1.5) {
    Capture capture;
    source.StartCapture();
    {
        TonePlayer player(sink, rate, tones, channelMap, seconds);
        CaptureWhile(source, capture, [&] { return player.Running(); });
    }
    uint64_t until = OSGetTime() + 300;
    CaptureWhile(source, capture, [&] { return OSGetTime() < until; });
    source.StopCapture();
    return capture;
}

} // namespace pulse_test
