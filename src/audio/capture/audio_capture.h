// Audio capture: desktop sound and one microphone (or any other capture source), each
// turned into 44 100 Hz interleaved stereo float blocks of 10 ms (441 frames) with
// millisecond timestamps, for the audio loop to mix and encode. On PulseAudio (or
// PipeWire's pulse server): desktop sound is the monitor of the default sink, a
// microphone is any other source, by its source name.
//
// Threads: a source takes no locks; one thread at a time may use it. The session creates
// it, the video thread starts capture before it first wakes the audio thread, and from
// then on only the audio thread polls it (QueryAudio/GetBuffer); the hand-over through
// the audio semaphore orders the two. The device-list functions may run on any thread;
// each makes a short connection of its own.
//
// Under ThreadSanitizer, libpulse's process-wide free lists show up as races when two
// connections run on two threads (a source and the keep-alive stream): suppress reports
// through libpulsecommon (see tests/audio_capture/tsan_pulse_suppressions.cpp).
//
// Audio loop use:
//
//   std::unique_ptr<AudioSource> desktop = CreateAudioSource(false, "");
//   desktop->StartCapture();
//   while (running) {                     // once per video frame
//       int r;
//       while ((r = desktop->QueryAudio()) != 0) {
//           if (r == 2) continue;         // less than 10 ms so far: ask again
//           float* block; uint32_t frames, ts;
//           desktop->GetBuffer(block, frames, ts);  // 441 frames, 882 floats
//           ...mix, encode...
//       }
//   }
//   desktop->StopCapture();
#pragma once

#include <cstdint>
#include <memory>

#include "base/list.h"
#include "base/strings.h"

// Frames and floats of one block handed out by GetBuffer.
constexpr uint32_t kAudioBlockFrames = 441;
constexpr uint32_t kAudioBlockFloats = 2 * kAudioBlockFrames;
constexpr uint32_t kAudioOutputRate = 44100;

// What QueryAudio reports.
enum AudioQueryResult : int32_t {
    NoAudioAvailable = 0,  // nothing new (or the device could not be asked)
    AudioAvailable = 1,    // a full 10 ms block is ready for GetBuffer
    ContinueAudioQuery = 2 // samples were added but less than 10 ms is buffered
};

class AudioSource {
public:
    virtual ~AudioSource() = default;

    // Starts and stops the device stream. Samples are only captured in between.
    virtual void StartCapture() = 0;
    virtual void StopCapture() = 0;

    // Takes in what the device has delivered since the last call, one device packet per
    // call. Drops the block the previous GetBuffer handed out first. See AudioQueryResult.
    virtual int32_t QueryAudio() = 0;

    // When a block is buffered: `buffer` = its 882 floats (441 stereo frames at 44.1 kHz),
    // numFrames = 441, timestamp = ms since the first packet of the capture (the time of
    // the most recent device packet, not of the block's first sample); true. False while
    // less than a block is buffered. The block stays valid, and may be changed in place
    // (volumes, mixing), until the next QueryAudio; calling GetBuffer twice without a
    // QueryAudio between gives the same block.
    virtual bool GetBuffer(float*& buffer, uint32_t& numFrames, uint32_t& timestamp) = 0;

    // The clock time (OSGetTime, ms) of the first captured sample, which timestamp 0 stands
    // for; 0 until the first packet arrived.
    virtual uint64_t CaptureStartTime() const { return 0; }
};

// bMic false: desktop sound (the default sink's monitor; deviceID ignored). bMic true:
// the capture source named deviceID ("Default" or empty: the default source). Resampling
// uses the profile's [Audio] "UseHighQualityResampling" (sinc) or linear. Null, after a
// warning, when the device cannot be opened.
std::unique_ptr<AudioSource> CreateAudioSource(bool bMic, const String& deviceID);
// The same with the converter quality given instead of read from the profile.
std::unique_ptr<AudioSource> CreateAudioSource(bool bMic, const String& deviceID,
                                               bool bHighQualityResampling);
// Silence at the pace of a device (a block every 10 ms of the clock from StartCapture), for
// a session that goes on without a sound server.
std::unique_ptr<AudioSource> CreateSilentAudioSource();

struct AudioDeviceInfo {
    String strID;
    String strName;
};

// Appends {"Disable", localised "Disable"} and {"Default", localised "Default"}, then
// every capture source in the server's order except the desktop-sound monitor (names in
// the 8-bit charset). Without a sound server the list stays untouched (with a warning).
void GetAudioDevices(List<AudioDeviceInfo>& devices);

// The default capture source's name; false when it cannot be found.
bool GetDefaultMicID(String& strVal);

// The keep-alive stream: zeros played into the default sink while a session runs, so the
// sink (and so its monitor, the desktop sound) keeps running while nothing else plays.
// Starting twice keeps one stream. Every failure is fatal (CrashError), with its step.
// Safe to call from any thread.
void StartSilentRenderStream();
void StopSilentRenderStream();
bool SilentRenderStreamRunning();

#include "audio/capture/mm_device_audio_source.h"
