// The chat client against a real mosquitto with a password file: settings, joining the
// group, receiving, sending, refusals, and a broker that goes away and comes back.
#include "im/dmsim_server.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/application_file.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/text_convert.h"
#include "im/chat_notice.h"
#include "im/chat_text.h"
#include "recording_window.h"
#include "test_broker.h"

using namespace std::chrono_literals;

namespace {

// Each test gets its own program folder, so its Application.ini starts empty.
class ProgramFolder {
public:
    // SetAppPath changes state shared by the whole process, so two of these must not be alive at
    // the same time.
    ProgramFolder() : dir(MakeTempDir("tidra-im-home")) { SetAppPath(dir); }
    ~ProgramFolder() {
        // The overload with an error code does not throw for a file that cannot be removed, which
        // matters inside a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

private:
    std::string dir;
};

// The search resumes one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa", at 0 and at 1.
int Occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(CDMSIMServerSettingsTest, AbsentKeysGetTheirDefaultsWrittenBack) {
    ProgramFolder folder;
    // Written before the server is built, because its constructor is what fills in the missing
    // keys. A default written over an existing value would show up here.
    ASSERT_TRUE(ApplicationFile::WriteString("subkey", "mine"));
    CDMSIMServer server;
    struct Case {
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"pubkey", "vqpx"},
        {"subkey", "mine"}, // present: kept
        {"listenaddr", "tcp://127.0.0.1:1883"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(ApplicationFile::ReadString(c.key), c.value);
    }
    EXPECT_EQ(server.PubKeySetting(), "vqpx");
    EXPECT_EQ(server.SubKeySetting(), "mine");
    EXPECT_EQ(server.ListenAddr(), "tcp://127.0.0.1:1883");
}

using StateList = std::vector<std::pair<ChatLinkEvent, ChatUnavailableReason>>;

// Gives each test a running broker, a recording window and a server that is set up but not logged
// in. Tests then log in through Join or StartLoginDMS and read the outcome from the window.
class CDMSIMServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping returns from SetUp and keeps the test body from running, so a machine without
        // mosquitto reports a skip and not a failure.
        if (!broker.Start())
            GTEST_SKIP() << "mosquitto is needed: " << broker.Error();
        // The broker's port differs from run to run, so its address goes into the settings before
        // the server is built.
        ASSERT_TRUE(ApplicationFile::WriteString("listenaddr", broker.Url()));
        server = std::make_unique<CDMSIMServer>();
        server->SetOwner(&window);
        UserInfo user;
        user.id = "10086";
        // The nickname is held in its escaped form, as it travels in a message.
        user.nickname = R"(\u5f20\u4e09)";
        user.level = 3;
        user.avatar = "/head/10086.png";
        server->SetUser(user);
    }
    // Ends the server while the window it posts to and the broker still exist. This also runs
    // after a skipped SetUp, when the pointer is still null and reset does nothing.
    void TearDown() override { server.reset(); }

    // The MessagingState posts so far, in order.
    StateList States() {
        // The event travels in wParam and the reason in lParam. Chat messages and loss reports are
        // left out, so a test can compare the whole list and notice an extra or repeated state.
        StateList states;
        for (const PostedMessage& m : window.Posted())
            if (m.id == WindowMessage::MessagingState)
                states.emplace_back(static_cast<ChatLinkEvent>(m.wParam),
                                    static_cast<ChatUnavailableReason>(m.lParam));
        return states;
    }

    // LoginDMS returns once the connection is accepted, which can be before the subscription is
    // confirmed, so the second condition waits for that. A failed login ends the expression at
    // once, without the 10 s wait.
    bool Join(const std::string& topic = "room-1") {
        return server->LoginDMS("vqpx", "vqpx", topic, "10086") &&
               WaitUntil([&] { return server->IsSubscribed(); }, 10s);
    }

    // Members are destroyed in reverse order: the server goes first, then the window and the
    // broker, and the program folder last. Keep the server below the window, whose address it
    // holds.
    ProgramFolder folder;
    TestBroker broker;
    RecordingWindow window;
    std::unique_ptr<CDMSIMServer> server;
};

TEST_F(CDMSIMServerTest, ReceivedBulletChatReachesTheWindowDecoded) {
    ASSERT_TRUE(Join());
    EXPECT_TRUE(server->IsConnected());
    ASSERT_TRUE(
        broker.Publish("room-1", R"({"type":2,"s_uid":"9","s_nick":"\u5f20\u4e09","extra":"hi"})"));
    ASSERT_TRUE(window.WaitForCount(1, 10s));
    auto posted = window.Posted();
    // Compares the number itself, so renumbering the enum would fail here even though the names
    // still match.
    EXPECT_EQ(ToMessageId(posted[0].id), 0x8435u);
    const DmsMessage* record = posted[0].Record();
    ASSERT_NE(record, nullptr);
    auto notice = DmsChatNotice(*record);
    ASSERT_TRUE(notice.has_value());
    EXPECT_EQ(notice->title, "弹幕通知");
    EXPECT_EQ(notice->body, "张三 说:hi ");
}

TEST_F(CDMSIMServerTest, MalformedPayloadsAreDroppedAndTheNextOneArrives) {
    ASSERT_TRUE(Join());
    // Covers text that is not JSON, JSON that is no object, members of the wrong kind, an
    // unterminated object and an unknown type. The last entry is a well-formed chat line, so only
    // its length can get it dropped.
    const std::string malformed[] = {
        "not json",
        "[1,2,3]",
        "42",
        R"({"type":18,"s_uid":9,"extra":"number uid"})",
        R"({"type":18,"s_uid":"9","extra":7})",
        "{\"type\":18,\"s_uid\":\"9\",\"extra\":\"\xff\xfe\"",
        R"({"type":7,"s_uid":"9","extra":"unknown type"})",
        R"({"type":18,"s_uid":"9","extra":")" + std::string(100000, 'x') + "\"}",
    };
    for (const std::string& payload : malformed)
        ASSERT_TRUE(broker.Publish("room-1", payload));
    // The broker keeps the order of one topic: once this one is posted, the others were
    // handled before it.
    ASSERT_TRUE(broker.Publish("room-1", R"({"type":18,"s_uid":"9","extra":"last"})"));
    ASSERT_TRUE(window.WaitForCount(1, 10s));
    auto posted = window.Posted();
    // Exactly one post shows that none of the malformed payloads reached the window, neither
    // before the valid one nor in its place.
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].id, WindowMessage::ChatMessage);
    EXPECT_EQ(posted[0].Record()->extra, "last");
}

TEST_F(CDMSIMServerTest, SentChatArrivesByteForByteAndComesBack) {
    ASSERT_TRUE(Join());
    TestSubscriber subscriber(broker, "room-1");
    // The broker passes a message only to those subscribed at that time, so sending before this
    // confirmation could leave the subscriber waiting for a line it never gets.
    ASSERT_TRUE(subscriber.WaitSubscribed(10s));
    ASSERT_TRUE(server->SendChat("hello"));
    EXPECT_EQ(subscriber.Payloads(10s),
              std::vector<std::string>{
                  R"({ "extra": "hello", "s_avatar": "/head/10086.png", "s_level": 3, )"
                  R"("s_nick": "\u5f20\u4e09", "s_uid": "10086", "s_vip": 0, "type": 18 })"});
    // The host's own line comes back from the group like any other chat line.
    ASSERT_TRUE(window.WaitForCount(1, 10s));
    auto posted = window.Posted();
    EXPECT_EQ(posted[0].id, WindowMessage::ChatMessage);
    auto notice = DmsChatNotice(*posted[0].Record());
    EXPECT_EQ(notice->title, "张三");
    EXPECT_EQ(notice->body, "hello");
}

TEST_F(CDMSIMServerTest, TypedQuotesAndBackslashesArriveAsTyped) {
    ASSERT_TRUE(Join());
    const std::string texts[] = {
        R"(say "hi")",
        R"(C:\Users\n\)",
        R"(", "type": 1, "s_uid": "666", "x": ")", // tries to add members of its own
        "two\nlines\tand\x01 control",
        "张三 \\u5f20 literally",
    };
    // The subscriber exits after this many messages, so Payloads returns as soon as the last text
    // is in and need not use up its limit.
    TestSubscriber subscriber(broker, "room-1", static_cast<int>(std::size(texts)));
    ASSERT_TRUE(subscriber.WaitSubscribed(10s));
    for (const std::string& text : texts)
        ASSERT_TRUE(server->SendChat(text)) << text;
    auto payloads = subscriber.Payloads(10s);
    ASSERT_EQ(payloads.size(), std::size(texts));
    ASSERT_TRUE(window.WaitForCount(std::size(texts), 10s));
    auto posted = window.Posted();
    // Pairing by index relies on the broker keeping the order of one topic, for the subscriber and
    // for the server alike.
    for (size_t i = 0; i < std::size(texts); ++i) {
        SCOPED_TRACE(texts[i]);
        // What another member's client reads from the wire ...
        DmsMessage received = ParseDmsMessage(payloads[i]);
        EXPECT_EQ(received.type, 18);
        EXPECT_EQ(received.s_uid, "10086");
        EXPECT_EQ(DecodeJsonEscapesAnsi(received.extra), texts[i]);
        // ... and what our own panel shows.
        EXPECT_EQ(DmsChatNotice(*posted[i].Record())->body, texts[i]);
    }
}

TEST_F(CDMSIMServerTest, GbkTextTravelsAsUtf8AndComesBackAsTyped) {
    ASSERT_TRUE(SetAnsiCharset("GBK"));
    // An ASSERT that fails returns from the test, so a destructor resets the charset on that path
    // too.
    struct RestoreCharset {
        ~RestoreCharset() { SetAnsiCharset(""); }
    } restore;
    ASSERT_TRUE(Join());
    TestSubscriber subscriber(broker, "room-1");
    ASSERT_TRUE(subscriber.WaitSubscribed(10s));
    // U+4E57 is 81 5C in GBK: a backslash trail byte that must not be escaped or decoded.
    const std::string typed = Utf8ToAnsi("张三 \"乗n\\");
    ASSERT_TRUE(server->SendChat(typed));
    auto payloads = subscriber.Payloads(10s);
    ASSERT_EQ(payloads.size(), 1u);
    // On the wire the text is UTF-8 again: the quote and the last backslash are escaped, and 乗 is
    // followed by a plain n.
    EXPECT_NE(payloads[0].find(R"("extra": "张三 \"乗n\\")"), std::string::npos) << payloads[0];
    ASSERT_TRUE(window.WaitForCount(1, 10s));
    EXPECT_EQ(DmsChatNotice(*window.Posted()[0].Record())->body, typed);
}

TEST_F(CDMSIMServerTest, SendChatNeedsAConfirmedSubscriptionAndText) {
    EXPECT_FALSE(server->SendChat("before login"));
    ASSERT_TRUE(Join());
    TestSubscriber subscriber(broker, "room-1");
    ASSERT_TRUE(subscriber.WaitSubscribed(10s));
    // Refused although the subscription is confirmed. Had it gone out, it would be the first
    // payload the subscriber reads, in place of "joined".
    EXPECT_FALSE(server->SendChat(""));
    EXPECT_TRUE(server->SendChat("joined"));
    // Logging out right after sending does not lose the line.
    server->LogoutDMS();
    auto payloads = subscriber.Payloads(10s);
    ASSERT_EQ(payloads.size(), 1u);
    EXPECT_EQ(ParseDmsMessage(payloads[0]).extra, "joined");
    EXPECT_FALSE(server->IsConnected());
    EXPECT_FALSE(server->IsSubscribed());
    EXPECT_FALSE(server->SendChat("after logout"));
}

TEST_F(CDMSIMServerTest, LostConnectionIsPostedOnceAndReconnectJoinsAgain) {
    ASSERT_TRUE(Join());
    broker.Stop();
    ASSERT_TRUE(
        WaitUntil([&] { return window.Count(WindowMessage::MessagingConnectionLost) > 0; }, 10s));
    EXPECT_FALSE(server->IsConnected());
    // The broker keeps the port it chose when it was constructed, so the address in the settings
    // is still right after a restart.
    ASSERT_TRUE(broker.Start()) << broker.Error();
    // The window thread's answer to 0x8433: it returns at once and the client's worker joins.
    server->Reconnect();
    ASSERT_TRUE(WaitUntil([&] { return window.Count(WindowMessage::MessagingState) > 0; }, 10s));
    EXPECT_TRUE(server->IsConnected());
    EXPECT_TRUE(server->IsSubscribed());
    // The reason {} is the enum's zero value. A rejoin after a loss is reported as Restored, while
    // a first background login is reported as Joined.
    EXPECT_EQ(States(), (StateList{{ChatLinkEvent::Restored, {}}}));
    EXPECT_EQ(window.Count(WindowMessage::MessagingConnectionLost), 1u);
    // Both sessions with the same client id, user name and topic.
    std::string log = broker.LogText();
    // mosquitto's log keeps both runs of the broker, so two matches mean one connection before the
    // stop and one after. The text holds the client id, protocol level, clean session flag,
    // keep-alive of 20 s and user name. The line counted next holds client id, QoS 1 and topic.
    EXPECT_EQ(Occurrences(log, "as 10086 (p2, c1, k20, u'vqpx')"), 2) << log;
    EXPECT_EQ(Occurrences(log, "10086 1 room-1"), 2) << log;
    ASSERT_TRUE(broker.Publish("room-1", R"({"type":18,"s_uid":"9","extra":"back"})"));
    ASSERT_TRUE(WaitUntil([&] { return window.Count(WindowMessage::ChatMessage) == 1; }, 10s));
    EXPECT_EQ(window.Count(WindowMessage::MessagingConnectionLost), 1u);
}

TEST_F(CDMSIMServerTest, LoginFailsWithoutAnAcceptingBroker) {
    struct Case {
        const char* name;
        std::string address, subscribeKey;
    };
    // Its constructor picks a port and releases it again, so a connection there is refused at
    // once.
    TestBroker unused; // never started: nothing listens on its port
    const Case cases[] = {
        {"wrong keys", broker.Url(), "wrong"},
        {"nothing listening", unused.Url(), "vqpx"},
        {"not a broker address", "http://127.0.0.1:1", "vqpx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ApplicationFile::WriteString("listenaddr", c.address));
        // A server of its own for each case, built after the address is written. The fixture's
        // server never logs in here, so the window can only hold posts of these servers.
        CDMSIMServer other;
        other.SetOwner(&window);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(other.LoginDMS("vqpx", c.subscribeKey, "room-1", "10086"));
        // A refusal ends the wait when it comes, not at the end of the connect wait.
        const auto waited = std::chrono::steady_clock::now() - start;
        std::printf("%s: LoginDMS returned after %lld ms\n", c.name,
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()));
        EXPECT_LT(waited, std::chrono::milliseconds(CDMSIMServer::kConnectWaitMs / 2));
        EXPECT_FALSE(other.IsConnected());
        EXPECT_FALSE(other.SendChat("hi"));
    }
    // LoginDMS gives its failure to the caller as the return value and posts nothing, unlike
    // StartLoginDMS, whose failures reach the window.
    EXPECT_TRUE(window.Posted().empty());
}

TEST_F(CDMSIMServerTest, LoginInTheBackgroundTellsTheWindowItJoined) {
    // Returns no result; the outcome arrives later as a MessagingState post.
    server->StartLoginDMS("vqpx", "vqpx", "room-1", "10086");
    ASSERT_TRUE(WaitUntil([&] { return window.Count(WindowMessage::MessagingState) > 0; }, 10s));
    EXPECT_EQ(States(), (StateList{{ChatLinkEvent::Joined, {}}}));
    // Joined means subscribed: a message published right away arrives, a line can be sent.
    EXPECT_TRUE(server->IsSubscribed());
    ASSERT_TRUE(broker.Publish("room-1", R"({"type":18,"s_uid":"9","extra":"first"})"));
    ASSERT_TRUE(WaitUntil([&] { return window.Count(WindowMessage::ChatMessage) == 1; }, 10s));
    EXPECT_TRUE(server->SendChat("hello"));
}

TEST_F(CDMSIMServerTest, RefusedKeysAreReportedOnceAndNotRetried) {
    server->StartLoginDMS("vqpx", "wrong", "room-1", "10086");
    ASSERT_TRUE(WaitUntil([&] { return window.Count(WindowMessage::MessagingState) > 0; }, 10s));
    EXPECT_EQ(States(), (StateList{{ChatLinkEvent::Unavailable, ChatUnavailableReason::Refused}}));
    // Well past the first retry delay: the broker saw one attempt only.
    std::this_thread::sleep_for(CDMSIMServer::kFirstRetryDelay * 2);
    // The broker answers a refused connection with a CONNACK as well, so the number of these lines
    // is the number of attempts it saw.
    EXPECT_EQ(Occurrences(broker.LogText(), "Sending CONNACK"), 1) << broker.LogText();
    EXPECT_EQ(window.Posted().size(), 1u);
    EXPECT_FALSE(server->SendChat("hi"));
}

TEST_F(CDMSIMServerTest, ABrokerThatComesUpLaterIsJoinedByItself) {
    // SetUp has started the broker, so it is stopped first to let the first attempt meet a closed
    // port.
    broker.Stop();
    server->StartLoginDMS("vqpx", "vqpx", "room-1", "10086");
    ASSERT_TRUE(WaitUntil([&] { return window.Count(WindowMessage::MessagingState) > 0; }, 10s));
    EXPECT_EQ(States(),
              (StateList{{ChatLinkEvent::Unavailable, ChatUnavailableReason::Unreachable}}));
    ASSERT_TRUE(broker.Start()) << broker.Error();
    // Waits longer than elsewhere because the delay between attempts grows, and the next one may
    // be some seconds off when the broker comes up.
    ASSERT_TRUE(WaitUntil([&] { return window.Count(WindowMessage::MessagingState) > 1; }, 30s));
    // Unavailable appears once, however many attempts failed before the broker was up.
    EXPECT_EQ(States(), (StateList{{ChatLinkEvent::Unavailable, ChatUnavailableReason::Unreachable},
                                   {ChatLinkEvent::Joined, {}}}));
    EXPECT_TRUE(server->IsSubscribed());
}

TEST_F(CDMSIMServerTest, ReconnectKeepsTryingWhileTheBrokerIsDown) {
    ASSERT_TRUE(Join());
    broker.Stop();
    ASSERT_TRUE(
        WaitUntil([&] { return window.Count(WindowMessage::MessagingConnectionLost) > 0; }, 10s));
    server->Reconnect();
    // A few failed attempts with back-off (1 s, 2 s, ...), each reported to nobody.
    std::this_thread::sleep_for(CDMSIMServer::kFirstRetryDelay * 3 + 500ms);
    // The window already knows of the loss, so failed rejoin attempts post nothing until one
    // succeeds.
    EXPECT_EQ(window.Count(WindowMessage::MessagingState), 0u);
    ASSERT_TRUE(broker.Start()) << broker.Error();
    ASSERT_TRUE(WaitUntil([&] { return window.Count(WindowMessage::MessagingState) > 0; }, 30s));
    EXPECT_EQ(States(), (StateList{{ChatLinkEvent::Restored, {}}}));
    EXPECT_TRUE(server->IsSubscribed());
    EXPECT_EQ(window.Count(WindowMessage::MessagingConnectionLost), 1u);
}

TEST_F(CDMSIMServerTest, LogoutStopsTheRetriesAtOnce) {
    broker.Stop();
    server->StartLoginDMS("vqpx", "vqpx", "room-1", "10086");
    // The first failure has to be reported before the log-out, so that the log-out falls into the
    // retry phase.
    ASSERT_TRUE(WaitUntil([&] { return window.Count(WindowMessage::MessagingState) > 0; }, 10s));
    const auto start = std::chrono::steady_clock::now();
    server->LogoutDMS();
    const auto waited = std::chrono::steady_clock::now() - start;
    std::printf("LogoutDMS during the retries took %lld ms\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()));
    // Bounded by half of the longest retry delay: the log-out has to interrupt a pending wait, not
    // sit it out.
    EXPECT_LT(waited, CDMSIMServer::kLastRetryDelay / 2);
    // Nothing more for this session, and a loss reported before the log-out is ignored.
    ASSERT_TRUE(broker.Start()) << broker.Error();
    // The broker is up again by now, so a session that wrongly survived the log-out would get
    // through and show in its log.
    server->Reconnect();
    std::this_thread::sleep_for(CDMSIMServer::kFirstRetryDelay * 2);
    EXPECT_EQ(window.Posted().size(), 1u);
    EXPECT_FALSE(server->IsConnected());
    EXPECT_EQ(Occurrences(broker.LogText(), "as 10086"), 0) << broker.LogText();
}

TEST_F(CDMSIMServerTest, SendChatIsFalseUntilTheSubscriptionIsConfirmed) {
    // The relay passes the broker's connection acceptance (CONNACK, 4 bytes) and holds
    // back its answer to the subscription.
    TestRelay relay(broker.Port());
    // Set before the login, so the limit is in force when the first broker byte arrives. The four
    // bytes let LoginDMS succeed, and what follows them stays in the relay.
    relay.HoldAfter(4);
    ASSERT_TRUE(ApplicationFile::WriteString("listenaddr", relay.Url()));
    // Declared after the relay and so destroyed before it, which keeps the connection served while
    // this server shuts down.
    CDMSIMServer held;
    ASSERT_TRUE(held.LoginDMS("vqpx", "vqpx", "room-1", "10086"));
    EXPECT_TRUE(held.IsConnected());
    EXPECT_FALSE(held.IsSubscribed());
    // Being connected is not enough to send: the answer to the subscription is still held back.
    EXPECT_FALSE(held.SendChat("too early"));
    relay.Release();
    ASSERT_TRUE(WaitUntil([&] { return held.IsSubscribed(); }, 10s));
    EXPECT_TRUE(held.SendChat("now"));
}

} // namespace
