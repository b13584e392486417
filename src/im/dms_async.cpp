#include "im/dms_async.h"

#include <MQTTAsync.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <string>

namespace {

// Chat messages are delivered at least once; the broker keeps nothing between sessions.
constexpr int kQos = 1;
constexpr int kKeepAliveSeconds = 20;
constexpr int kConnectTimeoutSeconds = 10;
// Destroy does not wait for acknowledgements of messages in flight: they were written to
// the connection before the disconnect, which is enough for the broker to pass them on,
// and waiting (the library takes its timeout plus up to two seconds) would block the
// window thread at every log-out.
constexpr int kDisconnectTimeoutMs = 0;
constexpr auto kDisconnectWait = std::chrono::seconds(2);

} // namespace

// One pending subscribe, unsubscribe or send: the caller's callbacks until the library
// answers. The library's context for such a request points at its record.
struct DMSAsyncRequest {
    DMSAsyncClient* client = nullptr;
    DMSAsync_onSuccess* onSuccess = nullptr;
    DMSAsync_onFailure* onFailure = nullptr;
    void* context = nullptr;
};

struct DMSAsyncClient {
    MQTTAsync mqtt = nullptr;

    // Set before connecting, read on the library's threads afterwards.
    void* callbackContext = nullptr;
    DMSAsync_connectionLost* connectionLost = nullptr;
    DMSAsync_messageArrived* messageArrived = nullptr;
    DMSAsync_deliveryComplete* deliveryComplete = nullptr;
    DMSAsync_onSuccess* connectSuccess = nullptr;
    DMSAsync_onFailure* connectFailure = nullptr;
    void* connectContext = nullptr;
    std::string userName, password;

    std::mutex mutex; // guards closing, running, disconnected and requests
    std::condition_variable idle;
    bool closing = false;
    bool disconnected = false;
    int running = 0; // callbacks into the caller now in progress
    std::list<std::unique_ptr<DMSAsyncRequest>> requests;

    // Enter/Leave bracket every call into the caller, so destroy can wait for them.
    bool Enter() {
        std::lock_guard lock(mutex);
        if (closing)
            return false;
        ++running;
        return true;
    }
    void Leave() {
        std::lock_guard lock(mutex);
        if (--running == 0)
            idle.notify_all();
    }

    DMSAsyncRequest* AddRequest(const DMSAsync_responseOptions* response) {
        auto request = std::make_unique<DMSAsyncRequest>();
        request->client = this;
        if (response) {
            request->onSuccess = response->onSuccess;
            request->onFailure = response->onFailure;
            request->context = response->context;
        }
        std::lock_guard lock(mutex);
        requests.push_back(std::move(request));
        return requests.back().get();
    }
    // Takes the record out of the pending list; null once destroy has begun (destroy
    // frees what is left).
    std::unique_ptr<DMSAsyncRequest> TakeRequest(DMSAsyncRequest* request) {
        std::lock_guard lock(mutex);
        if (closing)
            return nullptr;
        for (auto it = requests.begin(); it != requests.end(); ++it) {
            if (it->get() == request) {
                auto owned = std::move(*it);
                requests.erase(it);
                ++running;
                return owned;
            }
        }
        return nullptr;
    }
};

namespace {

DMSAsync_failureData FailureData(const MQTTAsync_failureData* response) {
    DMSAsync_failureData data;
    if (response) {
        data.token = response->token;
        data.code = response->code;
        data.message = response->message;
    }
    return data;
}

void OnConnectionLost(void* context, char* cause) {
    auto* client = static_cast<DMSAsyncClient*>(context);
    if (!client->Enter())
        return;
    if (client->connectionLost)
        client->connectionLost(client->callbackContext, cause);
    client->Leave();
}

int OnMessageArrived(void* context, char* topicName, int topicLen, MQTTAsync_message* message) {
    auto* client = static_cast<DMSAsyncClient*>(context);
    if (!client->Enter()) {
        MQTTAsync_freeMessage(&message);
        MQTTAsync_free(topicName);
        return 1;
    }
    auto* wrapped = new DMSAsync_message;
    wrapped->payloadlen = message->payloadlen;
    wrapped->payload = message->payload;
    wrapped->impl = message;
    int handled = client->messageArrived(client->callbackContext, topicName, topicLen, wrapped);
    if (!handled)
        delete wrapped; // the library keeps its record and delivers it again
    client->Leave();
    return handled;
}

void OnDeliveryComplete(void* context, MQTTAsync_token token) {
    auto* client = static_cast<DMSAsyncClient*>(context);
    if (!client->Enter())
        return;
    if (client->deliveryComplete)
        client->deliveryComplete(client->callbackContext, token);
    client->Leave();
}

void OnConnectSuccess(void* context, MQTTAsync_successData* response) {
    auto* client = static_cast<DMSAsyncClient*>(context);
    if (!client->Enter())
        return;
    DMSAsync_successData data;
    data.token = response ? response->token : 0;
    if (client->connectSuccess)
        client->connectSuccess(client->connectContext, &data);
    client->Leave();
}

void OnConnectFailure(void* context, MQTTAsync_failureData* response) {
    auto* client = static_cast<DMSAsyncClient*>(context);
    if (!client->Enter())
        return;
    DMSAsync_failureData data = FailureData(response);
    if (client->connectFailure)
        client->connectFailure(client->connectContext, &data);
    client->Leave();
}

void OnRequestSuccess(void* context, MQTTAsync_successData* response) {
    auto* pending = static_cast<DMSAsyncRequest*>(context);
    DMSAsyncClient* client = pending->client;
    auto request = client->TakeRequest(pending);
    if (!request)
        return;
    DMSAsync_successData data;
    data.token = response ? response->token : 0;
    if (request->onSuccess)
        request->onSuccess(request->context, &data);
    client->Leave();
}

void OnRequestFailure(void* context, MQTTAsync_failureData* response) {
    auto* pending = static_cast<DMSAsyncRequest*>(context);
    DMSAsyncClient* client = pending->client;
    auto request = client->TakeRequest(pending);
    if (!request)
        return;
    DMSAsync_failureData data = FailureData(response);
    if (request->onFailure)
        request->onFailure(request->context, &data);
    client->Leave();
}

bool ValidResponse(const DMSAsync_responseOptions* response) {
    return !response ||
           (std::memcmp(response->struct_id, "MQTR", 4) == 0 && response->struct_version == 0);
}

// The library's response options for a request whose answer goes to `request`.
MQTTAsync_responseOptions RequestOptions(DMSAsyncRequest* request) {
    MQTTAsync_responseOptions options = MQTTAsync_responseOptions_initializer;
    options.onSuccess = OnRequestSuccess;
    options.onFailure = OnRequestFailure;
    options.context = request;
    return options;
}

// Forgets a request the library did not accept (it will never answer it).
void DropRequest(DMSAsyncClient* client, DMSAsyncRequest* request) {
    std::lock_guard lock(client->mutex);
    client->requests.remove_if([request](const auto& r) { return r.get() == request; });
}

void MarkDisconnected(DMSAsyncClient* client) {
    std::lock_guard lock(client->mutex);
    client->disconnected = true;
    client->idle.notify_all();
}
void OnDisconnected(void* context, MQTTAsync_successData*) {
    MarkDisconnected(static_cast<DMSAsyncClient*>(context));
}
void OnDisconnectFailed(void* context, MQTTAsync_failureData*) {
    MarkDisconnected(static_cast<DMSAsyncClient*>(context));
}

} // namespace

int DMSAsync_create(DMSAsync* handle, const char* serverURI, const char* clientId) {
    if (!handle)
        return DMSASYNC_NULL_PARAMETER;
    *handle = nullptr;
    if (!serverURI || !clientId)
        return DMSASYNC_NULL_PARAMETER;
    auto client = std::make_unique<DMSAsyncClient>();
    MQTTAsync_createOptions options = MQTTAsync_createOptions_initializer;
    options.sendWhileDisconnected = 0;
    int rc = MQTTAsync_createWithOptions(&client->mqtt, serverURI, clientId,
                                         MQTTCLIENT_PERSISTENCE_NONE, nullptr, &options);
    if (rc != MQTTASYNC_SUCCESS) {
        client->mqtt = nullptr;
        return rc;
    }
    *handle = client.release();
    return DMSASYNC_SUCCESS;
}

int DMSAsync_setCallbacks(DMSAsync handle, void* context, DMSAsync_connectionLost* cl,
                          DMSAsync_messageArrived* ma, DMSAsync_deliveryComplete* dc) {
    if (!handle || !ma)
        return DMSASYNC_NULL_PARAMETER;
    int rc = MQTTAsync_setCallbacks(handle->mqtt, handle, OnConnectionLost, OnMessageArrived,
                                    OnDeliveryComplete);
    if (rc != MQTTASYNC_SUCCESS)
        return rc;
    handle->callbackContext = context;
    handle->connectionLost = cl;
    handle->messageArrived = ma;
    handle->deliveryComplete = dc;
    return DMSASYNC_SUCCESS;
}

int DMSAsync_connect(DMSAsync handle, const char* pubKey, const char* subKey,
                     DMSAsync_onSuccess* onSuccess, DMSAsync_onFailure* onFailure, void* context) {
    if (!handle || !pubKey || !subKey)
        return DMSASYNC_NULL_PARAMETER;
    if (!handle->messageArrived)
        return DMSASYNC_FAILURE; // no callbacks set
    handle->userName = pubKey;
    handle->password = subKey;
    handle->connectSuccess = onSuccess;
    handle->connectFailure = onFailure;
    handle->connectContext = context;

    MQTTAsync_connectOptions options = MQTTAsync_connectOptions_initializer;
    options.keepAliveInterval = kKeepAliveSeconds;
    options.cleansession = 1;
    options.connectTimeout = kConnectTimeoutSeconds;
    options.MQTTVersion = MQTTVERSION_3_1_1;
    options.automaticReconnect = 0; // the owner reconnects on a lost connection
    options.username = handle->userName.c_str();
    options.password = handle->password.c_str();
    options.onSuccess = OnConnectSuccess;
    options.onFailure = OnConnectFailure;
    options.context = handle;
    return MQTTAsync_connect(handle->mqtt, &options);
}

int DMSAsync_subscribe(DMSAsync handle, const char* topic, DMSAsync_responseOptions* response) {
    if (!handle || !topic)
        return DMSASYNC_NULL_PARAMETER;
    if (!ValidResponse(response))
        return DMSASYNC_BAD_STRUCTURE;
    DMSAsyncRequest* request = handle->AddRequest(response);
    MQTTAsync_responseOptions options = RequestOptions(request);
    int rc = MQTTAsync_subscribe(handle->mqtt, topic, kQos, &options);
    if (rc != MQTTASYNC_SUCCESS) {
        DropRequest(handle, request);
        return rc;
    }
    if (response)
        response->token = options.token;
    return DMSASYNC_SUCCESS;
}

int DMSAsync_unsubscribe(DMSAsync handle, const char* topic) {
    if (!handle || !topic)
        return DMSASYNC_NULL_PARAMETER;
    DMSAsyncRequest* request = handle->AddRequest(nullptr);
    MQTTAsync_responseOptions options = RequestOptions(request);
    int rc = MQTTAsync_unsubscribe(handle->mqtt, topic, &options);
    if (rc != MQTTASYNC_SUCCESS)
        DropRequest(handle, request);
    return rc;
}

int DMSAsync_send(DMSAsync handle, const char* topic, int payloadlen, const void* payload,
                  DMSAsync_responseOptions* response) {
    if (!handle || !topic || (payloadlen > 0 && !payload))
        return DMSASYNC_NULL_PARAMETER;
    if (payloadlen < 0)
        return DMSASYNC_FAILURE;
    if (!ValidResponse(response))
        return DMSASYNC_BAD_STRUCTURE;
    DMSAsyncRequest* request = handle->AddRequest(response);
    MQTTAsync_responseOptions options = RequestOptions(request);
    int rc = MQTTAsync_send(handle->mqtt, topic, payloadlen, payload, kQos, 0, &options);
    if (rc != MQTTASYNC_SUCCESS) {
        DropRequest(handle, request);
        return rc;
    }
    if (response)
        response->token = options.token;
    return DMSASYNC_SUCCESS;
}

bool DMSAsync_isConnected(DMSAsync handle) {
    return handle && MQTTAsync_isConnected(handle->mqtt);
}

void DMSAsync_freeMessage(DMSAsync_message** message) {
    if (!message || !*message)
        return;
    auto* impl = static_cast<MQTTAsync_message*>((*message)->impl);
    if (impl)
        MQTTAsync_freeMessage(&impl);
    delete *message;
    *message = nullptr;
}

void DMSAsync_free(void* ptr) {
    if (ptr)
        MQTTAsync_free(ptr);
}

void DMSAsync_destroy(DMSAsync* handle) {
    if (!handle || !*handle)
        return;
    std::unique_ptr<DMSAsyncClient> client(*handle);
    *handle = nullptr;
    {
        std::unique_lock lock(client->mutex);
        client->closing = true;
        client->idle.wait(lock, [&] { return client->running == 0; });
    }
    if (MQTTAsync_isConnected(client->mqtt)) {
        MQTTAsync_disconnectOptions options = MQTTAsync_disconnectOptions_initializer;
        options.timeout = kDisconnectTimeoutMs;
        options.onSuccess = OnDisconnected;
        options.onFailure = OnDisconnectFailed;
        options.context = client.get();
        if (MQTTAsync_disconnect(client->mqtt, &options) == MQTTASYNC_SUCCESS) {
            std::unique_lock lock(client->mutex);
            client->idle.wait_for(lock, kDisconnectWait, [&] { return client->disconnected; });
        }
    }
    // The library frees its pending commands here; their callbacks find `closing` set.
    MQTTAsync_destroy(&client->mqtt);
}
