// The connection step's choice of server: the services file and its failure texts, and
// the URL joined with the play path.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <librtmp/rtmp.h>

#include "output_test_support.h"

namespace {

// The services file is read from the working directory: each test gets its own.
class RtmpConnectTest : public testing::Test {
protected:
    // The fixture's members exist before this runs, so the temporary directory is already there to
    // change into.
    void SetUp() override {
        previous = std::filesystem::current_path();
        std::filesystem::current_path(dir.path);
    }
    // The working directory belongs to the whole process, so it has to go back for the tests that
    // run after this one.
    void TearDown() override { std::filesystem::current_path(previous); }

    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before a publisher can read it. Opening it truncates, so an earlier text never shows
    // through.
    static void WriteServices(const std::string& text) {
        std::ofstream("services.xconfig") << text;
    }

    // Runs a publisher until its connection step has an outcome: connected, or a failure.
    static std::optional<TestWindow::Message> Connect(TestHost& host, bool& connected) {
        auto publisher = CreateRTMPPublisher(host);
        auto* rtmp = static_cast<RTMPPublisher*>(publisher.get());
        uint8_t byte = 0xAF;
        // Hands over 76 one-byte packets with times 0 to 1500 ms without pausing: media time, not
        // elapsed time, brings the publisher to its connection step.
        for (uint32_t ts = 0; ts <= 1500; ts += 20)
            publisher->SendPacket(&byte, 1, ts, PacketType_Audio);
        // Polls for about 30 s (3000 waits of 10 ms) and ends early on either outcome.
        for (int i = 0; i < 3000 && !rtmp->IsConnected() && !rtmp->IsStopping(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        connected = rtmp->IsConnected();
        if (connected)
            return std::nullopt;
        // An empty result with `connected` false means that neither outcome came, even after this
        // further wait. The publisher is still alive while the message is awaited.
        return host.window.WaitForMessage(std::chrono::seconds(30));
    }

    // Declared ahead of the profile, which is built from it: members are constructed in this order
    // and destroyed in reverse.
    TempDir dir;
    std::filesystem::path previous;
    ScopedProfile profile{dir};
    TestHost host{{0xAF, 0x00}, {0x17, 0x00}, OutputFormat{}};
};

TEST_F(RtmpConnectTest, ServicesFileFailuresSayWhichStepFailed) {
    const struct {
        const char* services; // null: no file
        // Position in the file, counted from one: with the single entry One, "1" selects it and
        // "2" finds nothing.
        const char* service;
        const char* reason;
    } cases[] = {
        {nullptr, "1", "Could not open services.xconfig"},
        {"other : { }\n", "1", "Could not any services in services.xconfig"},
        {"services : { One : { servers : { a : \"rtmp://127.0.0.1:1/live\" } } }\n", "2",
         "Could not find the service specified in services.xconfig"},
        {"services : { One : { name : x } }\n", "1",
         "Could not find any servers for the service specified in services.xconfig"},
        {"services : { One : { servers : { } } }\n", "1",
         "Could not find any servers for the service specified in services.xconfig"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        // Keeps the null case free of a file wherever it stands in the table. Removing a missing
        // file is not an error.
        std::filesystem::remove("services.xconfig");
        if (c.services)
            WriteServices(c.services);
        profile.Set("Service", c.service);
        profile.Set("URL", "primary");
        // A new host for each case, so that a failure message can only come from this case's
        // publisher.
        TestHost caseHost({0xAF, 0x00}, {0x17, 0x00}, OutputFormat{});
        bool connected = false;
        auto message = Connect(caseHost, connected);
        ASSERT_FALSE(connected);
        ASSERT_TRUE(message);
        // 1 goes with a connection that was never made; a stream lost midway reports 0.
        EXPECT_EQ(message->wParam, 1u);
        EXPECT_EQ(caseHost.FailureText(), c.reason);
    }
}

TEST_F(RtmpConnectTest, UnknownServerNameUsesTheServiceFirstServer) {
    const std::string url = EnvOr("TIDRA_RTMP_URL");
    if (url.empty())
        GTEST_SKIP() << "no RTMP server: run under scripts/with-services -s rtmp";
    WriteServices("services : {\n  Local : {\n    servers : {\n      first : \"" + url +
                  "\"\n      second : \"rtmp://127.0.0.1:1/live\"\n    }\n  }\n}\n");
    profile.Set("Service", "1");
    // Matches neither entry. Only the first one leads to the test server, so connecting at all
    // shows which was taken.
    profile.Set("URL", "no-such-server");
    profile.Set("PlayPath", "servicetest");
    bool connected = false;
    auto message = Connect(host, connected);
    EXPECT_TRUE(connected) << (message ? host.FailureText() : "no outcome");
}

TEST(RtmpUrlTest, PlayPathJoinsTheUrlAndIsMasked) {
    // Exactly one slash separates the two, whether or not the URL ends in one, and an empty play
    // path adds none.
    const struct {
        const char* url;
        const char* playPath;
        const char* joined;
    } joins[] = {
        {"rtmp://h/live", "key", "rtmp://h/live/key"},
        {"rtmp://h:1935/live/", "key?token=1", "rtmp://h:1935/live/key?token=1"},
        {"rtmp://h/app/inst", "key", "rtmp://h/app/inst/key"},
        {"rtmp://h/live", "", "rtmp://h/live"},
    };
    for (const auto& j : joins)
        EXPECT_EQ(JoinRTMPUrl(j.url, j.playPath), j.joined);

    // What the server is told: the URL's application and the play path as given.
    const struct {
        const char* url;
        const char* playPath;
        const char* app;
    } sessions[] = {
        {"rtmp://h/live", "key", "live"},         {"rtmp://h:1935/live/", "key?token=a1", "live"},
        {"rtmp://h/app/inst", "key", "app/inst"}, {"rtmp://h/live", "user/key", "live"},
        {"rtmp://h/live", "key.flv", "live"},     {"rtmp://h/live", "mp4:key", "live"},
    };
    // A slash, a query, a .flv ending and an mp4: prefix must all survive in the play path, and a
    // two-part application must stay whole.
    for (const auto& c : sessions) {
        SCOPED_TRACE(std::string(c.url) + " + " + c.playPath);
        RTMPSession session(RTMP_Alloc());
        RTMP_Init(session.get());
        // An AVal is just a pointer and a length and owns no text, so the storage stays in scope
        // for as long as the session's fields are read.
        RTMPUrlStorage storage;
        ASSERT_TRUE(SetupRTMPUrl(session.get(), c.url, c.playPath, storage));
        const AVal& app = session->Link.app;
        const AVal& playPath = session->Link.playpath;
        // The length bounds the copy, since an AVal need not end in a null character.
        EXPECT_EQ(std::string(app.av_val, size_t(app.av_len)), c.app);
        EXPECT_EQ(std::string(playPath.av_val, size_t(playPath.av_len)), c.playPath);
    }
    RTMPSession bad(RTMP_Alloc());
    RTMP_Init(bad.get());
    RTMPUrlStorage storage;
    EXPECT_FALSE(SetupRTMPUrl(bad.get(), "not a url", "key", storage));

    // The length is kept and at most four characters show, fewer for a short path: 12 characters
    // give 4 and 8 stars, 6 give 3 and 3.
    const struct {
        const char* playPath;
        const char* masked;
    } masks[] = {{"abcdefghijkl", "abcd********"}, {"abcdef", "abc***"}, {"", ""}};
    for (const auto& c : masks)
        EXPECT_EQ(MaskPlayPath(c.playPath), c.masked);

    // librtmp's own messages are masked too while a session uses the play path.
    const std::string message = "connecting to rtmp://h/live/abcdefghijkl, stream abcdefghijkl";
    {
        // Masking lasts as long as this object: inside the block both occurrences are hidden, and
        // after it the same message comes back unchanged.
        ScopedRTMPSecret secret("abcdefghijkl");
        EXPECT_EQ(MaskRTMPSecrets(message),
                  "connecting to rtmp://h/live/abcd********, stream abcd********");
    }
    EXPECT_EQ(MaskRTMPSecrets(message), message);
}

} // namespace
