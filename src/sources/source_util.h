// Small helpers the built-in sources share.
#pragma once

#include <atomic>
#include <cstdint>

// The sprite alpha for an opacity in percent (kept within 0…100): trunc(percent × 2.55)
// computed exactly, so 100 % is 255 (fully opaque), 50 % is 127, 20 % is 51 and 1 % is 2.
inline uint32_t OpacityAlpha(int percent) {
    if (percent <= 0)
        return 0;
    if (percent >= 100)
        return 255;
    return uint32_t(percent) * 255u / 100u;
}

// White with the opacity as alpha: the colour sprites of the sources are drawn with.
inline uint32_t OpacityColor(int percent) {
    return (OpacityAlpha(percent) << 24) | 0xFFFFFFu;
}

// A warning given once per run of the program: true the first time only.
inline bool FirstTime(std::atomic<bool>& given) {
    return !given.exchange(true);
}
