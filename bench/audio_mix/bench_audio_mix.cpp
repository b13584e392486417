// Prints the time of the audio loop's per-block arithmetic (one 10 ms stereo block, 882
// floats) on each path: scaling, mixing with clamping and the whole desktop + microphone
// step.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "audio/mix/mix.h"

namespace {

// Runs each block operation many times over the same buffers and prints the mean time per call.
// main goes through the supported paths and hands each operation to NanosPerCall as a lambda. The
// clock is read only before and after the whole loop, so the cost of reading it is spread over all
// the calls.
template <typename F> double NanosPerCall(int iterations, F&& f) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < iterations; i++)
        f();
    auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / iterations;
}

} // namespace

int main(int argc, char** argv) {
    const int iterations = argc > 1 ? std::atoi(argv[1]) : 200000;
    // The fixed seed gives every run and every path the same samples.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> desktop(882), mic(882), source(882);
    for (float& v : source)
        v = dist(rng);
    std::printf("audio mixing, one 441-frame stereo block, %d calls per figure\n", iterations);
    std::printf("%-28s %-6s %10s\n", "operation", "path", "ns/block");
    for (MixPath path : {MixPath::Plain, MixPath::SSE2}) {
        if (!MixPathSupported(path))
            continue;
        const char* name = MixPathName(path).data();
        // Alternate factors so the buffer stays in range over many calls.
        bool flip = false;
        // flip starts false, so the first call scales by 0.5 and the second by 2.0, and each pair
        // cancels out.
        double scale = NanosPerCall(
            iterations, [&] { ScaleAudio(desktop, (flip = !flip) ? 0.5f : 2.0f, path); });
        std::printf("%-28s %-6s %10.1f\n", "scale", name, scale);
        // Refilling desktop before each call keeps the sums from building up from one call to the
        // next.
        double mix = NanosPerCall(iterations, [&] {
            std::copy(source.begin(), source.end(), desktop.begin());
            MixAudio(desktop, source, path);
        });
        std::printf("%-28s %-6s %10.1f\n", "copy + mix with clamping", name, mix);
        const MixLevels levels{0.8f, 1.5f, true};
        // Both buffers are refilled, so each call starts from the same input.
        double both = NanosPerCall(iterations, [&] {
            std::copy(source.begin(), source.end(), desktop.begin());
            std::copy(source.begin(), source.end(), mic.begin());
            MixDesktopAndMic(desktop, mic, true, levels, path);
        });
        std::printf("%-28s %-6s %10.1f\n", "copies + desktop/mic step", name, both);
    }
    return 0;
}
