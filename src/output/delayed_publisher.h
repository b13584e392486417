// DelayedPublisher: holds every packet back by a fixed delay before handing it to an
// RTMPPublisher, which it creates only once the delay has passed. Its destructor sends
// what is still held, in real time, unless the publisher has stopped.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/list.h"
#include "output/network_stream.h"
#include "output/output_host.h"
#include "output/rtmp_publisher.h"

class DelayedPublisher final : public NetworkStream {
public:
    DelayedPublisher(OutputHost& host, uint32_t delayTimeMs);
    ~DelayedPublisher() override;
    DelayedPublisher(const DelayedPublisher&) = delete;
    DelayedPublisher& operator=(const DelayedPublisher&) = delete;

    void SendPacket(const uint8_t* data, uint32_t size, uint32_t timestamp,
                    PacketType type) override;
    double GetPacketStrain() const override;
    uint64_t GetCurrentSentBytes() const override;
    uint32_t NumDroppedFrames() const override;
    uint32_t ReconnectAttempt() const override;

    bool HasOutputStream() const { return outputStream != nullptr; }
    size_t NumQueuedPackets() const { return queuedPackets.size(); }

private:
    void ProcessPackets(uint32_t timestamp);

    OutputHost& host;
    uint32_t delayTime;
    uint32_t lastTimestamp = 0;
    List<NetworkPacket> queuedPackets;
    std::unique_ptr<RTMPPublisher> outputStream;
    bool bPublishingStarted = false;
    bool bStopped = false;
};

// The localised EndingDelay.TimeLeft text with "$1" as minutes:seconds of `ms`.
std::string EndingDelayText(uint32_t ms);
