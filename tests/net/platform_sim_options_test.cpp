// The simulator's demo options: replies held back for a while, and an audience that chats
// in the room's group once the host is live (against the test services' mosquitto).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/client_context.h"
#include "net/http_transport.h"
#include "net/json.h"
#include "net/platform_settings.h"
#include "net_test_support.h"

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

const std::string kSimData = std::string(TIDRA_DATA_DIR) + "/platform-sim";

long long Ms(Clock::duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// The 800 ms given to the simulator must show in the login but not in the image, so each is timed
// from its own start, on a clock that a change of the system time does not move.
TEST(PlatformSimulatorOptions, RepliesAreHeldBackButImagesAreNot) {
    TempAppDir home;
    SimProcess sim(
        {"--data", kSimData + "/demo.json", "--images", kSimData + "/images", "--delay-ms", "800"});
    if (!sim.Started())
        GTEST_SKIP() << "the platform simulator did not start: " << sim.Output();
    // The simulator picks its port as it starts, so the address can be set only once Started()
    // holds, and before the client logs in.
    home.SetSetting("apiaddr", sim.Url());
    CClientContext client;
    Clock::time_point start = Clock::now();
    ASSERT_TRUE(client.LoginWithPassword("13800000001", "demo1234"));
    Clock::duration login = Clock::now() - start;
    start = Clock::now();
    std::string address = PlatformImageAddress() + "/images/logo-501.png";
    ASSERT_EQ(DownloadImage(address), 1);
    Clock::duration image = Clock::now() - start;
    std::printf("login with an 800 ms delay: %lld ms; an image: %lld ms\n", Ms(login), Ms(image));
    EXPECT_GE(login, 800ms);
    // Measured against the login of the same run, not a fixed limit, so a slow machine does not
    // fail it.
    EXPECT_LT(image, login);
}

// mosquitto_sub's payloads, one per line.
std::vector<std::string> ReadLines(FILE* pipe) {
    // Reads until the pipe ends, so it blocks until mosquitto_sub exits.
    std::vector<std::string> lines;
    char buffer[4096];
    while (fgets(buffer, sizeof buffer, pipe)) {
        std::string line = buffer;
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

TEST(PlatformSimulatorOptions, TheAudienceChatsInTheRoomsGroupOnceTheHostIsLive) {
    const char* broker = std::getenv("TIDRA_MQTT_URL");
    const char* port = std::getenv("TIDRA_MQTT_PORT");
    if (!broker || !port)
        GTEST_SKIP() << "needs the test services' mosquitto (TIDRA_MQTT_URL)";
    TempAppDir home;
    SimProcess sim({"--data", kSimData + "/demo.json", "--images", kSimData + "/images", "--chat",
                    broker, "--viewer-chat", "--viewer-start-ms", "1500", "--viewer-every-ms",
                    "100"});
    if (!sim.Started())
        GTEST_SKIP() << "the platform simulator did not start: " << sim.Output();
    home.SetSetting("apiaddr", sim.Url());

    // The demo data's audience: seven messages, every kind the chat panel shows.
    const std::string command = std::string("mosquitto_sub -h 127.0.0.1 -p ") + port +
                                " -u vqpx -P vqpx -q 1 -t group502 -C 7 -W 20";
    // popen returns at once, and the subscription is made while the client logs in. It has to
    // stand before the audience speaks, and ends by itself after seven messages (-C 7) or 20
    // seconds (-W 20), which also ends ReadLines below.
    FILE* subscriber = popen(command.c_str(), "r");
    ASSERT_NE(subscriber, nullptr);
    CClientContext client;
    ASSERT_TRUE(client.LoginWithPassword("13800000001", "demo1234"));
    ASSERT_TRUE(client.GetNickServerLivePlayer("502"));
    // The same name is given to mosquitto_sub as its topic above, since the subscription starts
    // before the client has learnt it.
    EXPECT_EQ(client.ImGroupId(), "group502");
    std::vector<std::string> lines = ReadLines(subscriber);
    pclose(subscriber);
    // Too few messages within the time limit show up here as a short count, and stopping keeps
    // lines[0] below from being read out of an empty list.
    ASSERT_EQ(lines.size(), 7u);
    std::vector<int> types;
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        Json message = Json::Parse(line);
        types.push_back(message["type"].AsInt());
        EXPECT_FALSE(message["s_uid"].AsString().empty());
        EXPECT_FALSE(message["extra"].AsString().empty());
    }
    EXPECT_EQ(types, (std::vector<int>{18, 2, 1, 18, 25, 1, 2}));
    EXPECT_EQ(Json::Parse(lines[0])["s_nick"].AsString(), "小雨");
}

} // namespace
