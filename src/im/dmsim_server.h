// The live room's chat client: joins the room's chat group on the messaging service while
// the host is live, hands every received message to the main window as a window message,
// sends the host's chat lines and reconnects when the connection was lost.
//
// Threads: the operations are called on the window thread. LoginDMS blocks it until the
// broker has answered (kConnectWaitMs at most, when it does not answer at all);
// StartLoginDMS and Reconnect return at once and do that work on the client's own worker
// thread, retrying with back-off, so the window never waits for the broker. The library's
// callbacks and the worker only set flags, signal events and post to the owner:
//   MessagingConnectionLost (0x8433)  no payload: call Reconnect
//   GiftNotice .. RedPacketNotice     (0x8434..0x8437) a WindowMessageValue<DmsMessage>
//   MessagingState (0x8438)           wParam a ChatLinkEvent, lParam a ChatUnavailableReason
//                                     for ChatLinkEvent::Unavailable
// The owner must outlive the session: log out (or destroy the client) before it goes.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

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

// What MessagingState tells the owner about the chat group.
enum class ChatLinkEvent : uintptr_t {
    Joined = 0,      // StartLoginDMS got in (at once or after retries): chat works
    Unavailable = 1, // the first attempt of StartLoginDMS failed, or the keys were refused
    Restored = 2,    // Reconnect got back in after a lost connection
};
enum class ChatUnavailableReason : intptr_t {
    Unreachable = 0, // no broker answered, or it dropped us; retrying with back-off
    Refused = 1,     // the broker refused the keys or the group; no further attempts
};

class CDMSIMServer {
public:
    static constexpr int kConnectWaitMs = 10000;
    static constexpr int kSubscribeWaitMs = 10000;
    // Between the attempts of the worker: doubling from the first delay up to the last.
    static constexpr std::chrono::milliseconds kFirstRetryDelay{1000};
    static constexpr std::chrono::milliseconds kLastRetryDelay{30000};

    // Reads the three settings from the application file, writing the defaults of the
    // ones that are absent.
    CDMSIMServer();
    // Logs out.
    ~CDMSIMServer();
    CDMSIMServer(const CDMSIMServer&) = delete;
    CDMSIMServer& operator=(const CDMSIMServer&) = delete;

    // Connects to "listenaddr" as clientId with the keys as user name and password, waits
    // for the broker to accept or refuse (kConnectWaitMs at most) and asks for the topic.
    // True when the subscription was requested; the confirmation follows (IsSubscribed).
    bool LoginDMS(const std::string& publishKey, const std::string& subscribeKey,
                  const std::string& topic, const std::string& clientId);
    // The same on the worker: posts MessagingState Joined once the subscription is
    // confirmed. When the broker cannot be reached it posts Unavailable (Unreachable) once
    // and keeps trying with back-off until it gets in (then Joined) or LogoutDMS; refused
    // keys post Unavailable (Refused) and end the attempts.
    void StartLoginDMS(const std::string& publishKey, const std::string& subscribeKey,
                       const std::string& topic, const std::string& clientId);
    // Stops the worker, leaves the group and closes the connection; once it returns
    // nothing more is posted to the owner for this session.
    void LogoutDMS();
    // After a lost connection (0x8433): joins again with the stored keys, topic and client
    // id on the worker, with back-off, until it gets in (MessagingState Restored) or
    // LogoutDMS. Does nothing when no session was started since the last LogoutDMS.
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
    using Handle = std::unique_ptr<DMSAsyncClient, HandleDestroyer>;
    enum class Attempt { Requested, Unreachable, Refused, Stopped };

    void Store(const std::string& publishKey, const std::string& subscribeKey,
               const std::string& topic, const std::string& clientId);
    // One attempt with the stored strings, after closing any connection there is.
    Attempt Connect();
    // Waits for the answer to the subscription Connect asked for.
    Attempt WaitForSubscription();
    void CloseConnection();
    void StartWorker(bool rejoining);
    void StopWorker();
    void RunWorker(bool rejoining);
    // False when the worker was told to stop meanwhile.
    bool PauseWorker(std::chrono::milliseconds delay);
    void PostState(ChatLinkEvent event, ChatUnavailableReason reason = {});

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
    // Signalled by the connect callbacks (success and failure alike) and to stop a wait.
    AutoResetEvent connectEvent;
    AutoResetEvent subscribeEvent; // signalled by the subscribe callbacks
    std::atomic<int> connectFailureCode{0};
    std::atomic<bool> subscribeAnswered{false};
    std::atomic<WindowMessageSink*> owner{nullptr};

    std::mutex handleMutex;
    Handle handle; // guarded by handleMutex; set once the subscription was requested

    // Written on the window thread while no worker runs; read by the worker.
    std::string publishKey, subscribeKey;
    std::string topic;
    std::string clientId;
    bool sessionStarted = false; // window thread only

    std::thread worker; // window thread only
    std::atomic<bool> stopping{false};
    std::mutex pauseMutex;
    std::condition_variable pauseWake; // with pauseMutex: stopping was set

    UserInfo user; // window thread only
    std::string pubKeySetting, subKeySetting, listenAddr;
};
