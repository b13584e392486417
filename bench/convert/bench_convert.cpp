// Prints the time of one 4:2:0 conversion per path and per worker count, for the output
// sizes a session uses. Frames alternate between two buffers as in the video loop so the
// figures include the memory traffic of a frame that is not already in cache.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "base/os.h"
#include "video/convert/convert.h"

namespace {

// Times the conversion of random BGRA pictures into separate Y, U and V planes, first called
// directly on each supported path and then through ConvertWorkers. Buffers owns two source
// pictures and two sets of planes, and Planes(i) lends out pointers into set i, which stay valid
// only while the Buffers object lives. Measure passes 0 and 1 in turn to the lambda it is given,
// which picks the pair to use.
struct Buffers {
    int width, height, pitch;
    std::vector<uint8_t> bgra[2];
    std::vector<uint8_t> planes[2][3];

    Buffers(int w, int h) : width(w), height(h), pitch(w * 4) {
        std::mt19937 rng(7);
        for (auto& b : bgra) {
            b.resize(static_cast<size_t>(pitch) * h);
            for (auto& v : b)
                v = static_cast<uint8_t>(rng());
        }
        for (auto& pic : planes) {
            pic[0].resize(static_cast<size_t>(w) * h);
            // Each chroma plane has half the width and half the height: 852x480 gives 426x240
            // samples.
            pic[1].resize(static_cast<size_t>(w / 2) * (h / 2));
            pic[2].resize(static_cast<size_t>(w / 2) * (h / 2));
        }
    }
    Planes420 Planes(int i) {
        Planes420 p;
        p.plane[0] = planes[i][0].data();
        p.plane[1] = planes[i][1].data();
        p.plane[2] = planes[i][2].data();
        p.stride[0] = width;
        p.stride[1] = p.stride[2] = width / 2;
        return p;
    }
};

struct Figures {
    double median, best;
};

// Times each call separately, so one slow frame moves neither the median nor the best.
template <typename F> Figures Measure(int iterations, F&& convertFrame) {
    std::vector<double> times;
    for (int i = 0; i < iterations; i++) {
        auto t0 = std::chrono::steady_clock::now();
        convertFrame(i & 1);
        auto t1 = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::sort(times.begin(), times.end());
    // After sorting, the middle entry is the median; with 400 times that is index 200.
    return {times[times.size() / 2], times.front()};
}

} // namespace

int main(int argc, char** argv) {
    int iterations = argc > 1 ? std::atoi(argv[1]) : 400;
    std::printf("4:2:0 conversion, %d frames per figure, %d cores\n", iterations,
                OSGetTotalCores());
    std::printf("%-10s %-6s %-8s %12s %10s\n", "size", "path", "threads", "median ms", "best ms");
    const std::pair<int, int> sizes[] = {{1280, 720}, {1920, 1080}, {852, 480}};
    for (auto [w, h] : sizes) {
        Buffers buf(w, h);
        for (ConvertPath path : {ConvertPath::Plain, ConvertPath::SSE2, ConvertPath::AVX2}) {
            if (!ConvertPathSupported(path))
                continue;
            // The range 0 to h covers the whole picture in one call.
            Figures f = Measure(iterations, [&](int i) {
                Convert444To420(buf.bgra[i].data(), w, buf.pitch, 0, h, buf.Planes(i), path);
            });
            std::printf("%4dx%-5d %-6s %-8d %12.3f %10.3f\n", w, h, ConvertPathName(path).data(), 1,
                        f.median, f.best);
        }
        // The last entry is the count chosen for this machine; if that is 1, 2 or 3, its row is
        // printed twice.
        const int workerCounts[] = {1, 2, 3, ConvertWorkerCount(OSGetTotalCores())};
        for (int n : workerCounts) {
            // Built outside Measure, so setting up the workers is not part of the frame times.
            ConvertWorkers workers(n, w, h, BestConvertPath());
            Figures f = Measure(iterations, [&](int i) {
                // Start and Wait are timed together, and Wait ends one frame before the next one
                // starts.
                workers.Start(buf.bgra[i].data(), buf.pitch, buf.Planes(i));
                workers.Wait();
            });
            std::printf("%4dx%-5d %-6s %-8d %12.3f %10.3f  (workers, start to done)\n", w, h,
                        ConvertPathName(BestConvertPath()).data(), n, f.median, f.best);
        }
    }
    return 0;
}
