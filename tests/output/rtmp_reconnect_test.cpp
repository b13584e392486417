// A live stream whose server goes away and comes back, or stays away; and connections that
// fail in the different ways a host must be able to tell apart.
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/locale_lookup.h"
#include "base/log.h"
#include "live_feed.h"
#include "output_test_support.h"

namespace {

// An nginx-rtmp server of the test's own, which can be killed and started again on the
// same port.
class OwnServer {
public:
    // The port is picked once and kept, so a restart serves the same URL the publisher is trying
    // to reach. The initialisers run in the order the members are declared, and Start() needs all
    // three of them.
    OwnServer(const TempDir& dir)
        : folder(dir / "server"), port(FreePort()),
          script(std::string(TIDRA_SOURCE_DIR) + "/scripts/rtmp-server") {
        Start();
    }
    ~OwnServer() { RunCommand(script + " stop '" + folder + "'"); }
    void Start() {
        EXPECT_EQ(RunCommand(script + " start '" + folder + "' " + std::to_string(port)).status, 0);
    }
    // SIGKILL gives the server no chance to say goodbye, so the publisher sees a connection that
    // simply breaks. The folder and its files stay for the next Start().
    void Kill() {
        std::ifstream pidFile(folder + "/server.pid");
        pid_t pid = 0;
        pidFile >> pid;
        // A missing or unreadable file leaves pid at 0, and kill(0, ...) would hit the test's own
        // process group. The assertion leaves Kill() alone, not the test that called it.
        ASSERT_GT(pid, 0);
        kill(pid, SIGKILL);
        // Waited for, so that the restart finds the port free.
        RunCommand("while kill -0 " + std::to_string(pid) + " 2>/dev/null; do sleep 0.05; done");
    }
    std::string Url() const { return "rtmp://127.0.0.1:" + std::to_string(port) + "/live"; }

private:
    std::string folder;
    int port;
    std::string script;
};

// Looks for the plain key in the failure detail and in every captured log line. The key must not
// be empty, since an empty string is found everywhere.
void ExpectNoClearKey(const LogCapture& log, const std::string& detail, const std::string& key) {
    EXPECT_EQ(detail.find(key), std::string::npos) << detail;
    for (const std::string& line : log.Lines())
        EXPECT_EQ(line.find(key), std::string::npos) << line;
}

} // namespace

// The delay doubles from one second: attempt 4 waits 8000 ms, and attempt 5 would wait 16000 but
// is held at 15000. Attempt 1000 shows that the doubling does not overflow or wrap round to a
// short delay.
TEST(ReconnectDelay, BacksOffToFifteenSeconds) {
    const std::pair<uint32_t, uint32_t> cases[] = {{1, 1000},  {2, 2000},  {3, 4000},    {4, 8000},
                                                   {5, 15000}, {6, 15000}, {1000, 15000}};
    for (auto [attempt, ms] : cases)
        EXPECT_EQ(ReconnectDelayMs(attempt), ms) << "attempt " << attempt;
}

TEST(RtmpReconnectTest, ServerBackAfterAGapResumesWithHeadersAndAKeyFrame) {
    TempDir dir;
    OwnServer server(dir);
    ScopedProfile profile(dir);
    const std::string key = "comingbackkey";
    profile.Set("URL", server.Url());
    profile.Set("PlayPath", key);
    // Far longer than the gap of about three seconds, so giving up cannot end this test's stream.
    profile.Set("ReconnectTimeout", "60");
    MaterialRecipe recipe;
    // Long enough for the kill at about 4 s, the restart at about 7 s, a back-off of several
    // seconds and still some pictures for the viewer.
    recipe.seconds = 20;
    Material m = MakeMaterial(dir, recipe);
    TestHost host(m);
    LogCapture log;
    const std::string pulled = dir / "after-the-gap.flv";
    std::unique_ptr<Puller> puller;
    // Zero also means "not killed yet", which works because the kill needs a timestamp of at least
    // 4000.
    uint32_t killedAt = 0;
    bool restarted = false, sawAttempt = false;
    {
        auto publisher = CreateRTMPPublisher(host);
        auto* rtmp = static_cast<RTMPPublisher*>(publisher.get());
        Feed(*publisher, m, host, [&](const Packet& p) {
            // Media time alone would not show that the stream was flowing; the byte count makes
            // sure the connection was in real use before it is cut.
            if (!killedAt && p.timestamp >= 4000 && publisher->GetCurrentSentBytes() > 20000) {
                server.Kill();
                killedAt = p.timestamp;
            } else if (killedAt && !restarted && p.timestamp >= killedAt + 3000) {
                // With a kill at 4000 this happens at the first packet from 7000 on. The puller is
                // then given 20 - 7 + 8 = 21: the media left plus a margin.
                server.Start();
                restarted = true;
                // The server keeps the player waiting until the stream is published again,
                // which the back-off may put off for seconds.
                puller =
                    std::make_unique<Puller>(server.Url() + "/" + key, pulled,
                                             int(recipe.seconds - p.timestamp / 1000) + 8, "", 15);
            }
            // Sampled at every packet and latched, because a look after the stream has resumed
            // could find the attempt number back at zero.
            sawAttempt = sawAttempt || publisher->ReconnectAttempt() != 0;
            return !rtmp->IsStopping();
        });
        EXPECT_TRUE(restarted);
        EXPECT_FALSE(rtmp->IsStopping()) << host.FailureDetail();
        EXPECT_FALSE(rtmp->IsReconnecting()) << "the stream was back before the media ended";
    }
    // Without a restart there is no puller, and the next line would dereference null.
    ASSERT_TRUE(puller);
    puller->Wait();
    EXPECT_TRUE(sawAttempt);
    EXPECT_TRUE(host.window.Messages().empty()) << "a resumed stream is no failure";
    // The restarted server knows nothing of the earlier stream, so a viewer can decode nothing
    // until a new key frame arrives.
    EXPECT_GE(host.keyframeRequests, 1);
    EXPECT_TRUE(log.Contains("reconnected to " + server.Url() + "/" + MaskPlayPath(key)));
    ExpectNoClearKey(log, host.FailureDetail(), key);

    // What a viewer got after the gap: both streams, decodable from its first picture on.
    EXPECT_EQ(Probe(pulled, "v:0", "stream=codec_name,width,height"), "h264\n320\n240");
    EXPECT_EQ(Probe(pulled, "a:0", "stream=codec_name,sample_rate"), "aac\n44100");
    // The last picture of a pulled stream may come cut short where the publisher left (so
    // with every publisher): the decoded copy ends before its tag.
    CommandResult last = RunCommand("ffprobe -v quiet -select_streams v:0 -show_entries "
                                    "packet=pos -of csv=p=0 '" +
                                    pulled + "' | tail -1");
    // Byte offset of the last video packet. Empty or unreadable output gives 0, which the next
    // assertion catches before the file is cut there.
    const long lastTag = std::atol(last.out.c_str());
    ASSERT_GT(lastTag, 100000) << last.out;
    const std::string whole = dir / "whole-tags.flv";
    ASSERT_EQ(
        RunCommand("head -c " + std::to_string(lastTag) + " '" + pulled + "' > '" + whole + "'")
            .status,
        0);
    CommandResult decode = RunCommand("ffmpeg -nostdin -v error -i '" + whole + "' -f null -");
    EXPECT_EQ(decode.status, 0);
    // ffmpeg can exit with 0 although it met damaged data, so its error output has to be empty as
    // well.
    EXPECT_EQ(decode.err, "");
    // The interval limits reading to one packet, so the answer concerns the very first picture.
    CommandResult first = RunCommand("ffprobe -v quiet -select_streams v:0 -read_intervals %+#1 "
                                     "-show_entries frame=key_frame -of csv=p=0 '" +
                                     pulled + "'");
    EXPECT_EQ(first.out, "1\n") << "the resumed stream starts with a key frame";
    CommandResult frames = RunCommand("ffprobe -v quiet -select_streams v:0 -count_frames "
                                      "-show_entries stream=nb_read_frames -of csv=p=0 '" +
                                      pulled + "'");
    EXPECT_GT(std::atoi(frames.out.c_str()), 60) << "at least two seconds after the gap";
}

TEST(RtmpReconnectTest, ServerGoneLongerThanTheTimeoutEndsOutputOnce) {
    TempDir dir;
    OwnServer server(dir);
    ScopedProfile profile(dir);
    const std::string key = "stayawaykey";
    profile.Set("URL", server.Url());
    profile.Set("PlayPath", key);
    profile.Set("ReconnectTimeout", "3");
    MaterialRecipe recipe;
    recipe.seconds = 16;
    Material m = MakeMaterial(dir, recipe);
    TestHost host(m);
    LogCapture log;
    bool killed = false;
    {
        auto publisher = CreateRTMPPublisher(host);
        auto* rtmp = static_cast<RTMPPublisher*>(publisher.get());
        Feed(*publisher, m, host, [&](const Packet& p) {
            if (!killed && p.timestamp >= 4000 && publisher->GetCurrentSentBytes() > 20000) {
                server.Kill();
                killed = true;
            }
            return !rtmp->IsStopping();
        });
        // Without the kill no failure would come, and the wait below would run its full minute.
        ASSERT_TRUE(killed);
        auto message = host.window.WaitForMessage(std::chrono::seconds(60));
        ASSERT_TRUE(message);
        EXPECT_EQ(message->id, WindowMessage::OutputFailed);
        // 0 here, for a stream that had been running; the test of connections that never came
        // about expects 1.
        EXPECT_EQ(message->wParam, 0u);
        EXPECT_TRUE(rtmp->IsStopping());
        EXPECT_FALSE(rtmp->IsReconnecting());
    }
    // Counted after the publisher is destroyed, so a second message sent during shutdown would
    // show up too.
    EXPECT_EQ(host.window.Messages().size(), 1u);
    const std::string detail = host.FailureDetail();
    EXPECT_NE(detail.find(server.Url() + "/" + MaskPlayPath(key)), std::string::npos) << detail;
    EXPECT_NE(detail.find("could not be made again within 3 s"), std::string::npos) << detail;
    EXPECT_NE(detail.find("refused"), std::string::npos) << "the last attempt's reason: " << detail;
    EXPECT_TRUE(log.Contains("reconnecting (attempt 1)"));
    ExpectNoClearKey(log, detail, key);
}

namespace {

struct FailureCase {
    const char* name;
    // The server address to use; `port` is a port of the test's own.
    std::string (*url)(int port);
    const char* failureText; // the localised text the host is shown
    const char* reason;      // in the detail
};

// A port that accepts connections (the kernel completes them into the backlog) and never
// says a word.
class SilentPort {
public:
    SilentPort() {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // sin_port is still zero, so the kernel picks a free port; getsockname then reads back
        // which one.
        bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        listen(fd, 8);
        socklen_t len = sizeof(addr);
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
    }
    ~SilentPort() { close(fd); }
    int port = 0;

private:
    int fd = -1;
};

class RtmpFailureReasonTest : public testing::TestWithParam<FailureCase> {};

} // namespace

TEST_P(RtmpFailureReasonTest, NamesTheAddressAndWhatWentWrong) {
    const FailureCase& c = GetParam();
    TempDir dir;
    ScopedProfile profile(dir);
    SilentPort silent;
    // The silent case needs the listening socket's port. The refused case needs one with no
    // listener, and the unknown host ignores the number.
    const int port = std::string(c.name) == "silent" ? silent.port : FreePort();
    const std::string key = "failingkey";
    profile.Set("URL", c.url(port));
    profile.Set("PlayPath", key);
    // Two-byte headers are enough, as no server in these cases gets as far as taking the stream.
    TestHost host({0xAF, 0x00}, {0x17, 0x00}, OutputFormat{});
    LogCapture log;
    {
        auto publisher = CreateRTMPPublisher(host);
        uint8_t byte = 0xAF;
        // 76 packets sent without pacing, so the publisher is handed data while its connection is
        // still being tried.
        for (uint32_t ts = 0; ts <= 1500; ts += 20)
            publisher->SendPacket(&byte, 1, ts, PacketType_Audio);
        // A guard against a hang only: the silent server gives up well before.
        auto message = host.window.WaitForMessage(std::chrono::seconds(60));
        ASSERT_TRUE(message);
        EXPECT_EQ(message->wParam, 1u);
    }
    EXPECT_EQ(host.FailureText(), Str(c.failureText));
    const std::string detail = host.FailureDetail();
    // The trailing ": " ties the reason to the address: the detail must name the full masked URL
    // and go straight on to what went wrong.
    EXPECT_NE(detail.find(c.url(port) + "/" + MaskPlayPath(key) + ": "), std::string::npos)
        << detail;
    EXPECT_NE(detail.find(c.reason), std::string::npos) << detail;
    ExpectNoClearKey(log, detail, key);
}

// The case names become part of the test names, so they must be unique and hold just letters,
// digits and underscores. "silent" is also compared in the test body. The .invalid domain is
// reserved and does not resolve.
INSTANTIATE_TEST_SUITE_P(
    Connections, RtmpFailureReasonTest,
    testing::Values(
        FailureCase{"refused",
                    [](int port) { return "rtmp://127.0.0.1:" + std::to_string(port) + "/live"; },
                    "Connection.CouldNotConnect", "refused"},
        FailureCase{"silent",
                    [](int port) { return "rtmp://127.0.0.1:" + std::to_string(port) + "/live"; },
                    "Connection.CouldNotConnect", "timed out"},
        FailureCase{"unknown_host",
                    [](int) { return std::string("rtmp://no-such-server.invalid/live"); },
                    "Connection.CouldNotConnect", "name not found"}),
    [](const auto& info) { return std::string(info.param.name); });
