// The video rate a slow uplink can carry. A link that cannot take the stream's rate makes
// the publisher drop pictures, and key frames bigger than a second of the link hold the
// sound back while they are written. Asking the encoder for what the link carries keeps
// pictures and sound flowing. After a quiet spell the rate steps back up, at first to just
// under what the link was seen to carry, and beyond that only now and then, to find out
// whether the link has got better; the next backlog brings it down again if not.
#pragma once

#include <cstdint>
#include <optional>

class LinkRate {
public:
    // Of what the link leaves after the sound, the share the pictures are given (room for
    // the bursts of key frames and for the link varying), and the share stepped back up to.
    static constexpr double kVideoShare = 0.7;
    static constexpr double kCeilingShare = 0.85;
    static constexpr uint32_t kMinVideoKbps = 100;
    static constexpr uint32_t kQuietBeforeRaiseMs = 10000;
    static constexpr uint32_t kQuietBeforeProbeMs = 60000;

    // configuredKbps: the stream's video rate; 0 leaves the rate alone.
    LinkRate(uint32_t configuredKbps, uint32_t audioKbps);

    // A backlog while the link carried linkKbps (sound included): the rate to ask the
    // encoder for, when it is to be lowered.
    std::optional<uint32_t> OnBacklog(uint32_t nowMs, uint32_t linkKbps);
    // At every packet: the rate to ask for, when it is to step back up.
    std::optional<uint32_t> OnPacket(uint32_t nowMs);

    uint32_t Current() const { return current; }

private:
    uint32_t configured;
    uint32_t audio;
    uint32_t current;
    uint32_t ceiling; // what the link was last seen to carry for the pictures
    uint32_t lastBacklog = 0, lastChange = 0;
};
