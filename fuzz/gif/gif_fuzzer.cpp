// Feeds arbitrary bytes through the GIF path as an image source does: structure, then
// every frame decoded in order and then played back for a while.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sources/gif_animation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GifAnimation gif;
    std::string error;
    if (!gif.Open(std::vector<uint8_t>(data, data + size), error))
        return 0;
    volatile uint8_t sink = 0;
    for (size_t i = 0; i < gif.FrameCount() && i < 64; ++i) {
        if (!gif.DecodeFrame(i, error))
            break;
        sink = sink + gif.Pixels()[0];
    }
    GifPlayback playback;
    playback.Reset(gif.FrameDelays(), gif.LoopCount());
    for (int tick = 0; tick < 16; ++tick) {
        if (playback.Tick(0.05f * float(tick)))
            gif.DecodeFrame(playback.Frame(), error);
    }
    return 0;
}
