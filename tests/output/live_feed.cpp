#include "live_feed.h"

#include <algorithm>
#include <fstream>
#include <numeric>

LiveMaterial::LiveMaterial(const Material& m) : packets(m.packets) {
    // A shift by a whole number of these keeps every picture on the frame grid as the
    // material has it in whole milliseconds (100 ms, three pictures, at 30 fps).
    const uint32_t fps = std::max<uint32_t>(m.format.fps, 1);
    gridPeriod = 1000 / std::gcd(1000u, fps);
    nextAudio = Following(0, true);
    nextVideo = Following(0, false);
}

size_t LiveMaterial::Following(size_t from, bool audio) const {
    while (from < packets.size() && (packets[from].type == PacketType_Audio) != audio)
        ++from;
    return from;
}

const Packet* LiveMaterial::Next() {
    const bool haveAudio = nextAudio < packets.size();
    const bool haveVideo = nextVideo < packets.size();
    if (!haveAudio && !haveVideo)
        return nullptr;
    const int64_t videoTime = haveVideo ? packets[nextVideo].timestamp + videoShift : 0;
    if (haveAudio && (!haveVideo || packets[nextAudio].timestamp <= videoTime)) {
        current = packets[nextAudio];
        lastTime = current.timestamp;
        nextAudio = Following(nextAudio + 1, true);
        return &current;
    }
    current = packets[nextVideo];
    current.timestamp = uint32_t(videoTime);
    const int64_t shown = videoTime + CompositionOffset(current);
    lastVideoTime = lastTime = videoTime;
    latestShown = std::max(latestShown, shown);
    nextVideo = Following(nextVideo + 1, false);
    return &current;
}

void LiveMaterial::SkipToKeyFrame() {
    size_t key = nextVideo;
    while (key < packets.size() && packets[key].type != PacketType_VideoHighest)
        ++key;
    nextVideo = key;
    if (key == packets.size() || lastVideoTime < 0)
        return;
    // Decoded after every picture handed over and shown after all of them, as an encoder's
    // key frame is, and not before the packet handed over last: the first shift of the
    // grid's period that puts it there.
    const int64_t decodeTime = packets[key].timestamp;
    const int64_t showTime = decodeTime + CompositionOffset(packets[key]);
    const int64_t least = std::max(
        {lastVideoTime + 1 - decodeTime, latestShown + 1 - showTime, lastTime - decodeTime});
    const int64_t period = gridPeriod;
    videoShift = (least >= 0 ? (least + period - 1) / period : -(-least / period)) * period;
    ++skips;
}

bool WaitForPlayer(const std::string& serverLog, const std::string& playPath,
                   std::chrono::seconds limit) {
    const std::string line = "play: name='" + playPath + "'";
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The log of a whole test run grows to megabytes: each look reads only what is new (and
    // enough before it for a line cut in two).
    std::streamoff read = 0;
    for (;;) {
        std::ifstream in(serverLog, std::ios::binary | std::ios::ate);
        const std::streamoff size = in.tellg();
        const std::streamoff from = std::max<std::streamoff>(0, read - std::streamoff(line.size()));
        std::string content(size_t(std::max<std::streamoff>(0, size - from)), '\0');
        in.seekg(from);
        in.read(content.data(), std::streamsize(content.size()));
        if (content.find(line) != std::string::npos)
            return true;
        read = std::max(from, size);
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}
