/*
 * Mixes interleaved float audio of any channel count down to stereo. ChannelMaskFromMap turns a
 * PulseAudio channel map into a speaker bit mask and an ordered map, DefaultChannelMask supplies a
 * mask where there is none, and DownmixToStereo picks its formula by that mask. The formulas
 * address channels by position, so the samples must come in ascending order of their speaker bits.
 */
#include "audio/capture/downmix.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace {

constexpr float kCenter = 0.70710677f;
constexpr float kSurround = 0.70710677f;
// About -3 dB times +10 dB, so the bass channel is raised rather than lowered.
constexpr float kLowFreq = 0.70710677f * 3.1622777f; // 2.2360680
constexpr float kHalfPower = 0.70710677f;
constexpr float kQuarter = 0.5f;

// Each value is the sum of the SpeakerBit values of its channels: 0x107 is front left, right and
// centre (0x7) plus rear centre (0x100).
enum : uint32_t {
    kQuad = 0x33,
    k2Point1 = 0x0B,
    k4Point1 = 0x3B,
    kSurroundSetup = 0x107,
    k5Point1 = 0x3F,
    k5Point1Surround = 0x60F,
    k7Point1 = 0xFF,
    k7Point1Surround = 0x63F,
};

// The bit values also define the channel order used for sorting. Positions without a bit, such as
// mono or auxiliary channels, give 0.
uint32_t SpeakerBit(pa_channel_position_t position) {
    switch (position) {
    case PA_CHANNEL_POSITION_FRONT_LEFT:
        return 0x1;
    case PA_CHANNEL_POSITION_FRONT_RIGHT:
        return 0x2;
    case PA_CHANNEL_POSITION_FRONT_CENTER:
        return 0x4;
    case PA_CHANNEL_POSITION_LFE:
        return 0x8;
    case PA_CHANNEL_POSITION_REAR_LEFT:
        return 0x10;
    case PA_CHANNEL_POSITION_REAR_RIGHT:
        return 0x20;
    case PA_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER:
        return 0x40;
    case PA_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER:
        return 0x80;
    case PA_CHANNEL_POSITION_REAR_CENTER:
        return 0x100;
    case PA_CHANNEL_POSITION_SIDE_LEFT:
        return 0x200;
    case PA_CHANNEL_POSITION_SIDE_RIGHT:
        return 0x400;
    case PA_CHANNEL_POSITION_TOP_CENTER:
        return 0x800;
    case PA_CHANNEL_POSITION_TOP_FRONT_LEFT:
        return 0x1000;
    case PA_CHANNEL_POSITION_TOP_FRONT_CENTER:
        return 0x2000;
    case PA_CHANNEL_POSITION_TOP_FRONT_RIGHT:
        return 0x4000;
    case PA_CHANNEL_POSITION_TOP_REAR_LEFT:
        return 0x8000;
    case PA_CHANNEL_POSITION_TOP_REAR_CENTER:
        return 0x10000;
    case PA_CHANNEL_POSITION_TOP_REAR_RIGHT:
        return 0x20000;
    default:
        return 0;
    }
}

} // namespace

uint32_t ChannelMaskFromMap(const pa_channel_map& map, pa_channel_map* ordered) {
    if (ordered)
        *ordered = map;
    uint32_t mask = 0;
    for (unsigned i = 0; i < map.channels; i++) {
        uint32_t bit = SpeakerBit(map.map[i]);
        // One unknown or repeated position makes the whole mask useless, so the result is 0 and
        // the ordered map stays an unsorted copy.
        if (!bit || (mask & bit))
            return 0;
        mask |= bit;
    }
    // A map of front left, front right, rear left, rear right, centre, LFE becomes front left,
    // front right, centre, LFE, rear left, rear right, with mask 0x3F.
    if (ordered)
        std::sort(ordered->map, ordered->map + ordered->channels,
                  [](pa_channel_position_t a, pa_channel_position_t b) {
                      return SpeakerBit(a) < SpeakerBit(b);
                  });
    return mask;
}

// A given mask wins over the guess from the channel count. Counts without a case, such as 7, give
// 0 and end in the general mix.
uint32_t DefaultChannelMask(uint32_t channels, uint32_t mask) {
    if (mask)
        return mask;
    switch (channels) {
    case 3:
        return k2Point1;
    case 4:
        return kQuad;
    case 5:
        return k4Point1;
    case 6:
        return k5Point1;
    case 8:
        return k7Point1;
    default:
        return 0;
    }
}

const char* SpeakerSetupName(uint32_t mask) {
    switch (mask) {
    case k2Point1:
        return "Using 2.1 speaker setup";
    case kQuad:
        return "Using quad speaker setup";
    case k4Point1:
        return "Using 4.1 speaker setup";
    case k5Point1:
        return "Using 5.1 speaker setup";
    case kSurroundSetup:
        return "Using basic surround speaker setup";
    case k5Point1Surround:
        return "Using 5.1 surround speaker setup";
    case k7Point1:
        return "Using 7.1 speaker setup (experimental)";
    case k7Point1Surround:
        return "Using 7.1 surround speaker setup (experimental)";
    default:
        return nullptr;
    }
}

// The bit count must match because the formulas read fixed positions: mask 0xFF with 6 channels
// would read in[7], beyond the frame.
bool KnownSpeakerSetup(uint32_t channels, uint32_t mask) {
    return SpeakerSetupName(mask) && static_cast<uint32_t>(std::popcount(mask)) == channels;
}

// Expects frames * channels floats in and room for 2 * frames out. Sums are not clamped: 5.1 input
// with 0.5 in each channel gives about 1.26 left and 2.68 right.
void DownmixToStereo(const float* in, uint32_t frames, uint32_t channels, uint32_t mask,
                     float* out) {
    if (channels == 2) {
        std::memcpy(out, in, sizeof(float) * 2 * frames);
        return;
    }
    if (channels == 1) {
        for (uint32_t i = 0; i < frames; i++)
            out[2 * i] = out[2 * i + 1] = in[i];
        return;
    }
    if (channels == 0) {
        std::fill(out, out + 2 * frames, 0.0f);
        return;
    }

    const uint32_t layout = KnownSpeakerSetup(channels, mask) ? mask : 0;
    for (uint32_t i = 0; i < frames; i++, in += channels) {
        float left, right;
        switch (layout) {
        case kQuad: {
            // The rear sum is subtracted on the left and added on the right, the opposite phases
            // of matrix surround. Input 0.2, 0.1, 0.1, 0.1 gives r = 0.141, left 0.059 and right
            // 0.241.
            float r = (in[2] + in[3]) * kSurround;
            left = in[0] - r;
            right = in[1] + r;
            break;
        }
        case k2Point1: {
            float f = in[2] * kLowFreq;
            left = in[0] + f;
            right = in[1] + f;
            break;
        }
        case k4Point1: {
            float f = in[2] * kLowFreq;
            float r = (in[3] + in[4]) * kSurround;
            left = in[0] + f - r;
            right = in[1] + f + r;
            break;
        }
        case kSurroundSetup: {
            float m = in[2] * kCenter;
            // Only one rear channel here, weighted 0.7071 * 0.7071 = 0.5.
            float r = in[3] * kSurround * kHalfPower;
            left = in[0] + m - r;
            right = in[1] + m + r;
            break;
        }
        case k5Point1: {
            float m = in[2] * kCenter;
            float f = in[3] * kLowFreq;
            float r = (in[4] + in[5]) * kSurround;
            left = in[0] + m + f - r;
            right = in[1] + m + f + r;
            break;
        }
        case k5Point1Surround: {
            float m = in[2] * kCenter;
            float f = in[3] * kLowFreq;
            // The side channels stay on their own side with the same sign, unlike the rear
            // channels of the other layouts.
            left = in[0] + m + in[4] * kHalfPower + f;
            right = in[1] + m + in[5] * kHalfPower + f;
            break;
        }
        case k7Point1: {
            // The centre is halved because channels 6 and 7, the speakers left and right of
            // centre, are added as well.
            float m = in[2] * kCenter * kHalfPower;
            float f = in[3] * kLowFreq;
            float r = (in[4] + in[5]) * kSurround;
            left = in[0] + in[6] * kQuarter + m + f - r;
            right = in[1] + in[7] * kQuarter + m + f + r;
            break;
        }
        case k7Point1Surround: {
            float m = in[2] * kCenter;
            float f = in[3] * kLowFreq;
            // Channels 4 and 5 are the rear pair, 6 and 7 the sides; both pairs enter at half
            // weight.
            float r = (in[4] + in[5]) * kSurround * kHalfPower;
            left = in[0] + in[6] * kQuarter + m + f - r;
            right = in[1] + in[7] * kQuarter + m + f + r;
            break;
        }
        default: {
            float rest = 0.0f;
            for (uint32_t c = 2; c < channels; c++)
                rest += in[c];
            // Counts 0 to 2 have returned above, so the divisor is at least 1. Averaging keeps the
            // added level independent of the channel count: five extra channels at 0.2 add 0.141
            // to each side.
            rest = rest / static_cast<float>(channels - 2) * kHalfPower;
            left = in[0] + rest;
            right = in[1] + rest;
            break;
        }
        }
        out[2 * i] = left;
        out[2 * i + 1] = right;
    }
}
