#include "output/delayed_publisher.h"

#include <cstring>

#include "base/locale_lookup.h"
#include "base/log.h"
#include "base/os.h"
#include "base/strings.h"

DelayedPublisher::DelayedPublisher(OutputHost& outputHost, uint32_t delayTimeMs)
    : host(outputHost), delayTime(delayTimeMs) {}

DelayedPublisher::~DelayedPublisher() {
    if (!(outputStream && outputStream->IsStopping())) {
        const uint64_t start = OSGetTime();
        uint64_t nextReport = 0;
        while (!queuedPackets.empty()) {
            if (outputStream && outputStream->IsStopping()) {
                bStopped = true;
                break;
            }
            host.PumpMessages();
            uint64_t elapsed = OSGetTime() - start;
            if (elapsed >= nextReport) {
                // The last held packet goes out when the delay has passed once more.
                uint32_t left = elapsed < delayTime ? delayTime - uint32_t(elapsed) : 0;
                Log("%s", EndingDelayText(left).c_str());
                nextReport = elapsed + 1000;
            }
            ProcessPackets(lastTimestamp + uint32_t(elapsed));
            if (!queuedPackets.empty())
                OSSleep(10);
        }
    }
    queuedPackets.clear();
    outputStream.reset();
}

void DelayedPublisher::SendPacket(const uint8_t* data, uint32_t size, uint32_t timestamp,
                                  PacketType type) {
    ProcessPackets(timestamp);
    NetworkPacket packet;
    packet.data.resize(size);
    if (size)
        std::memcpy(packet.data.data(), data, size);
    packet.timestamp = timestamp;
    packet.type = type;
    queuedPackets.push_back(std::move(packet));
    lastTimestamp = timestamp;
}

void DelayedPublisher::ProcessPackets(uint32_t timestamp) {
    if (bStopped || timestamp < delayTime)
        return;
    if (!outputStream) {
        outputStream = std::make_unique<RTMPPublisher>(host, false);
        bPublishingStarted = true;
    }
    const uint32_t limit = timestamp - delayTime;
    size_t sent = 0;
    while (sent < queuedPackets.size() && queuedPackets[sent].timestamp <= limit) {
        const NetworkPacket& packet = queuedPackets[sent];
        outputStream->SendPacket(packet.data.data(), uint32_t(packet.data.size()), packet.timestamp,
                                 packet.type);
        ++sent;
    }
    queuedPackets.erase(queuedPackets.begin(), queuedPackets.begin() + std::ptrdiff_t(sent));
}

double DelayedPublisher::GetPacketStrain() const {
    return outputStream ? outputStream->GetPacketStrain() : 0.0;
}

uint64_t DelayedPublisher::GetCurrentSentBytes() const {
    return outputStream ? outputStream->GetCurrentSentBytes() : 0;
}

uint32_t DelayedPublisher::NumDroppedFrames() const {
    return outputStream ? outputStream->NumDroppedFrames() : 0;
}

uint32_t DelayedPublisher::ReconnectAttempt() const {
    return outputStream ? outputStream->ReconnectAttempt() : 0;
}

std::string EndingDelayText(uint32_t ms) {
    uint32_t seconds = (ms + 999) / 1000;
    std::string text = Str("EndingDelay.TimeLeft");
    return FindReplace(text, "$1", FormattedString("%u:%02u", seconds / 60, seconds % 60));
}

std::unique_ptr<NetworkStream> CreateDelayedPublisher(OutputHost& host, int delaySeconds) {
    uint32_t delay = delaySeconds > 0 ? uint32_t(delaySeconds) * 1000 : 0;
    return std::make_unique<DelayedPublisher>(host, delay);
}
