#include "throttled_relay.h"

#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int Connect(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(uint16_t(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

ThrottledRelay::ThrottledRelay(int target, uint32_t bytesPerSecond)
    : targetPort(target), rate(bytesPerSecond) {
    listenFd = socket(AF_INET, SOCK_STREAM, 0);
    // A small receive window, so the sender feels the limit instead of filling a large
    // kernel buffer first.
    int small = 8192;
    setsockopt(listenFd, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    // An Ethernet-sized segment: on loopback's 64 KiB segments the sender's kernel would
    // start with a buffer of megabytes and hide the slow link for many seconds.
    int mss = 1460;
    setsockopt(listenFd, IPPROTO_TCP, TCP_MAXSEG, &mss, sizeof(mss));
    int on = 1;
    setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    listen(listenFd, 4);
    socklen_t len = sizeof(addr);
    getsockname(listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    acceptThread = std::thread(&ThrottledRelay::AcceptLoop, this);
}

ThrottledRelay::~ThrottledRelay() {
    stopping = true;
    shutdown(listenFd, SHUT_RDWR);
    acceptThread.join();
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (int fd : sockets)
            shutdown(fd, SHUT_RDWR);
    }
    for (std::thread& t : workers)
        t.join();
    for (int fd : sockets)
        close(fd);
    close(listenFd);
}

void ThrottledRelay::AcceptLoop() {
    while (!stopping) {
        pollfd p{listenFd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        int client = accept(listenFd, nullptr, nullptr);
        if (client < 0)
            continue;
        int server = Connect(targetPort);
        std::lock_guard<std::mutex> lock(mutex);
        sockets.push_back(client);
        if (server < 0) {
            shutdown(client, SHUT_RDWR);
            continue;
        }
        sockets.push_back(server);
        workers.emplace_back(&ThrottledRelay::Forward, this, client, server, true);
        workers.emplace_back(&ThrottledRelay::Forward, this, server, client, false);
    }
}

void ThrottledRelay::Forward(int from, int to, bool throttled) {
    using Clock = std::chrono::steady_clock;
    // A link saves up no capacity while idle: after a pause it goes on at its rate, not in a
    // burst that makes up for the pause. At most this much time's worth is carried over.
    constexpr auto kCarriedOver = std::chrono::milliseconds(50);
    auto start = Clock::now();
    uint64_t total = 0;
    std::vector<char> buffer(throttled ? std::max<uint32_t>(rate / 50, 512) : 65536);
    while (!stopping) {
        pollfd p{from, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        ssize_t n = recv(from, buffer.data(), buffer.size(), 0);
        if (n <= 0)
            break;
        for (ssize_t sent = 0; sent < n;) {
            ssize_t w = send(to, buffer.data() + sent, size_t(n - sent), MSG_NOSIGNAL);
            if (w <= 0) {
                shutdown(from, SHUT_RDWR);
                return;
            }
            sent += w;
        }
        total += uint64_t(n);
        if (throttled) {
            forwarded += uint64_t(n);
            // Hold back until the bytes so far fit the rate.
            auto due = start + std::chrono::microseconds(total * 1000000 / rate);
            const auto now = Clock::now();
            if (due + kCarriedOver < now) {
                start += now - kCarriedOver - due;
                due = now - kCarriedOver;
            }
            std::this_thread::sleep_until(due);
        }
    }
    shutdown(to, SHUT_WR);
}
