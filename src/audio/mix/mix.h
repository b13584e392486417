// The sample arithmetic of the audio loop: volumes, microphone boost, mono, mixing with
// clamping, and the timestamps of encoded audio under the sync fix.
//
// Buffers are interleaved stereo 32-bit float (a buffer of n frames holds 2n floats),
// nominally in -1.0..1.0, as the audio sources hand them out. Every function works in
// place on the caller's buffers and keeps no state; any thread may call them.
//
// Each fast path gives bit-identical results to the plain one, also for values outside
// -1..1, infinities and NaN (a NaN sample mixes to 1.0, as the SSE2 min/max do).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

enum class MixPath {
    Plain,
    SSE2,
};

// SSE2 when the processor has it, else Plain.
MixPath BestMixPath();
bool MixPathSupported(MixPath path);
std::string_view MixPathName(MixPath path);

// Volumes this close to 1.0 leave a buffer untouched (|factor - 1| <= 0.01).
constexpr float kUnityVolumeTolerance = 0.01f;
// A desktop volume below this counts as muted.
constexpr float kSilentVolume = 0.0001f;

// Multiplies every sample by `factor`, unless the factor is within the unity tolerance.
void ScaleAudio(std::span<float> samples, float factor, MixPath path);

// Both channels of every stereo frame become (left + right) x 0.5. An odd trailing float
// (not a whole frame) is left alone.
void MakeMono(std::span<float> stereo);

// dest[i] = clamp(dest[i] + src[i], -1, 1) for i below the shorter length.
void MixAudio(std::span<float> dest, std::span<const float> src, MixPath path);

// One wake-up of the audio loop's mixing: scales `desktop` by desktopVolume and `mic` by
// micLevel (micVolume x micBoost), then
//   - desktop muted, with a microphone: the microphone replaces the desktop samples;
//   - desktop muted, no microphone: the desktop samples become zeros;
//   - otherwise, with a microphone: the microphone (made mono first when forceMicMono)
//     is mixed into the desktop samples with clamping.
// The result is always `desktop`, whose length stays what goes to the encoder. `mic` is
// empty when there is no microphone. A microphone buffer shorter than the desktop's
// counts as silence after its end (it is never read past its end); a longer one is used
// up to the desktop's length. Both buffers are changed in place.
struct MixLevels {
    float desktopVolume = 1.0f;
    float micLevel = 1.0f;
    bool forceMicMono = false;
};
void MixDesktopAndMic(std::span<float> desktop, std::span<float> mic, bool bHaveMic,
                      const MixLevels& levels, MixPath path);

// The timestamp (ms at 44 100 Hz) of the encoded audio packet number `encodedCount`
// (0-based) when the sync fix is on: encodedCount x frameSize x 10 / 441, computed in 64
// bits and truncated to the 32-bit timestamp. 1024-sample frames: packet 2 gets 46 ms.
uint32_t SyncFixAudioTimestamp(uint64_t encodedCount, uint32_t frameSize);
