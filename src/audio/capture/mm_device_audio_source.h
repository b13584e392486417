// The PulseAudio capture source behind AudioSource (see audio_capture.h).
//
// It asks the server for the device's own rate and channels as 32-bit float, with the
// channels in speaker-bit order, downmixes each packet to stereo (downmix.h), converts
// to 44 100 Hz with libsamplerate when the device runs at another rate and cuts the
// result into 10 ms blocks. Timestamps count the device's samples (so they do not jitter
// with the audio thread's wake-ups); after the server drops data (an overrun) or a
// pause between StopCapture and StartCapture they are moved on by the lost time.
// Used by one thread at a time; no locks.
#pragma once

#include <cstdint>
#include <memory>

#include <samplerate.h>

#include "audio/capture/audio_capture.h"
#include "audio/capture/pulse_connection.h"

struct SampleRateDeleter {
    void operator()(SRC_STATE* state) const { src_delete(state); }
};

class MMDeviceAudioSource : public AudioSource {
public:
    MMDeviceAudioSource() = default;
    ~MMDeviceAudioSource() override;

    // Opens the device; false after a warning "MMDeviceAudioSource::Initialize(%d): ...".
    bool Initialize(bool bMic, const String& deviceID, bool bHighQualityResampling);

    void StartCapture() override;
    void StopCapture() override;
    int32_t QueryAudio() override;
    bool GetBuffer(float*& buffer, uint32_t& numFrames, uint32_t& timestamp) override;
    uint64_t CaptureStartTime() const override { return firstTimestamp; }

    // What Initialize found (for logs and tests).
    const String& DeviceName() const { return deviceName; }
    uint32_t InputChannels() const { return inputChannels; }
    uint32_t InputSamplesPerSec() const { return inputSamplesPerSec; }
    uint32_t InputChannelMask() const { return inputChannelMask; }
    bool Resampling() const { return bResample; }
    // SRC_LINEAR or SRC_SINC_FASTEST while resampling, -1 otherwise.
    int ConverterType() const { return converterType; }

private:
    int32_t TakePacket();
    int32_t DeadStreamSilence();
    void ReplaceWithSilence();
    uint64_t PacketTimeMs(uint64_t framesBefore) const;
    static void OnOverflow(pa_stream* stream, void* userdata);

    bool bMic = false;
    String deviceName;

    bool bResample = false;
    std::unique_ptr<SRC_STATE, SampleRateDeleter> resampler;
    double resampleRatio = 1.0;
    int converterType = -1;
    List<float> outputBuffer;

    // Destroyed stream first, then the connection (members go in reverse order).
    std::unique_ptr<PulseConnection> connection;
    PulseStreamPtr stream;

    uint32_t inputChannels = 0;
    uint32_t inputSamplesPerSec = 0;
    uint32_t inputBitsPerSample = 32;
    uint32_t inputBlockSize = 0;
    uint32_t inputChannelMask = 0;

    List<float> convertBuffer;

    uint64_t firstTimestamp = 0; // ms; 0 = not yet known
    uint64_t lastTimestamp = 0;  // ms since firstTimestamp
    List<float> sampleBuffer;
    bool bBufferTaken = false;

    // Sample clock: device frames taken so far and the steady-clock time (us) of frame 0.
    uint64_t framesCaptured = 0;
    uint64_t anchorMicro = 0;
    bool bReanchor = false; // after an overrun or a pause

    // After the stream has died: silence at the real-time pace from this clock time.
    bool bDead = false;
    uint64_t deadStartMicro = 0;
    uint64_t deadBaseMs = 0;
    uint64_t deadBlocks = 0;
};
