// Feeding a stream at the pace of the media, and pulling the live stream back with ffmpeg.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "output_test_support.h"

// Pre-encoded material handed over as a live encoder hands over its output. Asked for a key
// frame, an encoder makes its next picture one; the material has its own only every so
// often, so the pictures go on from its next key frame at once, stamped after every picture
// handed over so far and on the frame grid. The sound goes on as it was.
class LiveMaterial {
public:
    explicit LiveMaterial(const Material& m);
    // The next packet by its time as handed over; null at the end of the material.
    const Packet* Next();
    // The next picture is the material's next key frame (none: no more pictures).
    void SkipToKeyFrame();
    int Skips() const { return skips; }

private:
    size_t Following(size_t from, bool audio) const;

    const std::vector<Packet>& packets;
    size_t nextAudio = 0, nextVideo = 0;
    int64_t videoShift = 0;     // ms added to the material's picture times
    int64_t lastVideoTime = -1; // of the newest picture handed over
    int64_t latestShown = -1;   // the latest presentation time handed over
    int64_t lastTime = -1;      // of the packet handed over last
    uint32_t gridPeriod = 100;
    int skips = 0;
    Packet current;
};

// Hands the material over at the pace of its timestamps, as the video loop does, and answers
// the key frames the host is asked for; `each` runs after every packet (as handed over) and
// may end the feeding early by returning false. Returns how many key frames were answered.
template <typename Each>
int Feed(NetworkStream& stream, const Material& m, TestHost& host, Each each) {
    LiveMaterial live(m);
    int answered = host.keyframeRequests;
    const auto start = std::chrono::steady_clock::now();
    while (const Packet* p = live.Next()) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(p->timestamp));
        stream.SendPacket(p->data.data(), uint32_t(p->data.size()), p->timestamp, p->type);
        if (!each(*p))
            break;
        if (const int asked = host.keyframeRequests; asked != answered) {
            answered = asked;
            live.SkipToKeyFrame();
        }
    }
    return live.Skips();
}

// Waits up to `limit` for the server's log to say that a player joined the stream. A viewer
// that is there before the stream starts gets it from its first key frame; one that joins
// later waits for the next key frame to pass, which a slow link may put off for seconds.
bool WaitForPlayer(const std::string& serverLog, const std::string& playPath,
                   std::chrono::seconds limit);

// Pulls the live stream into a file with ffmpeg on a thread of its own. The server keeps a
// player waiting after the publisher leaves, and ffmpeg, waiting in a read, does not take an
// interrupt then: a kill would end the pull and leave the file without what ffmpeg still
// held. So the pull ends when nothing has come for idleSeconds, which finishes the file;
// a time limit well past the stream's end only guards a hang.
class Puller {
public:
    // streamSeconds: the longest the stream runs from now on; inputOptions: ffmpeg's options
    // for reading it; idleSeconds: the longest wait for its data (the start included).
    Puller(const std::string& url, const std::string& file, int streamSeconds,
           const std::string& inputOptions = "", int idleSeconds = 5) {
        const int limit = streamSeconds + idleSeconds + 15;
        thread = std::thread([=, this] {
            result = RunCommand("timeout -k 5 -s INT " + std::to_string(limit) +
                                " ffmpeg -nostdin -v error -rw_timeout " +
                                std::to_string(idleSeconds * 1000000) + " " + inputOptions +
                                " -i '" + url + "' -c copy -f flv -y '" + file + "'");
        });
    }
    ~Puller() { Wait(); }
    void Wait() {
        if (thread.joinable())
            thread.join();
    }
    CommandResult result;

private:
    std::thread thread;
};
