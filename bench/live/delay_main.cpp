// How far behind real time a live stream reaches a viewer, second by second: reads
// ffprobe's packet lines ("codec_type,pts_time" as CSV, as they arrive from a pull) on
// stdin and compares each packet's media time with the wall time since the publisher's
// stream began.
//
//   live_bench_delay START_WALL_MS
//
// START_WALL_MS: CLOCK_REALTIME in ms at the publisher's stream time 0 (its start, as near
// as the caller knows it). Output lines:
//   second N delay S audio_packets A video_packets V   (one per second of wall time)
//   delay.min S / delay.first S / delay.last S / delay.max S / delay.growth S
//   gap.audio_max S    (the longest wait between two audio packets)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

double NowMs() {
    using namespace std::chrono;
    return double(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: live_bench_delay START_WALL_MS\n");
        return 64;
    }
    const double start = std::atof(argv[1]);
    std::string line;
    double newestMedia = 0, lastAudioWall = 0, audioGapMax = 0;
    long second = -1;
    int audio = 0, video = 0;
    std::vector<double> delays;
    auto report = [&](double wall) {
        const double delay = (wall - start) / 1000.0 - newestMedia;
        delays.push_back(delay);
        std::printf("second %ld delay %.2f audio_packets %d video_packets %d\n", second, delay,
                    audio, video);
        std::fflush(stdout);
        audio = video = 0;
    };
    while (std::getline(std::cin, line)) {
        const double wall = NowMs();
        const long nowSecond = long((wall - start) / 1000.0);
        if (second < 0)
            second = nowSecond;
        while (nowSecond > second) {
            report(start + double(second + 1) * 1000.0);
            ++second;
        }
        std::istringstream fields(line);
        std::string index, pts; // codec_type, pts_time
        if (!std::getline(fields, index, ',') || !std::getline(fields, pts, ','))
            continue;
        if (pts.empty() || pts == "N/A")
            continue;
        newestMedia = std::max(newestMedia, std::atof(pts.c_str()));
        if (index == "audio") {
            ++audio;
            if (lastAudioWall > 0)
                audioGapMax = std::max(audioGapMax, (wall - lastAudioWall) / 1000.0);
            lastAudioWall = wall;
        } else {
            ++video;
        }
    }
    if (delays.empty())
        return 1;
    const size_t n = delays.size();
    const size_t tail = std::min<size_t>(5, n);
    double first = 0, last = 0;
    for (size_t i = 0; i < tail; ++i) {
        first += delays[i] / double(tail);
        last += delays[n - tail + i] / double(tail);
    }
    std::printf("delay.min %.2f\n", *std::min_element(delays.begin(), delays.end()));
    std::printf("delay.first %.2f\ndelay.last %.2f\ndelay.max %.2f\ndelay.growth %.2f\n", first,
                last, *std::max_element(delays.begin(), delays.end()), last - first);
    std::printf("gap.audio_max %.2f\n", audioGapMax);
    return 0;
}
