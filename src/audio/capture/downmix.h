// Speaker layouts and their downmix to stereo.
//
// A layout is a speaker mask with the bits of the common wave-format convention
// (front left 0x1, front right 0x2, front centre 0x4, LFE 0x8, back left 0x10, back right
// 0x20, front left/right of centre 0x40/0x80, back centre 0x100, side left/right
// 0x200/0x400, then the top speakers). Channels of a masked layout come in the order of
// their bits. The capture asks the sound server for the device's channels in that order,
// so the tables here apply to whatever order the device itself uses.
#pragma once

#include <cstdint>
#include <pulse/channelmap.h>

// The mask of a PulseAudio channel map, or 0 when a position has no speaker bit (aux,
// mono among others) or appears twice. `ordered`, when given, receives the same positions
// sorted into bit order (the map to ask the server for); for mask 0 it is the map itself.
uint32_t ChannelMaskFromMap(const pa_channel_map& map, pa_channel_map* ordered = nullptr);

// The mask assumed for `channels` channels that come without one: 3: 0x0B, 4: 0x33,
// 5: 0x3B, 6: 0x3F, 8: 0xFF; other counts keep 0.
uint32_t DefaultChannelMask(uint32_t channels, uint32_t mask);

// True when the mask is one of the mixed layouts below and has `channels` bits.
bool KnownSpeakerSetup(uint32_t channels, uint32_t mask);
// The log line naming a known layout ("Using 5.1 speaker setup"), null for others.
const char* SpeakerSetupName(uint32_t mask);

// Downmixes `frames` interleaved frames of `channels` channels into interleaved stereo
// (2 x frames floats at `out`). 1 channel goes to both sides; 2 are copied; the known
// layouts are mixed by their table (no clipping or scaling follows). Any other layout
// takes the first two channels as the front pair and adds the average of the others,
// at -3 dB (x 0.70710677), to both sides. `in` and `out` must not overlap.
void DownmixToStereo(const float* in, uint32_t frames, uint32_t channels, uint32_t mask,
                     float* out);
