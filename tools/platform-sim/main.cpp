// tidra-platform-sim: a local stand-in for the live-commerce platform's API, for tests
// and the demo. Prints "tidra-platform-sim: listening on http://HOST:PORT" on standard
// output once it accepts requests, then logs each request on standard error. Ends on
// SIGTERM or SIGINT.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <string>
#include <thread>

#include "base/paths.h"
#include "sim_server.h"

namespace {

void Usage() {
    std::fprintf(stderr,
                 "usage: tidra-platform-sim [--host ADDR] [--port N] [--data FILE] "
                 "[--images DIR]\n"
                 "                          [--push RTMP_URL] [--chat MQTT_URL] "
                 "[--client-key KEY]\n"
                 "                          [--delay-ms N] [--viewer-chat] [--viewer-start-ms N] "
                 "[--viewer-every-ms N]\n"
                 "  --port 0 (the default) picks a free port; the chosen one is printed.\n"
                 "  --push is the base of the push addresses (rtmp://HOST:PORT/APP).\n"
                 "  --delay-ms holds every API reply back for N ms (images come at once).\n"
                 "  --viewer-chat: once a host is live, the data file's viewers chat, send\n"
                 "    gifts and a red packet into the room's group on the --chat broker, the\n"
                 "    first after --viewer-start-ms (3000), then one every --viewer-every-ms\n"
                 "    (2000). The broker's user name and password are TIDRA_MQTT_USER and\n"
                 "    TIDRA_MQTT_PASSWORD (default vqpx for both).\n");
}

} // namespace

int main(int argc, char** argv) {
    std::string host = "127.0.0.1";
    int port = 0;
    SimOptions options;
    options.dataFile = AppDataPath("platform-sim/demo.json");
    options.imageFolder = AppDataPath("platform-sim/images");
    const char* chatUser = std::getenv("TIDRA_MQTT_USER");
    const char* chatPassword = std::getenv("TIDRA_MQTT_PASSWORD");
    options.viewerOptions.user = chatUser ? chatUser : "vqpx";
    options.viewerOptions.password = chatPassword ? chatPassword : "vqpx";
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            Usage();
            return 0;
        }
        if (arg == "--viewer-chat") {
            options.viewerChat = true;
            continue;
        }
        if (i + 1 >= argc) {
            Usage();
            return 2;
        }
        std::string value = argv[++i];
        if (arg == "--host")
            host = value;
        else if (arg == "--port")
            port = std::atoi(value.c_str());
        else if (arg == "--data")
            options.dataFile = value;
        else if (arg == "--images")
            options.imageFolder = value;
        else if (arg == "--push")
            options.pushBase = value;
        else if (arg == "--chat")
            options.chatBroker = value;
        else if (arg == "--client-key")
            options.clientKey = value;
        else if (arg == "--delay-ms")
            options.replyDelay = std::chrono::milliseconds(std::atoi(value.c_str()));
        else if (arg == "--viewer-start-ms")
            options.viewerOptions.firstDelay = std::chrono::milliseconds(std::atoi(value.c_str()));
        else if (arg == "--viewer-every-ms")
            options.viewerOptions.spacing = std::chrono::milliseconds(std::atoi(value.c_str()));
        else {
            Usage();
            return 2;
        }
    }
    while (!options.pushBase.empty() && options.pushBase.back() == '/')
        options.pushBase.pop_back();

    SimData data;
    try {
        data = LoadSimData(options.dataFile);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tidra-platform-sim: %s\n", e.what());
        return 1;
    }

    // The signals are taken by a thread of our own, so stopping the server happens outside
    // a signal handler.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    PlatformSimulator simulator(options, std::move(data));
    int bound = simulator.Bind(host, port);
    if (bound <= 0) {
        std::fprintf(stderr, "tidra-platform-sim: cannot listen on %s:%d: %s\n", host.c_str(), port,
                     std::strerror(errno));
        return 1;
    }
    // A stop signal may come before the server has started serving, when a stop does
    // nothing yet: keep asking until Serve has returned.
    std::atomic<bool> serveReturned{false};
    std::thread stopper([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        while (!serveReturned) {
            simulator.Stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    std::printf("tidra-platform-sim: listening on http://%s:%d\n", host.c_str(), bound);
    std::fflush(stdout);
    bool served = simulator.Serve();
    serveReturned = true;
    pthread_kill(stopper.native_handle(), SIGTERM); // ends the wait if Serve stopped alone
    stopper.join();
    return served ? 0 : 1;
}
