// The messaging layer against a real mosquitto: connect with the keys as user name and
// password, subscribe, receive, send, refusal and loss of the connection.
#include "im/dms_async.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "test_broker.h"

using namespace std::chrono_literals;

namespace {

// What the callbacks saw; every callback runs on the library's threads.
struct Events {
    // Guards payloads and topics. The counters are atomic instead, so a test can poll them while
    // callbacks run.
    std::mutex mutex;
    std::vector<std::string> payloads;
    std::vector<std::string> topics;
    std::atomic<int> connected{0}, connectFailed{0}, lost{0};
    std::atomic<int> subscribed{0}, subscribeFailed{0}, sent{0};
    std::atomic<int> failureCode{0};

    // Returns a copy made under the lock, so the caller can compare it while messages keep
    // arriving. It must not be called with the mutex already held, as the mutex is not recursive.
    std::vector<std::string> Payloads() {
        std::lock_guard lock(mutex);
        return payloads;
    }
};

// Turns the context pointer back into Events. It must be the very pointer handed over when the
// callback was registered, since the cast checks nothing.
Events& E(void* context) {
    return *static_cast<Events*>(context);
}

void OnLost(void* context, char*) {
    ++E(context).lost;
}
// Copies the payload by length, so embedded NULs survive, and then frees message and topic, which
// are this callback's to release. Both copies are made under one lock, so a reader finds the two
// vectors equally long.
int OnArrived(void* context, char* topic, int topicLen, DMSAsync_message* message) {
    Events& events = E(context);
    {
        std::lock_guard lock(events.mutex);
        events.payloads.emplace_back(static_cast<const char*>(message->payload),
                                     static_cast<size_t>(message->payloadlen));
        // topicLen is 0 when the name is NUL-terminated without embedded NULs.
        events.topics.emplace_back(topicLen > 0 ? std::string(topic, topicLen)
                                                : std::string(topic));
    }
    DMSAsync_freeMessage(&message);
    DMSAsync_free(topic);
    return 1;
}
void OnConnected(void* context, DMSAsync_successData*) {
    ++E(context).connected;
}
void OnConnectFailed(void* context, DMSAsync_failureData* data) {
    E(context).failureCode = data->code;
    ++E(context).connectFailed;
}
void OnSubscribed(void* context, DMSAsync_successData*) {
    ++E(context).subscribed;
}
void OnSubscribeFailed(void* context, DMSAsync_failureData*) {
    ++E(context).subscribeFailed;
}
void OnSent(void* context, DMSAsync_successData*) {
    ++E(context).sent;
}

class DMSAsyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!broker.Start())
            GTEST_SKIP() << "mosquitto is needed: " << broker.Error();
    }
    // GoogleTest calls this before the fixture's members are destroyed, so the handle goes while
    // events still exists. It also runs after a skip or a failed assertion, when handle may still
    // be null.
    void TearDown() override { DMSAsync_destroy(&handle); }

    // Creates, sets the callbacks and connects with the given keys.
    int Connect(const std::string& user, const std::string& password, const std::string& url = "") {
        int rc = DMSAsync_create(&handle, (url.empty() ? broker.Url() : url).c_str(), "10086");
        if (rc != DMSASYNC_SUCCESS)
            return rc;
        // The callbacks go in before connecting; DMSAsync_connect fails without the message
        // callback.
        rc = DMSAsync_setCallbacks(handle, &events, OnLost, OnArrived, nullptr);
        if (rc != DMSASYNC_SUCCESS)
            return rc;
        // Success here means that the attempt has started. Whether the broker accepts it shows
        // later through OnConnected or OnConnectFailed: a wrong password still returns success at
        // this point.
        return DMSAsync_connect(handle, user.c_str(), password.c_str(), OnConnected,
                                OnConnectFailed, &events);
    }
    bool ConnectAndSubscribe(const std::string& topic) {
        // Both waits matter: subscribing needs a live connection, and returning before subscribed
        // is counted could let a test publish before the broker knows of the subscription.
        if (Connect("vqpx", "vqpx") != DMSASYNC_SUCCESS ||
            !WaitUntil([&] { return events.connected > 0; }, 10s))
            return false;
        DMSAsync_responseOptions response;
        response.onSuccess = OnSubscribed;
        response.onFailure = OnSubscribeFailed;
        response.context = &events;
        return DMSAsync_subscribe(handle, topic.c_str(), &response) == DMSASYNC_SUCCESS &&
               WaitUntil([&] { return events.subscribed > 0; }, 10s);
    }

    TestBroker broker;
    Events events;
    DMSAsync handle = nullptr;
};

TEST_F(DMSAsyncTest, ReceivesWhatIsPublishedOnTheTopic) {
    ASSERT_TRUE(ConnectAndSubscribe("group-1"));
    EXPECT_TRUE(DMSAsync_isConnected(handle));
    const std::string payload = R"({"type":2,"s_uid":"9","s_nick":"\u5f20\u4e09","extra":"hi"})";
    ASSERT_TRUE(broker.Publish("group-2", "elsewhere"));
    ASSERT_TRUE(broker.Publish("group-1", payload));
    ASSERT_TRUE(WaitUntil([&] { return !events.Payloads().empty(); }, 10s));
    EXPECT_EQ(events.Payloads(), std::vector<std::string>{payload});
    std::lock_guard lock(events.mutex);
    EXPECT_EQ(events.topics, std::vector<std::string>{"group-1"});
}

TEST_F(DMSAsyncTest, SendsBytesUnchanged) {
    ASSERT_TRUE(ConnectAndSubscribe("group-1"));
    TestSubscriber subscriber(broker, "group-1");
    // A message published before this subscription stands would not reach the subscriber, so the
    // send has to wait for it.
    ASSERT_TRUE(subscriber.WaitSubscribed(10s)) << broker.LogText();
    // Embedded NUL, bytes above 127, quotes and backslashes all travel as they are.
    const std::string payload("a\0b\xe5\xbc\xa0\"\\\n", 9);
    DMSAsync_responseOptions response;
    response.onSuccess = OnSent;
    response.context = &events;
    // The length is passed on its own: the payload has 9 bytes, and counting up to the first NUL
    // would send just the "a".
    ASSERT_EQ(DMSAsync_send(handle, "group-1", static_cast<int>(payload.size()), payload.data(),
                            &response),
              DMSASYNC_SUCCESS);
    EXPECT_EQ(subscriber.Payloads(10s), std::vector<std::string>{payload});
    // Our own subscription hears it too, and the send is confirmed.
    EXPECT_TRUE(WaitUntil([&] { return events.sent > 0 && !events.Payloads().empty(); }, 10s));
    EXPECT_EQ(events.Payloads(), std::vector<std::string>{payload});
}

TEST_F(DMSAsyncTest, RefusedOrUnreachableBrokerCallsTheFailureCallback) {
    struct Case {
        const char* name;
        std::string user, password;
        bool deadPort;
    };
    const Case cases[] = {
        {"wrong password", "vqpx", "wrong", false},
        {"unknown user", "nobody", "vqpx", false},
        {"nothing listening", "vqpx", "vqpx", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one Events. Without the reset, connectFailed from the previous case
        // would end the wait below at once.
        events.connected = 0;
        events.connectFailed = 0;
        std::string url;
        if (c.deadPort) {
            TestBroker unused; // its port is free: it was never started
            url = unused.Url();
        }
        ASSERT_EQ(Connect(c.user, c.password, url), DMSASYNC_SUCCESS);
        EXPECT_TRUE(WaitUntil([&] { return events.connectFailed > 0; }, 15s));
        EXPECT_EQ(events.connected, 0);
        EXPECT_FALSE(DMSAsync_isConnected(handle));
        // Destroying sets handle to null, which lets the next case create a new one and leaves
        // TearDown nothing to destroy.
        DMSAsync_destroy(&handle);
        EXPECT_EQ(handle, nullptr);
    }
}

TEST_F(DMSAsyncTest, RejectsBadArguments) {
    EXPECT_NE(DMSAsync_create(&handle, "http://127.0.0.1:1", "id"), DMSASYNC_SUCCESS);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(DMSAsync_create(&handle, nullptr, "id"), DMSASYNC_NULL_PARAMETER);
    ASSERT_EQ(DMSAsync_create(&handle, broker.Url().c_str(), "id"), DMSASYNC_SUCCESS);
    // Connecting needs the message callback first; sending needs a connection.
    EXPECT_NE(DMSAsync_connect(handle, "vqpx", "vqpx", OnConnected, OnConnectFailed, &events),
              DMSASYNC_SUCCESS);
    EXPECT_EQ(DMSAsync_setCallbacks(handle, &events, OnLost, nullptr, nullptr),
              DMSASYNC_NULL_PARAMETER);
    EXPECT_NE(DMSAsync_send(handle, "t", 1, "x", nullptr), DMSASYNC_SUCCESS);
    DMSAsync_responseOptions damaged;
    // One changed character in struct_id marks the structure as invalid. The error comes back
    // although the handle is not connected, so the structure is checked before the connection.
    damaged.struct_id[3] = 'X';
    EXPECT_EQ(DMSAsync_subscribe(handle, "t", &damaged), DMSASYNC_BAD_STRUCTURE);
    EXPECT_EQ(DMSAsync_send(handle, "t", 1, "x", &damaged), DMSASYNC_BAD_STRUCTURE);
    EXPECT_EQ(DMSAsync_send(handle, "t", -1, "x", nullptr), DMSASYNC_FAILURE);
    // The calls from here on have no result to compare; the test passes if null, or a pointer to
    // null, does not crash them.
    DMSAsync_message* none = nullptr;
    DMSAsync_freeMessage(&none);
    DMSAsync_free(nullptr);
    DMSAsync handleless = nullptr;
    DMSAsync_destroy(&handleless);
    DMSAsync_destroy(nullptr);
}

TEST_F(DMSAsyncTest, BrokerStopIsReportedOnceAndNothingAfterDestroy) {
    ASSERT_TRUE(ConnectAndSubscribe("group-1"));
    broker.Stop();
    ASSERT_TRUE(WaitUntil([&] { return events.lost > 0; }, 10s));
    EXPECT_FALSE(DMSAsync_isConnected(handle));
    // The broker is up again, so that staying disconnected is the layer's own doing and not for
    // want of a broker.
    ASSERT_TRUE(broker.Start()) << broker.Error();
    // The layer does not reconnect by itself: the owner decides.
    EXPECT_EQ(events.lost, 1);
    EXPECT_FALSE(DMSAsync_isConnected(handle));
    DMSAsync_destroy(&handle);
    EXPECT_EQ(events.lost, 1);
}

TEST_F(DMSAsyncTest, DestroyWhileMessagesArriveStopsTheCallbacks) {
    ASSERT_TRUE(ConnectAndSubscribe("group-1"));
    // A second client floods the topic while the first is destroyed.
    DMSAsync sender = nullptr;
    Events senderEvents;
    ASSERT_EQ(DMSAsync_create(&sender, broker.Url().c_str(), "sender"), DMSASYNC_SUCCESS);
    // The lost callback may be null, but the message callback is required even for a client that
    // never subscribes.
    ASSERT_EQ(DMSAsync_setCallbacks(sender, &senderEvents, nullptr, OnArrived, nullptr),
              DMSASYNC_SUCCESS);
    ASSERT_EQ(DMSAsync_connect(sender, "vqpx", "vqpx", OnConnected, OnConnectFailed, &senderEvents),
              DMSASYNC_SUCCESS);
    ASSERT_TRUE(WaitUntil([&] { return senderEvents.connected > 0; }, 10s));
    for (int i = 0; i < 200; ++i)
        DMSAsync_send(sender, "group-1", 5, "hello", nullptr);
    // Waits for the first message, not all 200, so the destroy that follows can fall among the
    // remaining deliveries.
    ASSERT_TRUE(WaitUntil([&] { return !events.Payloads().empty(); }, 10s));
    DMSAsync_destroy(&handle);
    // Counted after the destroy has returned. From here the number may not grow, even with 50 more
    // messages sent to the topic.
    size_t seen = events.Payloads().size();
    for (int i = 0; i < 50; ++i)
        DMSAsync_send(sender, "group-1", 5, "hello", nullptr);
    DMSAsync_destroy(&sender);
    EXPECT_EQ(events.Payloads().size(), seen);
}

} // namespace
