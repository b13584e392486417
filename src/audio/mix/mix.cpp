/*
 * Scales, folds to mono and mixes sample buffers, and turns packet counts into times.
 * MixDesktopAndMic drives the other sample functions: volumes first, then either replacement of a
 * muted desktop or a clamped mix. Where a vector path exists, it handles groups of four floats and
 * leaves its index for the plain loop to finish.
 */
#include "audio/mix/mix.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#define TIDRA_MIX_SSE2 1
#endif

namespace {

// Written as the SSE2 min/max compute, so both paths agree on NaN as well.
inline float ClampSample(float v) {
    // A NaN fails this comparison and becomes 1.0; writing the test the other way round would let
    // it through.
    v = v < 1.0f ? v : 1.0f;
    return v > -1.0f ? v : -1.0f;
}

} // namespace

bool MixPathSupported(MixPath path) {
#ifdef TIDRA_MIX_SSE2
    return path == MixPath::Plain || __builtin_cpu_supports("sse2");
#else
    return path == MixPath::Plain;
#endif
}

MixPath BestMixPath() {
    return MixPathSupported(MixPath::SSE2) ? MixPath::SSE2 : MixPath::Plain;
}

std::string_view MixPathName(MixPath path) {
    return path == MixPath::SSE2 ? "SSE2" : "plain";
}

void ScaleAudio(std::span<float> samples, float factor, MixPath path) {
    if (std::fabs(factor - 1.0f) <= kUnityVolumeTolerance)
        return;
    size_t i = 0;
#ifdef TIDRA_MIX_SSE2
    // An SSE2 request on a processor without it falls through to the plain loop, which then starts
    // at 0.
    if (path == MixPath::SSE2 && MixPathSupported(path)) {
        const __m128 f = _mm_set1_ps(factor);
        // With 10 floats this handles 8 and leaves 2 for the loop below.
        for (; i + 4 <= samples.size(); i += 4)
            _mm_storeu_ps(&samples[i], _mm_mul_ps(_mm_loadu_ps(&samples[i]), f));
    }
#else
    (void)path;
#endif
    for (; i < samples.size(); i++)
        samples[i] *= factor;
}

void MakeMono(std::span<float> stereo) {
    for (size_t i = 0; i + 2 <= stereo.size(); i += 2) {
        float mono = (stereo[i] + stereo[i + 1]) * 0.5f;
        stereo[i] = stereo[i + 1] = mono;
    }
}

void MixAudio(std::span<float> dest, std::span<const float> src, MixPath path) {
    const size_t count = std::min(dest.size(), src.size());
    size_t i = 0;
#ifdef TIDRA_MIX_SSE2
    if (path == MixPath::SSE2 && MixPathSupported(path)) {
        const __m128 hi = _mm_set1_ps(1.0f), lo = _mm_set1_ps(-1.0f);
        for (; i + 4 <= count; i += 4) {
            __m128 sum = _mm_add_ps(_mm_loadu_ps(&dest[i]), _mm_loadu_ps(&src[i]));
            // _mm_min_ps returns its second operand when either is NaN, so the sum has to come
            // first.
            _mm_storeu_ps(&dest[i], _mm_max_ps(_mm_min_ps(sum, hi), lo));
        }
    }
#else
    (void)path;
#endif
    for (; i < count; i++)
        dest[i] = ClampSample(dest[i] + src[i]);
}

void MixDesktopAndMic(std::span<float> desktop, std::span<float> mic, bool bHaveMic,
                      const MixLevels& levels, MixPath path) {
    ScaleAudio(desktop, levels.desktopVolume, path);
    if (bHaveMic)
        ScaleAudio(mic, levels.micLevel, path);

    const size_t shared = bHaveMic ? std::min(desktop.size(), mic.size()) : 0;
    if (levels.desktopVolume < kSilentVolume) {
        // Without a microphone `shared` is 0, so nothing is copied and the fill clears the whole
        // buffer.
        std::copy_n(mic.begin(), shared, desktop.begin());
        std::fill(desktop.begin() + static_cast<ptrdiff_t>(shared), desktop.end(), 0.0f);
        return;
    }
    if (!bHaveMic)
        return;
    if (levels.forceMicMono)
        MakeMono(mic);
    MixAudio(desktop.first(shared), mic.first(shared), path);
}

uint32_t SyncFixAudioTimestamp(uint64_t encodedCount, uint32_t frameSize) {
    // The 64-bit count widens the whole product; with 1024-sample frames, 32 bits would wrap at
    // packet 419431. Working from the count keeps rounding from adding up.
    return static_cast<uint32_t>(encodedCount * frameSize * 10 / 441);
}
