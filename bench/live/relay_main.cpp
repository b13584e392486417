// A slow uplink for the live benchmarks: forwards 127.0.0.1:<printed port> to TARGET_PORT
// at BYTES_PER_SECOND (the answers unthrottled) until it is sent SIGINT or SIGTERM.
//
//   live_bench_relay TARGET_PORT BYTES_PER_SECOND
//
// Prints "port N" once listening, and "forwarded BYTES" at the end.
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "throttled_relay.h"

int main(int argc, char** argv) {
    if (argc != 3 || std::atoi(argv[1]) <= 0 || std::atol(argv[2]) <= 0) {
        std::fprintf(stderr, "usage: live_bench_relay TARGET_PORT BYTES_PER_SECOND\n");
        return 64;
    }
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    // Blocked before the relay's threads start, so only the wait below takes them.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    ThrottledRelay relay(std::atoi(argv[1]), uint32_t(std::atol(argv[2])));
    std::printf("port %d\n", relay.Port());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop, &signal);
    std::printf("forwarded %llu\n", static_cast<unsigned long long>(relay.BytesForwarded()));
    return 0;
}
