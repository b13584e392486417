// The messaging service's asynchronous client: one MQTT connection to the chat broker,
// driven by callbacks. It is a thin layer over Eclipse Paho MQTT C (asynchronous API) that
// keeps the call shapes the chat client was written against:
//
//   server address  "tcp://host:port", the broker
//   client id       the user's id
//   publish key     the MQTT user name
//   subscribe key   the MQTT password
//   topic           the chat group
//
// Threads: every DMSAsync_* call may be made from any thread except from inside one of
// this client's own callbacks (DMSAsync_destroy would wait for itself). Callbacks run on
// the library's threads; keep them short and non-blocking.
// Once DMSAsync_destroy has begun, no further callback reaches the caller, and it returns
// only after a callback already running has returned.
#pragma once

#include <cstdint>

struct DMSAsyncClient;
using DMSAsync = DMSAsyncClient*;
using DMSAsync_token = int;

// Results of the calls: 0 is success; the others name why a request was not started.
enum DMSAsyncResult : int {
    DMSASYNC_SUCCESS = 0,
    DMSASYNC_FAILURE = -1,
    DMSASYNC_DISCONNECTED = -3,
    DMSASYNC_MAX_MESSAGES_INFLIGHT = -4,
    DMSASYNC_BAD_UTF8_STRING = -5,
    DMSASYNC_NULL_PARAMETER = -6,
    DMSASYNC_BAD_STRUCTURE = -8,
    DMSASYNC_BAD_QOS = -9,
    DMSASYNC_NO_MORE_MSGIDS = -10,
    DMSASYNC_OPERATION_INCOMPLETE = -11,
    DMSASYNC_MAX_BUFFERED_MESSAGES = -12,
    DMSASYNC_BAD_PROTOCOL = -14,
};

// A received message. The caller reads payloadlen and payload; the record is released
// with DMSAsync_freeMessage.
struct DMSAsync_message {
    int payloadlen = 0;
    void* payload = nullptr;
    void* impl = nullptr; // the library's own message record
};

struct DMSAsync_successData {
    DMSAsync_token token = 0;
};
struct DMSAsync_failureData {
    DMSAsync_token token = 0;
    int code = 0;                  // a DMSAsyncResult, or the broker's refusal code
    const char* message = nullptr; // may be null; valid during the callback only
};

using DMSAsync_onSuccess = void(void* context, DMSAsync_successData* response);
using DMSAsync_onFailure = void(void* context, DMSAsync_failureData* response);
// cause may be null; valid during the callback only.
using DMSAsync_connectionLost = void(void* context, char* cause);
// Return 1 after releasing message and topicName (DMSAsync_freeMessage, DMSAsync_free);
// return 0 without releasing them to have the message delivered again later.
using DMSAsync_messageArrived = int(void* context, char* topicName, int topicLen,
                                    DMSAsync_message* message);
using DMSAsync_deliveryComplete = void(void* context, DMSAsync_token token);

// Passed by address to subscribe and send. Either callback may be null. The token is
// filled in with the request's token when the request was accepted.
struct DMSAsync_responseOptions {
    char struct_id[4] = {'M', 'Q', 'T', 'R'};
    int32_t struct_version = 0;
    DMSAsync_onSuccess* onSuccess = nullptr;
    DMSAsync_onFailure* onFailure = nullptr;
    void* context = nullptr;
    DMSAsync_token token = 0;
};

// A new client for the broker at serverURI; nothing is sent until DMSAsync_connect.
// *handle is null when the address or the id is unusable.
int DMSAsync_create(DMSAsync* handle, const char* serverURI, const char* clientId);
// Must be called before DMSAsync_connect; messageArrived is required. context is passed to
// the three callbacks.
int DMSAsync_setCallbacks(DMSAsync handle, void* context, DMSAsync_connectionLost* cl,
                          DMSAsync_messageArrived* ma, DMSAsync_deliveryComplete* dc);
// Starts connecting with the keys as user name and password (both copied). 0 when the
// attempt has started; onSuccess follows when the broker has accepted the session,
// onFailure when it refused it or could not be reached.
int DMSAsync_connect(DMSAsync handle, const char* pubKey, const char* subKey,
                     DMSAsync_onSuccess* onSuccess, DMSAsync_onFailure* onFailure, void* context);
// 0 when the request was accepted; the response's success or failure callback follows.
int DMSAsync_subscribe(DMSAsync handle, const char* topic, DMSAsync_responseOptions* response);
int DMSAsync_unsubscribe(DMSAsync handle, const char* topic);
// Queues one message of payloadlen bytes (copied). 0 when it was queued.
int DMSAsync_send(DMSAsync handle, const char* topic, int payloadlen, const void* payload,
                  DMSAsync_responseOptions* response);
bool DMSAsync_isConnected(DMSAsync handle);
// Release what messageArrived was given. Both accept null; freeMessage nulls *message.
void DMSAsync_freeMessage(DMSAsync_message** message);
void DMSAsync_free(void* ptr);
// Disconnects (briefly waiting for messages in flight), frees the client and nulls
// *handle. A null *handle is no error.
void DMSAsync_destroy(DMSAsync* handle);
