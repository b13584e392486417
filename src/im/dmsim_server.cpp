#include "im/dmsim_server.h"

#include <chrono>
#include <string_view>

#include "app/application_file.h"
#include "base/log.h"
#include "im/chat_text.h"
#include "im/dms_message.h"

namespace {

CDMSIMServer& Self(void* context) {
    return *static_cast<CDMSIMServer*>(context);
}

} // namespace

CDMSIMServer::CDMSIMServer()
    : pubKeySetting(ApplicationFile::ReadOrWriteDefault(kPubKeyKey, kDefaultPubKey)),
      subKeySetting(ApplicationFile::ReadOrWriteDefault(kSubKeyKey, kDefaultSubKey)),
      listenAddr(ApplicationFile::ReadOrWriteDefault(kListenAddrKey, kDefaultListenAddr)) {}

CDMSIMServer::~CDMSIMServer() {
    LogoutDMS();
}

void CDMSIMServer::SetOwner(WindowMessageSink* window) {
    owner = window;
}

void CDMSIMServer::SetUser(const UserInfo& info) {
    user = info;
}

bool CDMSIMServer::LoginDMS(const std::string& pubKey, const std::string& subKey,
                            const std::string& group, const std::string& id) {
    publishKey = pubKey;
    subscribeKey = subKey;
    topic = group;
    clientId = id;
    return Connect();
}

void CDMSIMServer::Reconnect() {
    Connect();
}

bool CDMSIMServer::Connect() {
    LogoutDMS();
    // MQTT speaks UTF-8; ours are 8-bit texts (plain ASCII in practice).
    const std::string utf8Id = ChatAnsiToUtf8(clientId);
    const std::string utf8Topic = ChatAnsiToUtf8(topic);

    DMSAsync created = nullptr;
    int rc = DMSAsync_create(&created, listenAddr.c_str(), utf8Id.c_str());
    if (rc != DMSASYNC_SUCCESS || !created) {
        AppWarning("CDMSIMServer::LoginDMS: no client for '%s' (%d)", listenAddr.c_str(), rc);
        return false;
    }
    handle.reset(created);
    DMSAsync_setCallbacks(handle.get(), this, OnConnectionLost, OnMessageArrived,
                          OnDeliveryComplete);

    // A success that came just after an earlier attempt gave up must not count for this one.
    connectEvent.Reset();
    rc = DMSAsync_connect(handle.get(), ChatAnsiToUtf8(publishKey).c_str(),
                          ChatAnsiToUtf8(subscribeKey).c_str(), OnConnectSuccess, OnConnectFailure,
                          this);
    if (rc != DMSASYNC_SUCCESS) {
        AppWarning("CDMSIMServer::LoginDMS: could not start connecting to '%s' (%d)",
                   listenAddr.c_str(), rc);
        handle.reset();
        return false;
    }
    if (!connectEvent.Wait(std::chrono::milliseconds(kConnectWaitMs))) {
        AppWarning("CDMSIMServer::LoginDMS: '%s' did not accept the connection",
                   listenAddr.c_str());
        handle.reset();
        connected = false;
        return false;
    }
    connectEvent.Reset();

    DMSAsync_responseOptions response;
    response.onSuccess = OnSubscribeSuccess;
    response.onFailure = OnSubscribeFailure;
    response.context = this;
    rc = DMSAsync_subscribe(handle.get(), utf8Topic.c_str(), &response);
    if (rc != DMSASYNC_SUCCESS) {
        AppWarning("CDMSIMServer::LoginDMS: could not subscribe to '%s' (%d)", topic.c_str(), rc);
        handle.reset();
        connected = false;
        return false;
    }
    return true;
}

void CDMSIMServer::LogoutDMS() {
    if (!handle)
        return;
    if (connected)
        DMSAsync_unsubscribe(handle.get(), ChatAnsiToUtf8(topic).c_str());
    connected = false;
    // The next session is not subscribed until its own confirmation arrives.
    subscribed = false;
    handle.reset();
}

bool CDMSIMServer::SendChat(const std::string& text) {
    if (text.empty())
        return false;
    DmsMessage message;
    message.type = DMS_CHAT;
    message.s_level = user.level;
    message.s_vip = 0;
    message.s_uid = user.id;
    message.s_nick = user.nickname;
    message.s_avatar = user.avatar;
    // Escaped, so a quote or backslash the host typed arrives as typed and cannot end the
    // string early and add members of its own.
    message.extra = EscapeJsonTextAnsi(text);
    const std::string payload = ChatAnsiToUtf8(SerializeDmsMessage(message));
    const std::string utf8Topic = ChatAnsiToUtf8(topic);

    if (!handle || !connected || !subscribed)
        return false;
    if (payload.empty())
        return false;
    DMSAsync_responseOptions response;
    response.onSuccess = OnSendSuccess;
    response.onFailure = OnSendFailure;
    response.context = this;
    return DMSAsync_send(handle.get(), utf8Topic.c_str(), static_cast<int>(payload.size()),
                         payload.data(), &response) == DMSASYNC_SUCCESS;
}

void CDMSIMServer::OnConnectionLost(void* context, char*) {
    if (!context)
        return;
    if (WindowMessageSink* window = Self(context).owner.load())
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
    return 1;
}

void CDMSIMServer::OnDeliveryComplete(void*, DMSAsync_token) {}

void CDMSIMServer::OnConnectSuccess(void* context, DMSAsync_successData*) {
    CDMSIMServer& self = Self(context);
    self.connected = true;
    self.connectEvent.Signal();
}

void CDMSIMServer::OnConnectFailure(void* context, DMSAsync_failureData*) {
    Self(context).connected = false;
}

void CDMSIMServer::OnSubscribeSuccess(void* context, DMSAsync_successData*) {
    Self(context).subscribed = true;
}

void CDMSIMServer::OnSubscribeFailure(void* context, DMSAsync_failureData* response) {
    Self(context).subscribed = false;
    AppWarning("CDMSIMServer: the chat group subscription was refused (%d)",
               response ? response->code : 0);
}

void CDMSIMServer::OnSendSuccess(void*, DMSAsync_successData*) {}

void CDMSIMServer::OnSendFailure(void*, DMSAsync_failureData*) {}
