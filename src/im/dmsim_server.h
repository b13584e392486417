// The live room's chat client: joins the room's chat group on the messaging service while
// the host is live, hands every received message to the main window as a window message,
// sends the host's chat lines and reconnects when told the connection was lost.
//
// Threads: the operations run on the window thread; LoginDMS and Reconnect block it for up
// to kConnectWaitMs while the broker answers. The library's callbacks only set the two
// flags, signal the connect event and post to the owner:
//   MessagingConnectionLost (0x8433)  no payload: call Reconnect
//   GiftNotice .. RedPacketNotice     (0x8434..0x8437) a WindowMessageValue<DmsMessage>
// The owner must outlive the session: log out (or destroy the client) before it goes.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "link/window_message.h"
#include "im/auto_reset_event.h"
#include "im/dms_async.h"
#include "net/client_context.h"

// Application file ("System") keys of the messaging service, with what a new file gets.
inline constexpr const char* kPubKeyKey = "pubkey";
inline constexpr const char* kSubKeyKey = "subkey";
inline constexpr const char* kListenAddrKey = "listenaddr";
inline constexpr const char* kDefaultPubKey = "vqpx";
inline constexpr const char* kDefaultSubKey = "vqpx";
// The broker of a deployment; the demo and the tests point "listenaddr" at their own.
inline constexpr const char* kDefaultListenAddr = "tcp://127.0.0.1:1883";

class CDMSIMServer {
public:
    static constexpr int kConnectWaitMs = 10000;

    // Reads the three settings from the application file, writing the defaults of the
    // ones that are absent.
    CDMSIMServer();
    // Logs out.
    ~CDMSIMServer();
    CDMSIMServer(const CDMSIMServer&) = delete;
    CDMSIMServer& operator=(const CDMSIMServer&) = delete;

    // Connects to "listenaddr" as clientId with the keys as user name and password, waits
    // for the broker to accept (kConnectWaitMs at most) and asks for the topic. True when
    // the subscription was requested; the confirmation follows (IsSubscribed).
    bool LoginDMS(const std::string& publishKey, const std::string& subscribeKey,
                  const std::string& topic, const std::string& clientId);
    // Leaves the group and closes the connection; once it returns nothing more is posted
    // to the owner for this session.
    void LogoutDMS();
    // LoginDMS again with the stored keys, topic and client id; the result is not reported.
    void Reconnect();
    // Sends the text (8-bit charset) as a chat message from the user (SetUser). False for
    // an empty text, when not connected and subscribed, or when the library refused it.
    bool SendChat(const std::string& text);

    void SetOwner(WindowMessageSink* owner);
    // The sender of SendChat's messages: id, nickname (escapes as the platform wrote
    // them), level and avatar path. Copied.
    void SetUser(const UserInfo& user);

    bool IsConnected() const { return connected; }
    bool IsSubscribed() const { return subscribed; }

    // The settings as read at construction.
    const std::string& PubKeySetting() const { return pubKeySetting; }
    const std::string& SubKeySetting() const { return subKeySetting; }
    const std::string& ListenAddr() const { return listenAddr; }

private:
    struct HandleDestroyer {
        void operator()(DMSAsyncClient* handle) const { DMSAsync_destroy(&handle); }
    };

    bool Connect(); // LoginDMS steps after storing the strings

    static void OnConnectionLost(void* context, char* cause);
    static int OnMessageArrived(void* context, char* topicName, int topicLen,
                                DMSAsync_message* message);
    static void OnDeliveryComplete(void* context, DMSAsync_token token);
    static void OnConnectSuccess(void* context, DMSAsync_successData* response);
    static void OnConnectFailure(void* context, DMSAsync_failureData* response);
    static void OnSubscribeSuccess(void* context, DMSAsync_successData* response);
    static void OnSubscribeFailure(void* context, DMSAsync_failureData* response);
    static void OnSendSuccess(void* context, DMSAsync_successData* response);
    static void OnSendFailure(void* context, DMSAsync_failureData* response);

    std::atomic<bool> connected{false};
    std::atomic<bool> subscribed{false};
    AutoResetEvent connectEvent;
    std::atomic<WindowMessageSink*> owner{nullptr};
    std::unique_ptr<DMSAsyncClient, HandleDestroyer> handle;
    std::string publishKey, subscribeKey;
    std::string topic;
    std::string clientId;

    UserInfo user; // window thread only
    std::string pubKeySetting, subKeySetting, listenAddr;
};
