/*
 * Discards every packet and reports zero load, zero bytes sent and no dropped frames, so a session
 * can run with nothing to publish to.
 */
#include "output/network_stream.h"

namespace {

class NullNetwork final : public NetworkStream {
public:
    void SendPacket(const uint8_t*, uint32_t, uint32_t, PacketType) override {}
    double GetPacketStrain() const override { return 0.0; }
    uint64_t GetCurrentSentBytes() const override { return 0; }
    uint32_t NumDroppedFrames() const override { return 0; }
};

} // namespace

std::unique_ptr<NetworkStream> CreateNullNetwork() {
    return std::make_unique<NullNetwork>();
}
