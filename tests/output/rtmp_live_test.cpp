// Publishing real encoded media to a real nginx-rtmp server and reading it back with
// ffmpeg; a dead port, a server that goes away mid-stream and a slow uplink.
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <set>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "base/locale_lookup.h"
#include "base/log.h"
#include "live_feed.h"
#include "output_test_support.h"
#include "throttled_relay.h"

namespace {

using Clock = std::chrono::steady_clock;

// Read whole at once: a test run's server log grows to megabytes, which a character-wise
// read under a sanitizer takes seconds over.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string content(size_t(std::max<std::streamoff>(0, in.tellg())), '\0');
    in.seekg(0);
    in.read(content.data(), std::streamsize(content.size()));
    return content;
}

// The server log's mark of the connection whose line holds `text` (": *N "), empty when no
// line does: what one client did, among the others the server serves meanwhile.
std::string ServerConnection(const std::string& serverLog, const std::string& text) {
    const size_t at = serverLog.find(text);
    if (at == std::string::npos)
        return {};
    const size_t lineStart = serverLog.rfind('\n', at) + 1; // npos + 1 is the file's start
    const size_t star = serverLog.find(": *", lineStart);
    const size_t end = star == std::string::npos ? star : serverLog.find(' ', star + 2);
    if (end == std::string::npos || end > at)
        return {};
    return serverLog.substr(star, end + 1 - star);
}

class RtmpLiveTest : public testing::Test {
protected:
    // What the publisher said, where a check failed: under load, the order of its steps is
    // what tells a slow link from a starved process.
    void TearDown() override {
        if (HasFailure())
            for (const std::string& line : log.Lines())
                std::cout << "log: " << line << "\n";
    }

    void SetUp() override {
        url = EnvOr("TIDRA_RTMP_URL");
        if (url.empty())
            GTEST_SKIP() << "no RTMP server: run under scripts/with-services -s rtmp";
        playPath = "tidra" + std::to_string(getpid()) + "x" +
                   std::to_string(testing::UnitTest::GetInstance()->random_seed()) + "key";
        profile.Set("URL", url);
        profile.Set("PlayPath", playPath);
    }

    TempDir dir;
    ScopedProfile profile{dir};
    LogCapture log;
    std::string url;
    std::string playPath;
};

// Plain socket writes, and writes coalesced through the send buffer.
class RtmpPublishTest : public RtmpLiveTest, public testing::WithParamInterface<bool> {};

TEST_P(RtmpPublishTest, PublishesRealMediaThatFfmpegReadsBack) {
    const bool useSendBuffer = GetParam();
    profile.Set("UseSendBuffer", useSendBuffer ? "1" : "0");
    MaterialRecipe recipe;
    recipe.seconds = 7;
    Material m = MakeMaterial(dir, recipe);
    TestHost host(m);
    const std::string serverLog = EnvOr("TIDRA_RTMP_ERROR_LOG");
    ASSERT_FALSE(serverLog.empty());
    const std::string pulled = dir / "pulled.flv";
    // A viewer from the start (the server keeps it waiting for the stream).
    Puller puller(url + "/" + playPath, pulled, recipe.seconds + 10);
    ASSERT_TRUE(WaitForPlayer(serverLog, playPath, std::chrono::seconds(30)));
    bool connected = false;
    uint64_t sentBytes = 0;
    {
        auto publisher = CreateRTMPPublisher(host);
        auto* rtmp = static_cast<RTMPPublisher*>(publisher.get());
        Feed(*publisher, m, host, [&](const Packet&) {
            connected = connected || rtmp->IsConnected();
            return !rtmp->IsStopping();
        });
        sentBytes = publisher->GetCurrentSentBytes();
        EXPECT_EQ(publisher->NumDroppedFrames(), 0u);
    }
    ASSERT_TRUE(connected) << "never connected";
    puller.Wait();
    EXPECT_TRUE(host.window.Messages().empty());
    EXPECT_GT(sentBytes, 100000u);

    EXPECT_EQ(Probe(pulled, "v:0", "stream=codec_name,width,height,r_frame_rate"),
              "h264\n320\n240\n30/1")
        << "the pull: status " << puller.result.status << ", " << puller.result.err;
    EXPECT_EQ(Probe(pulled, "a:0", "stream=codec_name,sample_rate,channels"), "aac\n44100\n2");
    CommandResult frames = RunCommand("ffprobe -v quiet -select_streams v:0 -count_frames "
                                      "-show_entries stream=nb_read_frames -of csv=p=0 '" +
                                      pulled + "'");
    EXPECT_GT(std::atoi(frames.out.c_str()), 60) << "at least two seconds of pictures";
    EXPECT_GT(ToneShare(pulled, 1000), 0.8);

    // On the connection that published the stream name, the server saw the application and
    // the flash version we sent, and our Set Chunk Size.
    const std::string server = ReadFile(serverLog);
    const std::string ours = ServerConnection(server, "publish: name='" + playPath + "'");
    ASSERT_FALSE(ours.empty()) << "the server saw no publish of the stream";
    EXPECT_NE(server.find(ours + "connect: app='live' args='' flashver='FMLE/3.0 "
                                 "(compatible; FMSc/1.0)'"),
              std::string::npos);
    EXPECT_NE(server.find(ours + "setting chunk_size=4096"), std::string::npos)
        << "the server saw no Set Chunk Size 4096";
    // The play path is the publishing credential: masked in the log, never in the clear.
    EXPECT_TRUE(log.Contains("Link:" + MaskPlayPath(playPath)));
    for (const std::string& line : log.Lines())
        EXPECT_EQ(line.find(playPath), std::string::npos) << line;
    EXPECT_EQ(log.Contains("Using Send Buffer Size: 5840"), useSendBuffer);
}

// An encoder held up for a while (a machine short of processor time) hands over what it
// made meanwhile at once when it goes on: the queue is then seconds behind its clock in a
// moment, but that is no backlog of the link's, and on a link with room for it all, nothing
// is dropped and the rate stays. Taken for one, the link would read as carrying nothing (no
// bytes went out while no packets came) and every picture up to the next key frame would go.
TEST_F(RtmpLiveTest, PacketsHandedOverAtOnceAfterAStallAreNotDroppedOnAFastLink) {
    MaterialRecipe recipe;
    recipe.seconds = 6;
    Material m = MakeMaterial(dir, recipe);
    TestHost host(m);
    // The first stall soon after the stream starts, before the link has been measured; the
    // second once it has been, at the media's own pace.
    const std::pair<uint32_t, uint32_t> stalls[] = {{2100, 4700}, {4900, 5900}};
    uint32_t dropped = 0;
    {
        RTMPPublisher publisher(host);
        const auto start = Clock::now();
        for (const Packet& p : m.packets) {
            uint32_t handedOver = p.timestamp;
            for (auto [from, to] : stalls)
                if (p.timestamp >= from && p.timestamp < to)
                    handedOver = to;
            std::this_thread::sleep_until(start + std::chrono::milliseconds(handedOver));
            publisher.SendPacket(p.data.data(), uint32_t(p.data.size()), p.timestamp, p.type);
            if (publisher.IsStopping())
                break;
        }
        EXPECT_TRUE(publisher.IsConnected()) << host.FailureDetail();
        dropped = publisher.NumDroppedFrames();
    }
    EXPECT_EQ(dropped, 0u);
    EXPECT_TRUE(host.VideoRateRequests().empty());
    EXPECT_EQ(host.keyframeRequests.load(), 0);
    EXPECT_TRUE(host.window.Messages().empty());
}

// Packets reach the publisher the encoder's delay after their times. The send delay counts
// from the session's clock, so that delay is not added to what every viewer waits; the
// delayed publisher's own publisher, whose packets come late by design, counts from the
// newest packet as before. Fed faster than real time with the clock set per packet: what
// the send thread leaves in the queue shows which time it went by.
struct ClockCase {
    const char* name;
    bool bFollowClock;
    uint32_t connectAskedBy;     // a packet time at which the connection has been asked for
    uint32_t minFront, maxFront; // the oldest queued time once the send thread has caught up
};

class SendClockTest : public RtmpLiveTest, public testing::WithParamInterface<ClockCase> {};

TEST_P(SendClockTest, TheSendDelayCountsFromTheClockWhereThereIsOne) {
    const ClockCase& c = GetParam();
    profile.Set("FrameDropBufferTime", "2000");
    MaterialRecipe recipe;
    recipe.seconds = 4;
    Material m = MakeMaterial(dir, recipe);
    TestHost host(m);
    constexpr uint32_t kEncoderDelay = 700, kLast = 3000;
    RTMPPublisher publisher(host, c.bFollowClock);
    auto give = [&](const Packet& p) {
        host.mediaTime = p.timestamp + kEncoderDelay;
        publisher.SendPacket(p.data.data(), uint32_t(p.data.size()), p.timestamp, p.type);
    };
    size_t next = 0;
    // Up to where the connection has been asked for, then wait for it, so that the stream
    // starts without a shift of the delay.
    for (; next < m.packets.size() && m.packets[next].timestamp <= c.connectAskedBy; ++next)
        give(m.packets[next]);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!publisher.IsConnected() && !publisher.IsStopping() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(publisher.IsConnected()) << host.FailureDetail();
    for (; next < m.packets.size() && m.packets[next].timestamp <= kLast; ++next)
        give(m.packets[next]);

    auto front = [&] {
        auto lock = publisher.LockForInspection();
        List<RTMPPublisher::QueueView> queue = publisher.QueuedPackets();
        return queue.empty() ? kLast + 1 : queue.front().timestamp;
    };
    const auto settled = Clock::now() + std::chrono::seconds(5);
    while (front() < c.minFront && Clock::now() < settled)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_GE(front(), c.minFront);
    EXPECT_LE(front(), c.maxFront);

    // A clock far ahead (a stalled encoder) sends all but the newest packet, which the
    // rest of its picture may still join.
    host.mediaTime = kLast + 10000;
    const Packet& newest = m.packets[next];
    publisher.SendPacket(newest.data.data(), uint32_t(newest.data.size()), newest.timestamp,
                         newest.type);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    List<RTMPPublisher::QueueView> queue;
    {
        auto lock = publisher.LockForInspection();
        queue = publisher.QueuedPackets();
    }
    ASSERT_FALSE(queue.empty());
    EXPECT_EQ(queue.back().timestamp, newest.timestamp);
    if (c.bFollowClock) {
        EXPECT_GT(queue.front().timestamp, kLast - 100);
    }
    EXPECT_TRUE(host.window.Messages().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, SendClockTest,
    // Connection asked for 600 ms before the delay runs out: at the clock's 1400 or the
    // packets' 1400; the delay then leaves 3000 + 700 - 2000 or 3000 - 2000 queued.
    testing::Values(ClockCase{"Session", true, 750, 1600, 1800},
                    ClockCase{"NewestPacket", false, 1450, 900, 1100}),
    [](const testing::TestParamInfo<ClockCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(SendBuffer, RtmpPublishTest, testing::Bool(),
                         [](const auto& info) { return info.param ? "Coalesced" : "Plain"; });

TEST(RtmpFailureTest, NothingListeningReportsCouldNotConnect) {
    TempDir dir;
    ScopedProfile profile(dir);
    profile.Set("URL", "rtmp://127.0.0.1:" + std::to_string(FreePort()) + "/live");
    profile.Set("PlayPath", "secretkey");
    TestHost host({0xAF, 0x00}, {0x17, 0x00}, OutputFormat{});
    auto publisher = CreateRTMPPublisher(host);
    uint8_t byte = 0xAF;
    for (uint32_t ts = 0; ts <= 1500; ts += 20)
        publisher->SendPacket(&byte, 1, ts, PacketType_Audio);
    auto message = host.window.WaitForMessage(std::chrono::seconds(60));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->id, WindowMessage::OutputFailed);
    EXPECT_EQ(message->wParam, 1u);
    EXPECT_EQ(host.FailureText(), Str("Connection.CouldNotConnect"));
    EXPECT_NE(host.FailureText(), "Connection.CouldNotConnect") << "the localised text";
    publisher.reset();
    EXPECT_EQ(host.window.Messages().size(), 1u) << "reported once";
}

// A server that takes the connection and never answers (its accept queue full, so not even
// the TCP handshake may complete): connecting hangs until the publisher is destroyed, which
// gives it up instead of waiting for the network time-outs.
TEST(RtmpFailureTest, DestructionGivesUpAConnectionThatHangs) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    socklen_t len = sizeof(addr);
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        fillers.push_back(fd);
    }
    TempDir dir;
    ScopedProfile profile(dir);
    profile.Set("URL", "rtmp://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/live");
    profile.Set("PlayPath", "hanging");
    TestHost host({0xAF, 0x00}, {0x17, 0x00}, OutputFormat{});
    LogCapture log;
    {
        auto publisher = CreateRTMPPublisher(host);
        auto* rtmp = static_cast<RTMPPublisher*>(publisher.get());
        uint8_t byte = 0xAF;
        for (uint32_t ts = 0; ts <= 1500; ts += 20)
            publisher->SendPacket(&byte, 1, ts, PacketType_Audio);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(rtmp->IsConnecting()) << host.FailureText();
        EXPECT_FALSE(rtmp->IsStopping());
    }
    EXPECT_TRUE(log.Contains("connecting given up, the output is stopping"));
    EXPECT_TRUE(host.window.Messages().empty()) << "a deliberate stop is no failure";
    for (int fd : fillers)
        close(fd);
    close(listener);
}

TEST(RtmpFailureTest, ServerGoingAwayMidStreamEndsOutput) {
    TempDir dir;
    const int port = FreePort();
    const std::string serverDir = dir / "server";
    const std::string script = std::string(TIDRA_SOURCE_DIR) + "/scripts/rtmp-server";
    ASSERT_EQ(RunCommand(script + " start '" + serverDir + "' " + std::to_string(port)).status, 0);
    ScopedProfile profile(dir);
    profile.Set("URL", "rtmp://127.0.0.1:" + std::to_string(port) + "/live");
    profile.Set("PlayPath", "goingaway");
    profile.Set("ReconnectTimeout", "0"); // no second try: the loss ends the output at once
    MaterialRecipe recipe;
    recipe.seconds = 8;
    Material m = MakeMaterial(dir, recipe);
    TestHost host(m);
    bool killed = false;
    {
        auto publisher = CreateRTMPPublisher(host);
        auto* rtmp = static_cast<RTMPPublisher*>(publisher.get());
        Feed(*publisher, m, host, [&](const Packet&) {
            if (!killed && publisher->GetCurrentSentBytes() > 20000) {
                std::ifstream pidFile(serverDir + "/server.pid");
                pid_t pid = 0;
                pidFile >> pid;
                if (pid > 0)
                    kill(pid, SIGKILL);
                killed = true;
            }
            return !rtmp->IsStopping();
        });
        EXPECT_TRUE(killed);
        auto message = host.window.WaitForMessage(std::chrono::seconds(60));
        ASSERT_TRUE(message);
        EXPECT_EQ(message->id, WindowMessage::OutputFailed);
        EXPECT_EQ(message->wParam, 0u);
        EXPECT_TRUE(rtmp->IsStopping());
        uint8_t byte = 0xAF;
        publisher->SendPacket(&byte, 1, 100000, PacketType_Audio); // ignored, no crash
    }
    EXPECT_EQ(host.window.Messages().size(), 1u);
    RunCommand(script + " stop '" + serverDir + "'");
}

// About 200 kB/s of media (a key frame a second) through links that carry about a half and
// a quarter of it, and an eighth: little more than the sound, the key frames alone exceed
// it, so no picture gets through and only the sound keeps coming.
struct UplinkCase {
    const char* name;
    uint32_t bytesPerSecond;
    bool bPicturesArrive;
};

void PrintTo(const UplinkCase& c, std::ostream* os) {
    *os << c.name;
}

class SlowUplinkTest : public RtmpLiveTest, public testing::WithParamInterface<UplinkCase> {};

TEST_P(SlowUplinkTest, DropsVideoByPriorityNeverAudioAndKeepsTheBacklogInTheQueue) {
    const int serverPort = std::atoi(EnvOr("TIDRA_RTMP_PORT", "0").c_str());
    ASSERT_GT(serverPort, 0);
    ThrottledRelay relay(serverPort, GetParam().bytesPerSecond);
    profile.Set("URL", "rtmp://127.0.0.1:" + std::to_string(relay.Port()) + "/live");
    MaterialRecipe recipe;
    recipe.seconds = 14;
    recipe.width = 640;
    recipe.height = 360;
    recipe.videoKbps = 1500;
    Material m = MakeMaterial(dir, recipe);
    TestHost host(m);
    const std::string pulled = dir / "pulled.flv";
    // A viewer from the start, that does not wait long for pictures that may never come.
    Puller puller(url + "/" + playPath, pulled, recipe.seconds + 10, "-analyzeduration 1000000");
    ASSERT_TRUE(WaitForPlayer(EnvOr("TIDRA_RTMP_ERROR_LOG"), playPath, std::chrono::seconds(30)));
    double maxStrain = 0, firstStrain = -1;
    uint32_t maxQueue = 0, dropThreshold = 0, maxUnsent = 0, tcpBufferSize = 0;
    uint32_t dropped = 0, pictures = 0;
    std::set<uint32_t> pictureTimes; // as handed over
    {
        auto publisher = CreateRTMPPublisher(host);
        auto* rtmp = static_cast<RTMPPublisher*>(publisher.get());
        dropThreshold = rtmp->Settings().dropThreshold;
        tcpBufferSize = rtmp->Settings().tcpBufferSize;
        const int keyFrames = Feed(*publisher, m, host, [&](const Packet& p) {
            if (p.type != PacketType_Audio)
                pictureTimes.insert(p.timestamp);
            double strain = publisher->GetPacketStrain();
            if (firstStrain < 0 && p.timestamp > 3000)
                firstStrain = strain;
            maxStrain = std::max(maxStrain, strain);
            maxUnsent = std::max(maxUnsent, rtmp->UnsentSocketBytes());
            auto lock = rtmp->LockForInspection();
            maxQueue = std::max(maxQueue, rtmp->QueueDuration());
            return !rtmp->IsStopping();
        });
        dropped = publisher->NumDroppedFrames();
        {
            auto lock = rtmp->LockForInspection();
            pictures = rtmp->TotalPictures();
        }
        std::cout << "relay forwarded " << relay.BytesForwarded() << " B, sent "
                  << publisher->GetCurrentSentBytes() << " B, dropped " << dropped << " of "
                  << pictures << " pictures, longest queue " << maxQueue
                  << " ms, most unsent in the socket " << maxUnsent << " B, highest strain "
                  << maxStrain << ", " << keyFrames << " key frames asked for\n";
        EXPECT_TRUE(host.window.Messages().empty());
    }
    puller.Wait();

    // The closing drop share counts pictures: one per timestamp, however many NAL units.
    EXPECT_EQ(pictures, pictureTimes.size());
    EXPECT_LE(dropped, pictures);

    EXPECT_GT(dropped, 20u);
    EXPECT_GE(maxStrain, firstStrain);
    EXPECT_GT(maxStrain, 30.0);
    // Dropping holds the queue near its threshold, where without it the backlog would keep
    // growing to several seconds by the end; and the socket holds no more than its send
    // buffer (the kernel reports twice the size asked for), not the megabytes a slow link
    // grows it to when left alone.
    EXPECT_LE(maxQueue, 2 * dropThreshold) << "queue grew to " << maxQueue << " ms";
    EXPECT_LE(maxUnsent, 2 * tcpBufferSize) << "the socket held " << maxUnsent << " B unsent";

    // What arrived decodes, video has gaps, audio has none.
    CommandResult decoded =
        RunCommand("ffprobe -v quiet -count_frames -show_entries stream=codec_type,nb_read_frames "
                   "-of csv=p=0 '" +
                   pulled + "'");
    EXPECT_NE(decoded.out.find("audio,"), std::string::npos) << decoded.out << puller.result.err;
    CommandResult audio = RunCommand("ffprobe -v error -select_streams a:0 -show_entries "
                                     "packet=dts -of csv=p=0 '" +
                                     pulled + "'");
    std::istringstream lines(audio.out);
    std::vector<long> times;
    for (std::string line; std::getline(lines, line);)
        times.push_back(std::atol(line.c_str()));
    ASSERT_GT(times.size(), 100u);
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_LE(times[i] - times[i - 1], 24) << "audio gap at " << times[i - 1];
    CommandResult video = RunCommand("ffprobe -v error -select_streams v:0 -show_entries "
                                     "packet=dts -of csv=p=0 '" +
                                     pulled + "'");
    std::istringstream vlines(video.out);
    long last = -1, largestGap = 0, pulledPictures = 0;
    for (std::string line; std::getline(vlines, line);) {
        long t = std::atol(line.c_str());
        if (last >= 0)
            largestGap = std::max(largestGap, t - last);
        last = t;
        ++pulledPictures;
    }
    if (GetParam().bPicturesArrive) {
        EXPECT_GT(pulledPictures, 10) << decoded.out;
        EXPECT_GT(largestGap, 34) << "some pictures were dropped";
    }

    // The encoder is asked for what the link leaves after the sound, never less than the
    // floor (the material cannot follow, so the backlog may ask again). A fifth over the link's
    // share allows for the relay's buffers in the measured rate.
    const std::vector<uint32_t> rates = host.VideoRateRequests();
    ASSERT_FALSE(rates.empty()) << "the encoder was never asked for a lower rate";
    const double linkKbps = GetParam().bytesPerSecond * 8 / 1000.0;
    const double share = (linkKbps - m.format.audioBitRate) * LinkRate::kVideoShare;
    for (size_t i = 0; i < rates.size(); ++i) {
        EXPECT_GE(rates[i], LinkRate::kMinVideoKbps);
        EXPECT_LE(rates[i], std::max<double>(LinkRate::kMinVideoKbps, share * 1.2));
        EXPECT_LT(rates[i], uint32_t(recipe.videoKbps));
    }
}

INSTANTIATE_TEST_SUITE_P(Links, SlowUplinkTest,
                         testing::Values(UplinkCase{"HalfTheRate", 110000, true},
                                         UplinkCase{"AQuarterOfTheRate", 50000, true},
                                         UplinkCase{"AnEighthOfTheRate", 25000, false}),
                         [](const testing::TestParamInfo<UplinkCase>& info) {
                             return std::string(info.param.name);
                         });

// The start of a stream through a link slower than the stream, with pictures reaching the
// publisher well after their times (a slow encoder). How late the queue runs is counted
// from the clock the send delay keeps to, so the rate is lowered while the backlog is still
// short, whatever the encoder's delay; and the drop that follows asks for a key frame at the
// lowered rate rather than leaving the pictures to wait for the encoder's next one.
TEST_F(RtmpLiveTest, AtTheStartOfASlowLinkTheRateIsLoweredEarlyAndAKeyFrameAskedFor) {
    const int serverPort = std::atoi(EnvOr("TIDRA_RTMP_PORT", "0").c_str());
    ASSERT_GT(serverPort, 0);
    ThrottledRelay relay(serverPort, 110000);
    profile.Set("URL", "rtmp://127.0.0.1:" + std::to_string(relay.Port()) + "/live");
    profile.Set("FrameDropBufferTime", "2000");
    MaterialRecipe recipe;
    recipe.seconds = 8;
    recipe.width = 640;
    recipe.height = 360;
    recipe.videoKbps = 1500;
    Material m = MakeMaterial(dir, recipe);
    TestHost host(m);
    // Counted from the newest packet, the backlog would be this much later than the clock
    // says before anything is done.
    constexpr uint32_t kEncoderDelay = 1200;
    int64_t lateAtFirstRequest = -1;
    uint32_t bufferTime = 0;
    {
        RTMPPublisher publisher(host);
        const auto start = Clock::now();
        for (const Packet& p : m.packets) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(p.timestamp));
            const uint32_t clock = p.timestamp + kEncoderDelay;
            host.mediaTime = clock;
            publisher.SendPacket(p.data.data(), uint32_t(p.data.size()), p.timestamp, p.type);
            if (lateAtFirstRequest < 0 && !host.VideoRateRequests().empty()) {
                auto lock = publisher.LockForInspection();
                List<RTMPPublisher::QueueView> queue = publisher.QueuedPackets();
                ASSERT_FALSE(queue.empty());
                bufferTime = publisher.Settings().dropBufferTime;
                // How far behind its sending time the oldest waiting packet is.
                lateAtFirstRequest = int64_t(clock) - queue.front().timestamp - bufferTime;
            }
            if (publisher.IsStopping())
                break;
        }
        EXPECT_TRUE(host.window.Messages().empty()) << host.FailureDetail();
    }
    ASSERT_GE(lateAtFirstRequest, 0) << "the rate was never lowered";
    std::cout << "the oldest packet was " << lateAtFirstRequest
              << " ms late at the first rate request\n";
    // Half way to the drop threshold (250 ms), plus the link's first measurement.
    EXPECT_LT(lateAtFirstRequest, 1200);
    EXPECT_GE(host.keyframeRequests.load(), 1);
}

} // namespace
