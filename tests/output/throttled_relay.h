// A TCP relay on 127.0.0.1 that forwards what a client sends to a target port at a fixed
// byte rate (the other direction unthrottled): a slow uplink between publisher and server.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class ThrottledRelay {
public:
    ThrottledRelay(int targetPort, uint32_t bytesPerSecond);
    ~ThrottledRelay();
    ThrottledRelay(const ThrottledRelay&) = delete;
    ThrottledRelay& operator=(const ThrottledRelay&) = delete;

    int Port() const { return port; }
    uint64_t BytesForwarded() const { return forwarded; }

private:
    void AcceptLoop();
    void Forward(int from, int to, bool throttled);

    int targetPort;
    uint32_t rate;
    int listenFd = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::atomic<uint64_t> forwarded{0};
    std::thread acceptThread;
    std::mutex mutex;
    std::vector<std::thread> workers;
    std::vector<int> sockets;
};
