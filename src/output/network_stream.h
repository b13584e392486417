// The interface through which the session hands encoded packets to the network, and the
// records the publishers queue.
#pragma once

#include <cstdint>
#include <memory>

#include "base/list.h"
#include "video/encoder.h"

class NetworkStream {
public:
    virtual ~NetworkStream() = default;
    // `data` is borrowed for the call; packets arrive in timestamp order (ms).
    virtual void SendPacket(const uint8_t* data, uint32_t size, uint32_t timestamp,
                            PacketType type) = 0;
    virtual void BeginPublishing() {}
    // Load figure in percent, for the status display.
    virtual double GetPacketStrain() const = 0;
    virtual uint64_t GetCurrentSentBytes() const = 0;
    virtual uint32_t NumDroppedFrames() const = 0;
    // While a lost connection is being made again: the attempt under way (1, 2, ...); 0
    // otherwise.
    virtual uint32_t ReconnectAttempt() const { return 0; }
};

// Room in front of every queued packet for the RTMP chunk header, so that librtmp writes
// the header in place instead of copying the body.
constexpr uint32_t kPacketReserve = 18;

struct NetworkPacket {
    List<uint8_t> data; // kPacketReserve bytes, then the packet (or only the packet)
    uint32_t timestamp = 0;
    PacketType type = PacketType_Audio;
    uint32_t distanceFromDroppedFrame = 0;
};

struct PacketTimeSize {
    uint32_t timestamp = 0;
    uint32_t size = 0;
};

class OutputHost;

// Publishes to the RTMP server named in the profile's [Publish] section.
std::unique_ptr<NetworkStream> CreateRTMPPublisher(OutputHost& host);
// Holds everything back by delaySeconds before handing it to an RTMP publisher.
std::unique_ptr<NetworkStream> CreateDelayedPublisher(OutputHost& host, int delaySeconds);
// Discards everything.
std::unique_ptr<NetworkStream> CreateNullNetwork();
