/*
 * Runs one chat session over the asynchronous MQTT library. Connect makes a single attempt: it
 * starts the library's calls and blocks on an event that the callbacks signal. LoginDMS calls it
 * directly, while RunWorker repeats it on a thread of its own and also waits for the
 * subscription's answer. A client is kept in handle, under handleMutex, only once its subscription
 * was requested, and SendChat uses it from there. Received messages go from the library's callback
 * straight to the owner.
 */
#include "im/dmsim_server.h"

#include <algorithm>
#include <string_view>

#include "app/application_file.h"
#include "base/log.h"
#include "im/chat_text.h"
#include "im/dms_message.h"

namespace {

CDMSIMServer& Self(void* context) {
    // The context is the `this` that Connect and SendChat hand to the library, so the cast only
    // undoes the conversion to void*.
    return *static_cast<CDMSIMServer*>(context);
}

// The broker's answers to a connect that no retry can change: a bad user name or
// password (4) and not authorised (5).
bool IsRefusal(int code) {
    return code == 4 || code == 5;
}

} // namespace

CDMSIMServer::CDMSIMServer()
    : pubKeySetting(ApplicationFile::ReadOrWriteDefault(kPubKeyKey, kDefaultPubKey)),
      subKeySetting(ApplicationFile::ReadOrWriteDefault(kSubKeyKey, kDefaultSubKey)),
      listenAddr(ApplicationFile::ReadOrWriteDefault(kListenAddrKey, kDefaultListenAddr)) {}

CDMSIMServer::~CDMSIMServer() {
    // Joins the worker and destroys the client while the members they use still exist. A
    // std::thread that is still joinable in its destructor ends the program.
    LogoutDMS();
}

void CDMSIMServer::SetOwner(WindowMessageSink* window) {
    owner = window;
}

void CDMSIMServer::SetUser(const UserInfo& info) {
    user = info;
}

void CDMSIMServer::Store(const std::string& pubKey, const std::string& subKey,
                         const std::string& group, const std::string& id) {
    // The worker reads these strings without a lock, so it must have ended before they change.
    StopWorker();
    publishKey = pubKey;
    subscribeKey = subKey;
    topic = group;
    clientId = id;
    sessionStarted = true;
}

bool CDMSIMServer::LoginDMS(const std::string& pubKey, const std::string& subKey,
                            const std::string& group, const std::string& id) {
    Store(pubKey, subKey, group, id);
    // One attempt on the calling thread, with no retry and no MessagingState post. After true,
    // SendChat still returns false until the subscription is confirmed.
    return Connect() == Attempt::Requested;
}

void CDMSIMServer::StartLoginDMS(const std::string& pubKey, const std::string& subKey,
                                 const std::string& group, const std::string& id) {
    Store(pubKey, subKey, group, id);
    StartWorker(false);
}

void CDMSIMServer::Reconnect() {
    if (!sessionStarted)
        return; // a loss reported before the last log-out
    // An earlier worker may still be retrying, or may have finished without being joined.
    // Assigning to a joinable std::thread would end the program.
    StopWorker();
    StartWorker(true);
}

CDMSIMServer::Attempt CDMSIMServer::Connect() {
    // Clears connected and subscribed too, so a flag found set further down comes from this
    // attempt.
    CloseConnection();
    // MQTT speaks UTF-8; ours are 8-bit texts (plain ASCII in practice).
    const std::string utf8Id = ChatAnsiToUtf8(clientId);
    const std::string utf8Topic = ChatAnsiToUtf8(topic);

    DMSAsync created = nullptr;
    int rc = DMSAsync_create(&created, listenAddr.c_str(), utf8Id.c_str());
    if (rc != DMSASYNC_SUCCESS || !created) {
        AppWarning("CDMSIMServer::LoginDMS: no client for '%s' (%d)", listenAddr.c_str(), rc);
        return Attempt::Refused; // an address no attempt can reach
    }
    Handle client(created);
    // The client goes before the flags are cleared, so no late callback of it sets them again.
    auto giveUp = [&](Attempt attempt) {
        client.reset();
        connected = false;
        subscribed = false;
        return attempt;
    };
    DMSAsync_setCallbacks(client.get(), this, OnConnectionLost, OnMessageArrived,
                          OnDeliveryComplete);

    // A success that came just after an earlier attempt gave up must not count for this one.
    connectEvent.Reset();
    connectFailureCode = 0;
    // After the reset: a stop that signalled before it is seen here, one after it ends
    // the wait below.
    if (stopping)
        return giveUp(Attempt::Stopped);
    rc = DMSAsync_connect(client.get(), ChatAnsiToUtf8(publishKey).c_str(),
                          ChatAnsiToUtf8(subscribeKey).c_str(), OnConnectSuccess, OnConnectFailure,
                          this);
    if (rc != DMSASYNC_SUCCESS) {
        AppWarning("CDMSIMServer::LoginDMS: could not start connecting to '%s' (%d)",
                   listenAddr.c_str(), rc);
        return giveUp(Attempt::Unreachable);
    }
    const bool answered = connectEvent.Wait(std::chrono::milliseconds(kConnectWaitMs));
    // StopWorker signals the same event, so waking up is no proof of an answer; stopping is tested
    // before the result is used.
    if (stopping)
        return giveUp(Attempt::Stopped);
    if (!answered || !connected) {
        const int code = connectFailureCode;
        AppWarning("CDMSIMServer::LoginDMS: '%s' %s (%d)", listenAddr.c_str(),
                   !answered ? "did not answer" : "did not accept the connection", code);
        // Code 5 from the callback gives Refused and ends the worker's attempts. Code 3, or no
        // answer in time, gives Unreachable and is tried again.
        return giveUp(answered && IsRefusal(code) ? Attempt::Refused : Attempt::Unreachable);
    }

    // Cleared before the request goes out: the answer may arrive before DMSAsync_subscribe
    // returns, and clearing afterwards would lose it.
    subscribeAnswered = false;
    subscribeEvent.Reset();
    DMSAsync_responseOptions response;
    response.onSuccess = OnSubscribeSuccess;
    response.onFailure = OnSubscribeFailure;
    response.context = this;
    rc = DMSAsync_subscribe(client.get(), utf8Topic.c_str(), &response);
    if (rc != DMSASYNC_SUCCESS) {
        AppWarning("CDMSIMServer::LoginDMS: could not subscribe to '%s' (%d)", topic.c_str(), rc);
        return giveUp(Attempt::Unreachable);
    }
    std::lock_guard lock(handleMutex);
    handle = std::move(client);
    return Attempt::Requested;
}

CDMSIMServer::Attempt CDMSIMServer::WaitForSubscription() {
    // The result is not needed: the flags tell a confirmation, a refusal and silence apart.
    subscribeEvent.Wait(std::chrono::milliseconds(kSubscribeWaitMs));
    if (stopping)
        return Attempt::Stopped;
    if (subscribed)
        return Attempt::Requested;
    // Refused by the broker (say the group is not ours), or no answer in time.
    return subscribeAnswered ? Attempt::Refused : Attempt::Unreachable;
}

void CDMSIMServer::CloseConnection() {
    Handle closing;
    {
        std::lock_guard lock(handleMutex);
        // Taken out under the lock, so SendChat finds either a usable client or none, and a send
        // in progress finishes first. The client is destroyed after the lock is released.
        closing = std::move(handle);
    }
    // After a lost connection connected is already false, and only destroying the client is left
    // to do.
    if (closing && connected)
        DMSAsync_unsubscribe(closing.get(), ChatAnsiToUtf8(topic).c_str());
    closing.reset();
    // After the client is gone, so no late callback of it sets them again; the next
    // session is not subscribed until its own confirmation arrives.
    connected = false;
    subscribed = false;
}

void CDMSIMServer::LogoutDMS() {
    sessionStarted = false;
    // The worker ends first: one still inside Connect could store a new client after the close.
    StopWorker();
    CloseConnection();
}

void CDMSIMServer::StartWorker(bool rejoining) {
    worker = std::thread([this, rejoining] { RunWorker(rejoining); });
}

void CDMSIMServer::StopWorker() {
    // A worker that returned by itself is still joinable and is joined below.
    if (!worker.joinable())
        return;
    stopping = true;
    {
        // PauseWorker holds this mutex from its test of stopping until it waits. Without the lock
        // here, the notification could fall between the two and the pause would run its full
        // length, up to 30 seconds.
        std::lock_guard lock(pauseMutex);
        pauseWake.notify_all();
    }
    connectEvent.Signal();
    subscribeEvent.Signal();
    worker.join();
    // Cleared only after the join, so the worker cannot miss it. Left set, it would make later
    // attempts end as Stopped.
    stopping = false;
}

bool CDMSIMServer::PauseWorker(std::chrono::milliseconds delay) {
    std::unique_lock lock(pauseMutex);
    // The predicate is tested before waiting, so a stop that came earlier ends the pause at once,
    // while a spurious wake does not.
    return !pauseWake.wait_for(lock, delay, [this] { return stopping.load(); });
}

void CDMSIMServer::RunWorker(bool rejoining) {
    std::chrono::milliseconds delay = kFirstRetryDelay;
    bool toldUnavailable = rejoining; // the owner has said chat was lost
    for (;;) {
        Attempt attempt = Connect();
        if (attempt == Attempt::Requested) {
            attempt = WaitForSubscription();
            if (attempt == Attempt::Requested) {
                PostState(rejoining ? ChatLinkEvent::Restored : ChatLinkEvent::Joined);
                return;
            }
            // Connect has already stored this client in handle, unlike in its own failures, where
            // giveUp destroys it.
            CloseConnection();
        }
        if (attempt == Attempt::Stopped)
            return;
        if (attempt == Attempt::Refused) {
            PostState(ChatLinkEvent::Unavailable, ChatUnavailableReason::Refused);
            return;
        }
        if (!toldUnavailable) {
            PostState(ChatLinkEvent::Unavailable, ChatUnavailableReason::Unreachable);
            toldUnavailable = true;
        }
        if (!PauseWorker(delay))
            return;
        // The pauses are 1, 2, 4, 8 and 16 seconds, then 30 each time, as 32 is cut to the limit.
        delay = std::min(delay * 2, kLastRetryDelay);
    }
}

void CDMSIMServer::PostState(ChatLinkEvent event, ChatUnavailableReason reason) {
    // Loaded once, so the test and the call use the same pointer even if SetOwner changes it in
    // between.
    if (WindowMessageSink* window = owner.load())
        window->Post(WindowMessage::MessagingState, static_cast<uintptr_t>(event),
                     static_cast<intptr_t>(reason));
}

bool CDMSIMServer::SendChat(const std::string& text) {
    if (text.empty())
        return false;
    DmsMessage message;
    message.type = DMS_CHAT;
    message.s_level = user.level;
    message.s_vip = 0;
    message.s_uid = user.id;
    // Not escaped here, because the nickname already holds its JSON escapes; a second pass would
    // double the backslashes.
    message.s_nick = user.nickname;
    message.s_avatar = user.avatar;
    // Escaped, so a quote or backslash the host typed arrives as typed and cannot end the
    // string early and add members of its own.
    message.extra = EscapeJsonTextAnsi(text);
    const std::string payload = ChatAnsiToUtf8(SerializeDmsMessage(message));
    const std::string utf8Topic = ChatAnsiToUtf8(topic);

    // Held through the send, so the worker cannot destroy the client while the library uses it.
    // The texts are prepared beforehand to keep the lock short.
    std::lock_guard lock(handleMutex);
    if (!handle || !connected || !subscribed)
        return false;
    if (payload.empty())
        return false;
    DMSAsync_responseOptions response;
    response.onSuccess = OnSendSuccess;
    response.onFailure = OnSendFailure;
    response.context = this;
    // True means that the library accepted the message, not that it was delivered; the later
    // outcome callbacks do nothing.
    return DMSAsync_send(handle.get(), utf8Topic.c_str(), static_cast<int>(payload.size()),
                         payload.data(), &response) == DMSASYNC_SUCCESS;
}

void CDMSIMServer::OnConnectionLost(void* context, char*) {
    if (!context)
        return;
    CDMSIMServer& self = Self(context);
    // Makes SendChat refuse from now on. The client stays in handle and is closed later by
    // Reconnect's worker or LogoutDMS, not inside its own callback.
    self.connected = false;
    if (WindowMessageSink* window = self.owner.load())
        window->Post(WindowMessage::MessagingConnectionLost);
}

int CDMSIMServer::OnMessageArrived(void* context, char* topicName, int, DMSAsync_message* message) {
    std::string payload;
    if (message && message->payload && message->payloadlen > 0)
        payload.assign(static_cast<const char*>(message->payload),
                       static_cast<size_t>(message->payloadlen));
    DMSAsync_freeMessage(&message);
    DMSAsync_free(topicName);
    if (context) {
        if (WindowMessageSink* window = Self(context).owner.load())
            DispatchDmsPayload(payload, *window);
    }
    // Tells the library that the message was taken, even if it was dropped. Zero would ask for it
    // again, although both buffers are already freed.
    return 1;
}

void CDMSIMServer::OnDeliveryComplete(void*, DMSAsync_token) {}

void CDMSIMServer::OnConnectSuccess(void* context, DMSAsync_successData*) {
    CDMSIMServer& self = Self(context);
    // Set before the signal, because Connect reads it as soon as it wakes.
    self.connected = true;
    self.connectEvent.Signal();
}

void CDMSIMServer::OnConnectFailure(void* context, DMSAsync_failureData* response) {
    CDMSIMServer& self = Self(context);
    self.connected = false;
    // Zero, when the library gives no details, is not a refusal code, so the worker tries again.
    self.connectFailureCode = response ? response->code : 0;
    // The waiting login learns of the refusal now rather than at the end of its wait.
    self.connectEvent.Signal();
}

void CDMSIMServer::OnSubscribeSuccess(void* context, DMSAsync_successData*) {
    CDMSIMServer& self = Self(context);
    self.subscribed = true;
    self.subscribeAnswered = true;
    self.subscribeEvent.Signal();
}

void CDMSIMServer::OnSubscribeFailure(void* context, DMSAsync_failureData* response) {
    CDMSIMServer& self = Self(context);
    self.subscribed = false;
    // Marks an answer as opposed to silence: WaitForSubscription then reports Refused, which ends
    // the worker's attempts.
    self.subscribeAnswered = true;
    self.subscribeEvent.Signal();
    AppWarning("CDMSIMServer: the chat group subscription was refused (%d)",
               response ? response->code : 0);
}

void CDMSIMServer::OnSendSuccess(void*, DMSAsync_successData*) {}

void CDMSIMServer::OnSendFailure(void*, DMSAsync_failureData*) {}
