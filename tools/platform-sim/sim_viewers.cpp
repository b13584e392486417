/*
 * Plays a fixed list of messages over MQTT into chat groups from one worker thread. HostWentLive
 * enters a group in the room map and wakes the worker; Run picks the earliest message due in the
 * rooms, sleeps until its time and hands it to Publish. The map and the stop flag are shared under
 * the mutex, while the MQTT client is a local of Run and needs no lock.
 */
#include "sim_viewers.h"

#include <MQTTClient.h>

#include <cstdio>

namespace {

constexpr int kQos = 1;
constexpr long kPublishWaitMs = 5000;

// Destroy clears only the local handle, so the caller's pointer is reset separately; Publish takes
// null as the sign to create a new client.
void Close(void*& client) {
    if (!client)
        return;
    auto mqtt = static_cast<MQTTClient>(client);
    if (MQTTClient_isConnected(mqtt))
        MQTTClient_disconnect(mqtt, 0);
    MQTTClient_destroy(&mqtt);
    client = nullptr;
}

} // namespace

SimViewers::SimViewers(SimViewerOptions options, std::vector<std::string> messages)
    : options(std::move(options)), messages(std::move(messages)) {
    thread = std::thread([this] { Run(); });
}

SimViewers::~SimViewers() {
    {
        // Setting the flag under the lock keeps it from falling between the worker's test of stop
        // and its wait, where the wake-up would be lost. The join then lasts until a publish under
        // way has returned.
        std::lock_guard lock(mutex);
        stop = true;
    }
    wake.notify_all();
    thread.join();
}

void SimViewers::HostWentLive(const std::string& group) {
    {
        std::lock_guard lock(mutex);
        rooms[group] = Room{Clock::now(), 0};
    }
    wake.notify_all();
}

bool SimViewers::Publish(void*& client, const std::string& group, const std::string& payload) {
    if (!client) {
        MQTTClient mqtt = nullptr;
        if (MQTTClient_create(&mqtt, options.broker.c_str(), "tidra-platform-sim-viewers",
                              MQTTCLIENT_PERSISTENCE_NONE, nullptr) != MQTTCLIENT_SUCCESS) {
            std::fprintf(stderr, "tidra-platform-sim: no chat client for %s\n",
                         options.broker.c_str());
            return false;
        }
        client = mqtt;
    }
    auto mqtt = static_cast<MQTTClient>(client);
    if (!MQTTClient_isConnected(mqtt)) {
        MQTTClient_connectOptions connect = MQTTClient_connectOptions_initializer;
        connect.keepAliveInterval = 20;
        connect.cleansession = 1;
        connect.connectTimeout = 5;
        connect.username = options.user.c_str();
        connect.password = options.password.c_str();
        int rc = MQTTClient_connect(mqtt, &connect);
        if (rc != MQTTCLIENT_SUCCESS) {
            std::fprintf(stderr,
                         "tidra-platform-sim: the chat broker %s refused the viewers (%d)\n",
                         options.broker.c_str(), rc);
            Close(client);
            return false;
        }
    }
    MQTTClient_deliveryToken token = 0;
    int rc = MQTTClient_publish(mqtt, group.c_str(), static_cast<int>(payload.size()),
                                payload.data(), kQos, 0, &token);
    // At QoS 1 a successful publish call only means the message was accepted for sending; the
    // wait, up to 5000 ms, is for the broker's acknowledgement.
    if (rc == MQTTCLIENT_SUCCESS)
        rc = MQTTClient_waitForCompletion(mqtt, token, kPublishWaitMs);
    if (rc != MQTTCLIENT_SUCCESS) {
        std::fprintf(stderr, "tidra-platform-sim: a viewer message to %s was not delivered (%d)\n",
                     group.c_str(), rc);
        Close(client);
        return false;
    }
    std::fprintf(stderr, "tidra-platform-sim: viewer message to %s: %s\n", group.c_str(),
                 payload.c_str());
    return true;
}

void SimViewers::Run() {
    void* client = nullptr;
    std::unique_lock lock(mutex);
    while (!stop) {
        // The earliest message due in any room.
        std::string group;
        Clock::time_point due = Clock::time_point::max();
        for (auto& [name, room] : rooms) {
            if (room.next >= messages.size())
                continue;
            // With the default options the third message (next = 2) is due 3000 + 2 * 2000 = 7000
            // ms after the live start.
            Clock::time_point at =
                room.start + options.firstDelay + options.spacing * static_cast<int>(room.next);
            if (at < due) {
                due = at;
                group = name;
            }
        }
        if (group.empty()) {
            wake.wait(lock);
            continue;
        }
        if (Clock::now() < due) {
            wake.wait_until(lock, due);
            continue; // a new live start may have come meanwhile
        }
        // The payload is copied and the counter advanced before the unlock, so a restart during
        // the publish can reset the room cleanly. A message that fails to go out is not retried.
        const std::string payload = messages[rooms[group].next++];
        // Publish can block for seconds; holding the lock would stall HostWentLive and the
        // destructor.
        lock.unlock();
        Publish(client, group, payload);
        lock.lock();
    }
    lock.unlock();
    Close(client);
}
