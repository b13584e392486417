#include <algorithm>
#include <vector>

#include "audio/capture/audio_capture.h"
#include "base/os.h"

namespace {

// Silence on the system clock: one 10 ms block each time 10 ms have passed since the
// capture started, stamped like a device's (ms since the first block).
class SilentAudioSource final : public AudioSource {
public:
    SilentAudioSource() : block(size_t(kAudioBlockFrames) * 2, 0.0f) {}

    void StartCapture() override {
        if (!bCapturing) {
            startMicro = OSGetTimeMicro();
            given = 0;
            bCapturing = true;
        }
    }
    void StopCapture() override { bCapturing = false; }

    int32_t QueryAudio() override {
        bReady = false;
        if (!bCapturing)
            return NoAudioAvailable;
        // The first block is due at once, the next after 10 ms, and so on.
        const uint64_t due = (OSGetTimeMicro() - startMicro) / 10000 + 1;
        if (given >= due)
            return NoAudioAvailable;
        timestamp = uint32_t(given * 10);
        ++given;
        // The caller may have scaled or mixed into the last block in place.
        std::fill(block.begin(), block.end(), 0.0f);
        bReady = true;
        return AudioAvailable;
    }

    bool GetBuffer(float*& buffer, uint32_t& numFrames, uint32_t& ts) override {
        if (!bReady)
            return false;
        buffer = block.data();
        numFrames = kAudioBlockFrames;
        ts = timestamp;
        return true;
    }

private:
    std::vector<float> block;
    uint64_t startMicro = 0;
    uint64_t given = 0;
    uint32_t timestamp = 0;
    bool bCapturing = false;
    bool bReady = false;
};

} // namespace

std::unique_ptr<AudioSource> CreateSilentAudioSource() {
    return std::make_unique<SilentAudioSource>();
}
