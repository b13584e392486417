// The demo room's audience: once a host has gone live, a few viewers chat, send gifts and
// a red packet into the room's chat group, so the host's chat panel shows life. The
// messages come from the data file's "viewers" array (objects of the chat group's wire
// form); the n-th goes out firstDelay + n * spacing after the live start. A new live start
// of the same group plays them again from the start.
//
// Threads: HostWentLive from any thread; the messages are published on a thread of this
// object's own, which the destructor stops.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct SimViewerOptions {
    std::string broker; // "tcp://host:port"
    std::string user;   // MQTT user name and password
    std::string password;
    std::chrono::milliseconds firstDelay{3000};
    std::chrono::milliseconds spacing{2000};
};

class SimViewers {
public:
    // `messages`: the payloads to publish, in order (UTF-8 JSON texts).
    SimViewers(SimViewerOptions options, std::vector<std::string> messages);
    ~SimViewers();
    SimViewers(const SimViewers&) = delete;
    SimViewers& operator=(const SimViewers&) = delete;

    void HostWentLive(const std::string& group);

private:
    using Clock = std::chrono::steady_clock;
    struct Room {
        Clock::time_point start;
        size_t next = 0; // the next message to publish
    };

    void Run();
    bool Publish(void*& client, const std::string& group, const std::string& payload);

    SimViewerOptions options;
    std::vector<std::string> messages;
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;                 // guarded by mutex
    std::map<std::string, Room> rooms; // guarded by mutex
    std::thread thread;
};
