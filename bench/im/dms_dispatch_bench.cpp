// Chat dispatch throughput: how many received payloads one thread turns into window
// messages per second (and, as the window thread would, into notice texts), and whether
// memory stays flat while it does. With TIDRA_MQTT_URL (scripts/with-services) it also
// measures messages through the real broker into CDMSIMServer.
//
//   dms_dispatch_bench [messages]
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/application_file.h"
#include "base/paths.h"
#include "im/im.h"

namespace {

// Returns the number after a field of /proc/self/status, or -1 if no line starts with it. The
// field has to include the colon: with "VmRSS:" the rest of the line is blanks and digits, which
// atol reads up to the unit, while without the colon atol would stop at once and return 0.
long StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::char_traits<char>::length(field));
    }
    return -1;
}

// Measures only the calling thread. That is enough for DispatchRun, where the same thread
// dispatches and handles the messages.
double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// Handles each record at once, as the window thread does, so nothing piles up.
class ShowingWindow : public WindowMessageSink {
public:
    explicit ShowingWindow(bool show) : show(show) {}
    bool Post(WindowMessage, uintptr_t, intptr_t,
              std::unique_ptr<WindowMessagePayload> payload) override {
        // The payload is owned by this call and freed when it returns, which is what lets memory
        // stay flat over a long run. A payload that isn't a DmsMessage gives null here and is only
        // counted.
        if (show) {
            if (auto* record = MessagePayloadValue<DmsMessage>(payload.get()))
                shownBytes += DmsChatNotice(*record)->body.size();
        }
        ++posted;
        return true;
    }
    intptr_t Send(WindowMessage, uintptr_t, intptr_t) override { return 0; }

    bool show;
    // Atomic because in the broker run the messages are posted from a library thread while the
    // main thread polls this count.
    std::atomic<long> posted{0};
    size_t shownBytes = 0;
};

// A mix like a busy room: mostly chat and bullet-chat with escaped Chinese nicknames,
// some gifts and red packets, raw UTF-8, and a share of messages that are dropped.
std::vector<std::string> Payloads() {
    // The list holds 275 payloads: 100 of type 18, 100 of type 2, 25 of type 1, 10 of type 25, and
    // 40 meant to be dropped, half with an ignored type and half not JSON. Callers cycle through
    // it by index, so these shares set the posted percentage.
    std::vector<std::string> p;
    for (int i = 0; i < 100; ++i) {
        std::string uid = std::to_string(100000 + i);
        p.push_back(
            R"({"type":18,"s_level":)" + std::to_string(i % 40) + R"(,"s_vip":0,"s_uid":")" + uid +
            R"(","s_nick":"\u5f20\u4e09)" + std::to_string(i) + R"(","s_avatar":"/head/)" + uid +
            R"(.png","extra":"\u4eca\u5929\u7684\u5546\u54c1\u600e\u4e48\u5356? \"good\""})");
        // An ordinary literal, where \x puts the UTF-8 bytes themselves into the payload. This
        // takes the parser's other route, text without escapes.
        p.push_back(R"({"type":2,"s_uid":")" + uid +
                    "\",\"s_nick\":\"\xe6\x9d\x8e\xe5\x9b\x9b\",\"extra\":\"\xe4\xb8\x8b\xe5\x8d"
                    "\x95\xe4\xba\x86 666\"}");
        if (i % 4 == 0)
            p.push_back(R"({"type":1,"s_uid":")" + uid +
                        R"(","s_nick":"Ann","extra":"\u73ab\u7470"})");
        if (i % 10 == 0)
            p.push_back(R"({"type":25,"s_uid":")" + uid + R"(","s_nick":"Bob","extra":"8.88"})");
        if (i % 5 == 0) {
            p.push_back(R"({"type":7,"s_uid":"1","extra":"ignored type"})");
            p.push_back("not json at all");
        }
    }
    return p;
}

// Payloads are built before the clock starts, so only dispatching is timed. A tenth of the
// messages runs first as warm-up; by default that makes 100000 plus 1000000 dispatches.
void DispatchRun(long messages, bool show) {
    const std::vector<std::string> payloads = Payloads();
    ShowingWindow window(show);
    // Warm-up, then the memory reference.
    for (long i = 0; i < messages / 10; ++i)
        DispatchDmsPayload(payloads[i % payloads.size()], window);
    long rssStart = StatusKb("VmRSS:");
    auto wall0 = std::chrono::steady_clock::now();
    double cpu0 = ThreadCpuSeconds();
    for (long i = 0; i < messages; ++i)
        DispatchDmsPayload(payloads[i % payloads.size()], window);
    double cpu = ThreadCpuSeconds() - cpu0;
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    long rssEnd = StatusKb("VmRSS:");
    // The window also counted the warm-up messages, so the posted share divides by messages plus a
    // tenth. The time per message uses CPU time: 2 s for 1000000 messages is 2 us each.
    std::printf("%-28s %9ld msgs  %9.0f msgs/s (wall)  %9.0f msgs/CPU-s  %5.2f us/msg  "
                "posted %.0f%%  RSS %ld -> %ld KiB\n",
                show ? "dispatch + notice text" : "dispatch", messages, messages / wall,
                messages / cpu, 1e6 * cpu / messages,
                100.0 * window.posted / (messages + messages / 10), rssStart, rssEnd);
}

// Through mosquitto: a sender floods the topic, CDMSIMServer receives and dispatches.
void BrokerRun(const char* url, long messages) {
    // The process id in the name keeps runs at the same time out of each other's settings.
    std::string home = "/tmp/tidra-im-bench-" + std::to_string(getpid());
    std::string mkdir = "mkdir -p " + home;
    if (std::system(mkdir.c_str()) != 0)
        return;
    // The application path is switched to the temporary directory before the broker address is
    // written and before the server exists.
    SetAppPath(home);
    ApplicationFile::WriteString(kListenAddrKey, url);
    // Declared before the server, so it is destroyed after it and the server's owner pointer stays
    // valid for as long as the server lives.
    ShowingWindow window(true);
    CDMSIMServer server;
    server.SetOwner(&window);
    if (!server.LoginDMS(server.PubKeySetting(), server.SubKeySetting(), "bench-room", "bench")) {
        std::printf("broker: could not join the chat group at %s\n", url);
        return;
    }
    // Sending starts only once the subscription stands, because the broker would not deliver
    // earlier messages to this client and the count below would fall short.
    while (!server.IsSubscribed())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    DMSAsync sender = nullptr;
    DMSAsync_create(&sender, url, "bench-sender");
    // The arrival callback owns the message and the topic string, so it frees both and returns 1
    // to mark the message as handled.
    DMSAsync_setCallbacks(
        sender, nullptr, nullptr,
        [](void*, char* topic, int, DMSAsync_message* m) {
            DMSAsync_freeMessage(&m);
            DMSAsync_free(topic);
            return 1;
        },
        nullptr);
    // Static because the connect callback is a plain function pointer and its lambda can't capture
    // anything; atomic because it is set from a library thread.
    static std::atomic<bool> senderUp{false};
    DMSAsync_connect(
        sender, server.PubKeySetting().c_str(), server.SubKeySetting().c_str(),
        [](void*, DMSAsync_successData*) { senderUp = true; }, nullptr, nullptr);
    while (!senderUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    const std::vector<std::string> payloads = Payloads();
    // Counts the payloads that should reach the window: those whose type maps to a window message
    // and that carry a sender id. This has to match what the dispatcher drops; if it counted more,
    // the wait below would run into its time limit.
    long expected = 0;
    for (long i = 0; i < messages; ++i)
        expected += DmsWindowMessage(ParseDmsMessage(payloads[i % payloads.size()]).type) &&
                    !ParseDmsMessage(payloads[i % payloads.size()]).s_uid.empty();
    auto wall0 = std::chrono::steady_clock::now();
    for (long i = 0; i < messages; ++i) {
        const std::string& p = payloads[i % payloads.size()];
        while (DMSAsync_send(sender, "bench-room", static_cast<int>(p.size()), p.data(), nullptr) !=
               DMSASYNC_SUCCESS)
            std::this_thread::sleep_for(std::chrono::microseconds(200)); // in-flight window full
    }
    // The limit starts after the last send. If messages are lost, the loop still ends, and the
    // printed posted count falls below the expected one.
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (window.posted < expected && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    std::printf("%-28s %9ld msgs  %9.0f msgs/s (wall)  posted %ld of %ld expected\n",
                "through mosquitto (QoS 1)", messages, messages / wall, window.posted.load(),
                expected);
    // The sender goes first, then the server logs out, and only after that is the directory
    // holding its settings deleted.
    DMSAsync_destroy(&sender);
    server.LogoutDMS();
    std::string rm = "rm -rf " + home;
    std::system(rm.c_str());
}

} // namespace

int main(int argc, char** argv) {
    long messages = argc > 1 ? std::atol(argv[1]) : 1000000;
    // One core: the dispatch runs on one library thread.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    // A pid of 0 means the calling thread. Threads started later inherit the mask, which is why it
    // is widened again before the broker run.
    sched_setaffinity(0, sizeof(one), &one);

    std::printf("chat dispatch, one thread pinned to one core\n");
    // Run without and then with notice texts, so the difference in time per message is the cost of
    // building the text.
    DispatchRun(messages, false);
    DispatchRun(messages, true);
    // A high-water mark for the whole process, so it covers both runs, and the later one covers
    // the broker run as well.
    std::printf("peak memory (VmHWM) %ld KiB\n", StatusKb("VmHWM:"));
    if (const char* url = std::getenv("TIDRA_MQTT_URL")) {
        // The broker path needs the library's threads: undo the pinning.
        CPU_ZERO(&one);
        for (unsigned c = 0; c < std::thread::hardware_concurrency(); ++c)
            CPU_SET(c, &one);
        sched_setaffinity(0, sizeof(one), &one);
        // Sends a tenth of the messages, 100000 by default.
        BrokerRun(url, messages / 10);
        std::printf("peak memory (VmHWM) %ld KiB\n", StatusKb("VmHWM:"));
    } else {
        std::printf("(set TIDRA_MQTT_URL, e.g. under scripts/with-services, to measure "
                    "through the broker)\n");
    }
    return 0;
}
