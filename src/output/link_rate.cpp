/*
 * Lowers the wanted video rate on a backlog and raises it again in steps once the link has been
 * quiet; a returned value is a new rate for the encoder, no value means no change.
 */
#include "output/link_rate.h"

#include <algorithm>

LinkRate::LinkRate(uint32_t configuredKbps, uint32_t audioKbps)
    : configured(configuredKbps), audio(audioKbps), current(configuredKbps),
      ceiling(configuredKbps) {}

std::optional<uint32_t> LinkRate::OnBacklog(uint32_t nowMs, uint32_t linkKbps) {
    lastBacklog = nowMs;
    if (configured == 0 || linkKbps == 0)
        return std::nullopt;
    const double left = linkKbps > audio ? double(linkKbps - audio) : 0.0;
    const uint32_t floor = std::min(kMinVideoKbps, configured);
    const uint32_t target = std::clamp(uint32_t(left * kVideoShare), floor, configured);
    // Small corrections are left to the drops: every change costs the encoder's rate
    // control a few pictures to settle.
    if (double(target) >= double(current) * 0.9)
        return std::nullopt;
    current = target;
    // With 128 of sound, a link of 1000 leaves 872: the rate becomes 610 and the ceiling 741 (of
    // 2500 configured).
    ceiling = std::clamp(uint32_t(left * kCeilingShare), current, configured);
    lastChange = nowMs;
    return current;
}

std::optional<uint32_t> LinkRate::OnPacket(uint32_t nowMs) {
    if (current >= configured || nowMs - lastChange < kQuietBeforeRaiseMs)
        return std::nullopt;
    const uint32_t quiet = nowMs - lastBacklog;
    // At least 50 a step, for low rates: 100 goes to 150, not 125. 610 would go to 762 but stops
    // at a ceiling of 741.
    const uint32_t step = std::max(current + 50, current * 5 / 4);
    if (current < ceiling && quiet >= kQuietBeforeRaiseMs)
        current = std::min(ceiling, step);
    else if (quiet >= kQuietBeforeProbeMs)
        ceiling = current = std::min(configured, step);
    else
        return std::nullopt;
    lastChange = nowMs;
    return current;
}
