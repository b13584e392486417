// Feeding a stream at the pace of the media, and pulling the live stream back with ffmpeg.
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "output_test_support.h"

// Hands the packets over at the pace of their timestamps, as the video loop does; `each`
// runs after every packet and may end the feeding early by returning false.
template <typename Each>
void Feed(NetworkStream& stream, const std::vector<Packet>& packets, Each each) {
    const auto start = std::chrono::steady_clock::now();
    for (const Packet& p : packets) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(p.timestamp));
        stream.SendPacket(p.data.data(), uint32_t(p.data.size()), p.timestamp, p.type);
        if (!each(p))
            break;
    }
}

// Pulls the live stream into a file with ffmpeg on a thread of its own; the stream's end
// (the publisher going away) ends it, and a time limit of its own guards a hang.
class Puller {
public:
    // inputOptions: ffmpeg's options for reading the stream.
    Puller(const std::string& url, const std::string& file, int seconds,
           const std::string& inputOptions = "") {
        thread = std::thread([url, file, seconds, inputOptions, this] {
            // The server keeps a player waiting after the publisher leaves: the time limit
            // (an interrupt, so the file is finished properly) ends the pull.
            result = RunCommand("timeout -k 5 -s INT " + std::to_string(seconds) +
                                " ffmpeg -nostdin -v error " + inputOptions + " -i '" + url +
                                "' -c copy -f flv -y '" + file + "'");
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
