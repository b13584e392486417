// The audio thread: woken once per video frame, it drains what the sources have, mixes the
// microphone into the desktop sound, encodes, and queues the packets for the video thread.
#include "core/zundra.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <span>
#include <thread>

#include "audio/capture/audio_capture.h"
#include "audio/mix/mix.h"
#include "base/log.h"
#include "base/os.h"
#include "base/profiler.h"

namespace {

// How long the stop waits for the capture to hand over the sound of the last picture.
constexpr std::chrono::milliseconds kStopSoundWait{300};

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

    // When the pictures started without sound, silence stands in for it from stream time 0
    // (the video thread's silentStartTime) until the sound arrives; the sound is then placed
    // at the time it was captured, so sound and pictures stay in sync: captured before the
    // silence ended, its head is left out, captured later, silence fills up to it.
    uint64_t silenceMs = 0;    // stream time the silence covers so far
    bool bSoundPlaced = false; // the sound's place on the stream time is known
    int64_t soundOffset = 0;   // stream time of the sound's timestamp 0
    uint64_t soundBlocksToSkip = 0;
    int64_t capturedUntil = -1; // stream time the sound taken so far reaches
    List<float> silence(size_t(kAudioBlockFrames) * 2, 0.0f);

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
    auto encodeSilenceUpTo = [&](uint64_t until) {
        while (silenceMs + 10 <= until) {
            std::fill(silence.begin(), silence.end(), 0.0f);
            DataPacket packet;
            uint32_t packetTime = uint32_t(silenceMs);
            silenceMs += 10;
            if (audioEncoder->Encode(silence.data(), kAudioBlockFrames, packet, packetTime))
                queue(packet, packetTime);
        }
    };

    for (;;) {
        hRequestAudioEvent->acquire();
        // At the stop the sound captured since the last picture is still taken and the
        // encoder emptied, so that a recording's sound lasts as long as its pictures.
        // The stop is the video thread's request, not bRunning: a wake a frame released
        // may be taken only after bRunning fell, while the video thread is still draining
        // and has not said how far the sound must reach.
        const bool bStopping = bAudioStopWanted;

        bMicMixed.store(micAudio != nullptr, std::memory_order_relaxed);
        MixLevels levels;
        levels.desktopVolume = curDesktopVolume;
        levels.micLevel = curMicVolume * GetMicBoost();
        levels.forceMicMono = bForceMicMono;

        auto takeCaptured = [&] {
            for (;;) {
                if (!NextBlock(*desktopAudio))
                    break;
                if (micAudio && !NextBlock(*micAudio))
                    break;

                float* desktopBuffer = nullptr;
                uint32_t desktopAudioFrames = 0, timestamp = 0;
                if (!desktopAudio->GetBuffer(desktopBuffer, desktopAudioFrames, timestamp))
                    break;
                if (const uint64_t silentStart = silentStartTime; silentStart != 0) {
                    if (!bSoundPlaced) {
                        bSoundPlaced = true;
                        soundOffset =
                            int64_t(desktopAudio->CaptureStartTime()) - int64_t(silentStart);
                        if (soundOffset > int64_t(silenceMs))
                            encodeSilenceUpTo(uint64_t(soundOffset));
                        else
                            soundBlocksToSkip = (silenceMs - uint64_t(soundOffset)) / 10;
                        Log("Zundra::MainAudioLoop: sound arrived %llu ms into the stream, "
                            "captured from %lld ms",
                            (unsigned long long)silenceMs, (long long)soundOffset);
                    }
                    if (soundBlocksToSkip > 0) {
                        --soundBlocksToSkip;
                        continue;
                    }
                    timestamp = uint32_t(std::max<int64_t>(int64_t(timestamp) + soundOffset, 0));
                }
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
                capturedUntil = int64_t(timestamp) + int64_t(desktopAudioFrames) * 1000 / 44100;

                DataPacket packet;
                uint32_t packetTime = timestamp;
                {
                    ProfilerNode node("encode audio");
                    if (!audioEncoder->Encode(desktopBuffer, desktopAudioFrames, packet,
                                              packetTime))
                        continue;
                }
                queue(packet, packetTime);
            }
        };
        takeCaptured();
        // At the stop the capture may not have handed over the last few blocks yet: they are
        // waited for (a bounded time) up to the end of the last picture.
        if (bStopping && (silentStartTime == 0 || bSoundPlaced)) {
            const auto waitEnd = std::chrono::steady_clock::now() + kStopSoundWait;
            while (soundWantedUntil >= 0 && capturedUntil < soundWantedUntil &&
                   std::chrono::steady_clock::now() < waitEnd) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                takeCaptured();
            }
        }

        if (const uint64_t silentStart = silentStartTime; silentStart != 0 && !bSoundPlaced) {
            const uint64_t now = OSGetTime();
            encodeSilenceUpTo(now > silentStart ? now - silentStart : 0);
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
