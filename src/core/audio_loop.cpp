// The audio thread: woken once per video frame, it drains what the sources have, mixes the
// microphone into the desktop sound, encodes, and queues the packets for the video thread.
#include "core/zundra.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "audio/capture/audio_capture.h"
#include "audio/mix/mix.h"
#include "base/log.h"
#include "base/profiler.h"

namespace {

// Asks a source until it answers with a block or with nothing; 2 means "ask again".
bool NextBlock(AudioSource& source) {
    for (;;) {
        int32_t r = source.QueryAudio();
        if (r == AudioAvailable)
            return true;
        if (r == NoAudioAvailable)
            return false;
    }
}

// Raises a published peak to the block's loudest sample x gain; lock-free, as the audio
// thread must not wait for the reader.
void RaisePeak(std::atomic<float>& peak, std::span<const float> samples, float gain) {
    float loudest = 0.0f;
    for (float v : samples)
        loudest = std::max(loudest, std::fabs(v));
    loudest *= gain;
    float seen = peak.load(std::memory_order_relaxed);
    while (loudest > seen && !peak.compare_exchange_weak(seen, loudest, std::memory_order_relaxed))
        ;
}

} // namespace

Zundra::AudioPeaks Zundra::TakeAudioPeaks() {
    AudioPeaks peaks;
    peaks.desktop = desktopPeak.exchange(0.0f, std::memory_order_relaxed);
    peaks.mic = micPeak.exchange(0.0f, std::memory_order_relaxed);
    peaks.bHaveMic = bMicMixed.load(std::memory_order_relaxed);
    peaks.bHaveDesktop = bRunning && !bDesktopSoundMissing;
    return peaks;
}

void Zundra::MainAudioLoop() {
    const MixPath path = BestMixPath();
    uint64_t encodedCount = 0;
    List<float> micCopy;

    auto queue = [&](const DataPacket& packet, uint32_t packetTime) {
        PendingAudio segment;
        segment.data.assign(packet.data, packet.data + packet.size);
        segment.timestamp = bUseSyncFix
                                ? SyncFixAudioTimestamp(encodedCount, audioEncoder->GetFrameSize())
                                : packetTime;
        {
            std::lock_guard lock(soundDataMutex);
            pendingAudioFrames.push_back(std::move(segment));
        }
        ++encodedCount;
    };

    for (;;) {
        hRequestAudioEvent->acquire();
        // At the stop the sound captured since the last picture is still taken and the
        // encoder emptied, so that a recording's sound lasts as long as its pictures.
        const bool bStopping = !bRunning;

        bMicMixed.store(micAudio != nullptr, std::memory_order_relaxed);
        MixLevels levels;
        levels.desktopVolume = curDesktopVolume;
        levels.micLevel = curMicVolume * GetMicBoost();
        levels.forceMicMono = bForceMicMono;

        for (;;) {
            if (!NextBlock(*desktopAudio))
                break;
            if (micAudio && !NextBlock(*micAudio))
                break;

            float* desktopBuffer = nullptr;
            uint32_t desktopAudioFrames = 0, timestamp = 0;
            if (!desktopAudio->GetBuffer(desktopBuffer, desktopAudioFrames, timestamp))
                break;
            std::span<float> desktop(desktopBuffer, size_t(desktopAudioFrames) * 2);
            std::span<float> mic;
            if (micAudio) {
                float* micBuffer = nullptr;
                uint32_t micAudioFrames = 0, micTimestamp = 0;
                if (micAudio->GetBuffer(micBuffer, micAudioFrames, micTimestamp))
                    mic = std::span<float>(micBuffer, size_t(micAudioFrames) * 2);
            }
            RaisePeak(desktopPeak, desktop, levels.desktopVolume);
            if (!mic.empty())
                RaisePeak(micPeak, mic, levels.micLevel);
            MixDesktopAndMic(desktop, mic, micAudio != nullptr, levels, path);

            DataPacket packet;
            uint32_t packetTime = timestamp;
            {
                ProfilerNode node("encode audio");
                if (!audioEncoder->Encode(desktopBuffer, desktopAudioFrames, packet, packetTime))
                    continue;
            }
            queue(packet, packetTime);
        }

        if (bStopping) {
            DataPacket packet;
            uint32_t packetTime = 0;
            while (audioEncoder->Flush(packet, packetTime))
                queue(packet, packetTime);
            hAudioDrainedEvent->release();
            break;
        }

        if (!bFirstAudioReceived) {
            std::lock_guard lock(soundDataMutex);
            if (!pendingAudioFrames.empty())
                bFirstAudioReceived = true;
        }
    }
}
