#include "im/dms_async.h"

#include <MQTTAsync.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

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

struct DMSAsyncClient {
    uintptr_t id = 0;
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

    // Guarded by the registry's mutex.
    bool closing = false;
    int running = 0; // callbacks into the caller now in progress
};

namespace {

// The library calls back with a context we give it, on its own threads, and it may be
// about to call while we destroy the client. So the contexts it holds are numbers, looked
// up here under one lock: a callback for a client or request that is gone finds nothing
// and touches no freed memory.
struct Registry {
    struct Request {
        uintptr_t client = 0;
        DMSAsync_onSuccess* onSuccess = nullptr;
        DMSAsync_onFailure* onFailure = nullptr;
        void* context = nullptr;
    };

    std::mutex mutex;
    std::condition_variable changed; // a callback left, or a disconnect completed
    uintptr_t nextId = 1;
    std::unordered_map<uintptr_t, std::shared_ptr<DMSAsyncClient>> clients;
    std::unordered_map<uintptr_t, Request> requests;
    std::unordered_map<uintptr_t, bool> disconnects; // id -> completed

    uintptr_t NewId() { return nextId++; }
};

// Never destroyed: the library's threads may still call in while the process exits.
Registry& Reg() {
    static Registry* registry = new Registry;
    return *registry;
}

void* AsContext(uintptr_t id) {
    return reinterpret_cast<void*>(id);
}
uintptr_t AsId(void* context) {
    return reinterpret_cast<uintptr_t>(context);
}

// A client whose callbacks may run now, counted as running until Leave; null once it is
// being destroyed.
std::shared_ptr<DMSAsyncClient> Enter(uintptr_t id) {
    Registry& reg = Reg();
    std::lock_guard lock(reg.mutex);
    auto it = reg.clients.find(id);
    if (it == reg.clients.end() || it->second->closing)
        return nullptr;
    ++it->second->running;
    return it->second;
}

void Leave(const std::shared_ptr<DMSAsyncClient>& client) {
    Registry& reg = Reg();
    std::lock_guard lock(reg.mutex);
    if (--client->running == 0)
        reg.changed.notify_all();
}

// The request's record, taken out, and its client entered; false when either is gone.
bool TakeRequest(uintptr_t requestId, Registry::Request& request,
                 std::shared_ptr<DMSAsyncClient>& client) {
    Registry& reg = Reg();
    std::lock_guard lock(reg.mutex);
    auto it = reg.requests.find(requestId);
    if (it == reg.requests.end())
        return false;
    request = it->second;
    reg.requests.erase(it);
    auto c = reg.clients.find(request.client);
    if (c == reg.clients.end() || c->second->closing)
        return false;
    ++c->second->running;
    client = c->second;
    return true;
}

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
    auto client = Enter(AsId(context));
    if (!client)
        return;
    if (client->connectionLost)
        client->connectionLost(client->callbackContext, cause);
    Leave(client);
}

int OnMessageArrived(void* context, char* topicName, int topicLen, MQTTAsync_message* message) {
    auto client = Enter(AsId(context));
    if (!client) {
        MQTTAsync_freeMessage(&message);
        MQTTAsync_free(topicName);
        return 1;
    }
    // Released by the caller with DMSAsync_freeMessage.
    auto* wrapped = new DMSAsync_message;
    wrapped->payloadlen = message->payloadlen;
    wrapped->payload = message->payload;
    wrapped->impl = message;
    int handled = client->messageArrived(client->callbackContext, topicName, topicLen, wrapped);
    if (!handled)
        delete wrapped; // the library keeps its record and delivers it again
    Leave(client);
    return handled;
}

void OnDeliveryComplete(void* context, MQTTAsync_token token) {
    auto client = Enter(AsId(context));
    if (!client)
        return;
    if (client->deliveryComplete)
        client->deliveryComplete(client->callbackContext, token);
    Leave(client);
}

void OnConnectSuccess(void* context, MQTTAsync_successData* response) {
    auto client = Enter(AsId(context));
    if (!client)
        return;
    DMSAsync_successData data;
    data.token = response ? response->token : 0;
    if (client->connectSuccess)
        client->connectSuccess(client->connectContext, &data);
    Leave(client);
}

void OnConnectFailure(void* context, MQTTAsync_failureData* response) {
    auto client = Enter(AsId(context));
    if (!client)
        return;
    DMSAsync_failureData data = FailureData(response);
    if (client->connectFailure)
        client->connectFailure(client->connectContext, &data);
    Leave(client);
}

void OnRequestSuccess(void* context, MQTTAsync_successData* response) {
    Registry::Request request;
    std::shared_ptr<DMSAsyncClient> client;
    if (!TakeRequest(AsId(context), request, client))
        return;
    DMSAsync_successData data;
    data.token = response ? response->token : 0;
    if (request.onSuccess)
        request.onSuccess(request.context, &data);
    Leave(client);
}

void OnRequestFailure(void* context, MQTTAsync_failureData* response) {
    Registry::Request request;
    std::shared_ptr<DMSAsyncClient> client;
    if (!TakeRequest(AsId(context), request, client))
        return;
    DMSAsync_failureData data = FailureData(response);
    if (request.onFailure)
        request.onFailure(request.context, &data);
    Leave(client);
}

void OnDisconnectDone(uintptr_t id) {
    Registry& reg = Reg();
    std::lock_guard lock(reg.mutex);
    auto it = reg.disconnects.find(id);
    if (it != reg.disconnects.end()) {
        it->second = true;
        reg.changed.notify_all();
    }
}
void OnDisconnected(void* context, MQTTAsync_successData*) {
    OnDisconnectDone(AsId(context));
}
void OnDisconnectFailed(void* context, MQTTAsync_failureData*) {
    OnDisconnectDone(AsId(context));
}

bool ValidResponse(const DMSAsync_responseOptions* response) {
    return !response ||
           (std::memcmp(response->struct_id, "MQTR", 4) == 0 && response->struct_version == 0);
}

// The library's response options for a request of `client`; the caller's callbacks are
// kept in the registry until the library answers (0: none to keep).
MQTTAsync_responseOptions RequestOptions(DMSAsyncClient* client,
                                         const DMSAsync_responseOptions* response,
                                         uintptr_t& requestId) {
    MQTTAsync_responseOptions options = MQTTAsync_responseOptions_initializer;
    requestId = 0;
    if (!response || (!response->onSuccess && !response->onFailure))
        return options;
    Registry& reg = Reg();
    {
        std::lock_guard lock(reg.mutex);
        requestId = reg.NewId();
        reg.requests[requestId] = {client->id, response->onSuccess, response->onFailure,
                                   response->context};
    }
    options.onSuccess = OnRequestSuccess;
    options.onFailure = OnRequestFailure;
    options.context = AsContext(requestId);
    return options;
}

// Forgets a request the library did not accept (it will never answer it).
void DropRequest(uintptr_t requestId) {
    if (requestId == 0)
        return;
    Registry& reg = Reg();
    std::lock_guard lock(reg.mutex);
    reg.requests.erase(requestId);
}

} // namespace

int DMSAsync_create(DMSAsync* handle, const char* serverURI, const char* clientId) {
    if (!handle)
        return DMSASYNC_NULL_PARAMETER;
    *handle = nullptr;
    if (!serverURI || !clientId)
        return DMSASYNC_NULL_PARAMETER;
    auto client = std::make_shared<DMSAsyncClient>();
    MQTTAsync_createOptions options = MQTTAsync_createOptions_initializer;
    options.sendWhileDisconnected = 0;
    int rc = MQTTAsync_createWithOptions(&client->mqtt, serverURI, clientId,
                                         MQTTCLIENT_PERSISTENCE_NONE, nullptr, &options);
    if (rc != MQTTASYNC_SUCCESS)
        return rc;
    Registry& reg = Reg();
    std::lock_guard lock(reg.mutex);
    client->id = reg.NewId();
    reg.clients[client->id] = client;
    *handle = client.get();
    return DMSASYNC_SUCCESS;
}

int DMSAsync_setCallbacks(DMSAsync handle, void* context, DMSAsync_connectionLost* cl,
                          DMSAsync_messageArrived* ma, DMSAsync_deliveryComplete* dc) {
    if (!handle || !ma)
        return DMSASYNC_NULL_PARAMETER;
    int rc = MQTTAsync_setCallbacks(handle->mqtt, AsContext(handle->id), OnConnectionLost,
                                    OnMessageArrived, OnDeliveryComplete);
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
    options.context = AsContext(handle->id);
    return MQTTAsync_connect(handle->mqtt, &options);
}

int DMSAsync_subscribe(DMSAsync handle, const char* topic, DMSAsync_responseOptions* response) {
    if (!handle || !topic)
        return DMSASYNC_NULL_PARAMETER;
    if (!ValidResponse(response))
        return DMSASYNC_BAD_STRUCTURE;
    uintptr_t requestId = 0;
    MQTTAsync_responseOptions options = RequestOptions(handle, response, requestId);
    int rc = MQTTAsync_subscribe(handle->mqtt, topic, kQos, &options);
    if (rc != MQTTASYNC_SUCCESS) {
        DropRequest(requestId);
        return rc;
    }
    if (response)
        response->token = options.token;
    return DMSASYNC_SUCCESS;
}

int DMSAsync_unsubscribe(DMSAsync handle, const char* topic) {
    if (!handle || !topic)
        return DMSASYNC_NULL_PARAMETER;
    MQTTAsync_responseOptions options = MQTTAsync_responseOptions_initializer;
    return MQTTAsync_unsubscribe(handle->mqtt, topic, &options);
}

int DMSAsync_send(DMSAsync handle, const char* topic, int payloadlen, const void* payload,
                  DMSAsync_responseOptions* response) {
    if (!handle || !topic || (payloadlen > 0 && !payload))
        return DMSASYNC_NULL_PARAMETER;
    if (payloadlen < 0)
        return DMSASYNC_FAILURE;
    if (!ValidResponse(response))
        return DMSASYNC_BAD_STRUCTURE;
    uintptr_t requestId = 0;
    MQTTAsync_responseOptions options = RequestOptions(handle, response, requestId);
    int rc = MQTTAsync_send(handle->mqtt, topic, payloadlen, payload, kQos, 0, &options);
    if (rc != MQTTASYNC_SUCCESS) {
        DropRequest(requestId);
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
    Registry& reg = Reg();
    std::shared_ptr<DMSAsyncClient> client;
    const uintptr_t id = (*handle)->id;
    *handle = nullptr;
    {
        std::unique_lock lock(reg.mutex);
        auto it = reg.clients.find(id);
        if (it == reg.clients.end())
            return; // not a live client
        client = std::move(it->second);
        reg.clients.erase(it);
        client->closing = true;
        std::erase_if(reg.requests, [id](const auto& r) { return r.second.client == id; });
        reg.changed.wait(lock, [&] { return client->running == 0; });
    }
    if (MQTTAsync_isConnected(client->mqtt)) {
        const uintptr_t waitId = [&] {
            std::lock_guard lock(reg.mutex);
            uintptr_t newId = reg.NewId();
            reg.disconnects[newId] = false;
            return newId;
        }();
        MQTTAsync_disconnectOptions options = MQTTAsync_disconnectOptions_initializer;
        options.timeout = kDisconnectTimeoutMs;
        options.onSuccess = OnDisconnected;
        options.onFailure = OnDisconnectFailed;
        options.context = AsContext(waitId);
        int rc = MQTTAsync_disconnect(client->mqtt, &options);
        std::unique_lock lock(reg.mutex);
        if (rc == MQTTASYNC_SUCCESS)
            reg.changed.wait_for(lock, kDisconnectWait, [&] { return reg.disconnects[waitId]; });
        reg.disconnects.erase(waitId);
    }
    // The library frees its pending commands here; callbacks it still makes find nothing
    // registered under their contexts.
    MQTTAsync_destroy(&client->mqtt);
}
