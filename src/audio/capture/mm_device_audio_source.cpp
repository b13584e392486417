/*
 * Turns a PulseAudio record stream into stereo blocks of kAudioBlockFloats floats. Initialize
 * picks the source and connects its stream paused, so no sound arrives before StartCapture.
 * QueryAudio then runs the main loop and takes at most one packet per call, which is timestamped,
 * downmixed, resampled if needed and appended to sampleBuffer. GetBuffer lends out the front block
 * of that buffer, and the next QueryAudio removes it. Once the stream is lost, the same two calls
 * go on with silence paced by the clock.
 */
#include "audio/capture/mm_device_audio_source.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include <pulse/error.h>

#include "app/settings.h"
#include "audio/capture/downmix.h"
#include "base/log.h"
#include "base/os.h"
#include "base/text_convert.h"

namespace {

// Run-time problems are reported once per process, whichever source meets them.
std::atomic<bool> gWarnedPacketSize{false};
std::atomic<bool> gWarnedGetBuffer{false};
std::atomic<bool> gWarnedResample{false};
std::atomic<bool> gWarnedIncomplete{false};
std::atomic<bool> gWarnedUnknownLayout{false};

// The exchange reads and sets the flag in one atomic step, so exactly one caller gets true even
// when sources on different threads hit the problem together.
bool FirstTime(std::atomic<bool>& flag) {
    return !flag.exchange(true);
}

// The server keeps at most this much for a stream that is not read (as a 5 s device
// buffer would), and hands it over in pieces of about 10 ms.
constexpr uint32_t kBufferMs = 5000;
constexpr uint32_t kFragmentMs = 10;

} // namespace

MMDeviceAudioSource::~MMDeviceAudioSource() {
    // Stopping waits for a reply from the server, so it is tried only while the connection can
    // still deliver one.
    if (stream && connection && connection->Connected())
        StopCapture();
    stream.reset();
    connection.reset();
}

bool MMDeviceAudioSource::Initialize(bool bMicIn, const String& deviceID,
                                     bool bHighQualityResampling) {
    bMic = bMicIn;
    const int micFlag = bMic ? 1 : 0;
    connection = std::make_unique<PulseConnection>();

    // The device: for the desktop the default sink's monitor, else the named source.
    std::optional<PulseSourceInfo> info;
    if (connection->Connect("Tidra capture")) {
        String sourceName;
        // A monitor source carries what the sink is playing. SinkMonitor gives an empty name when
        // the sink can't be looked up.
        if (!bMic) {
            if (auto server = connection->ServerInfo())
                sourceName = connection->SinkMonitor(server->defaultSink);
        } else if (deviceID.empty() || deviceID == "Default") {
            if (auto server = connection->ServerInfo())
                sourceName = server->defaultSource;
        } else {
            sourceName = deviceID;
        }
        // The name stays empty when the server did not answer or has no default. No lookup is made
        // then, and info stays unset just as after a failed connection, so one check below covers
        // both.
        if (!sourceName.empty())
            info = connection->SourceInfo(sourceName);
        if (!info)
            Log("MMDeviceAudioSource::Initialize(%d): no capture source named '%s'", micFlag,
                sourceName.c_str());
    } else {
        Log("MMDeviceAudioSource::Initialize(%d): sound server: %s", micFlag,
            connection->Error().c_str());
    }
    if (!info) {
        AppWarning("MMDeviceAudioSource::Initialize(%d): Could not create IMMDevice = %08lX",
                   micFlag, static_cast<unsigned long>(connection->ErrorCode()));
        return false;
    }
    deviceName = info->description.empty() ? info->name : info->description;

    if (bMic) {
        Log("------------------------------------------");
        Log("Using auxilary audio input: %s", info->description.empty()
                                                  ? "(could not query name of device)"
                                                  : Utf8ToAnsi(info->description).c_str());
    }

    // The device's own rate and channels, as 32-bit float, channels in speaker-bit order.
    pa_channel_map ordered;
    inputChannelMask = ChannelMaskFromMap(info->channelMap, &ordered);
    inputChannels = info->sampleFormat.channels;
    inputSamplesPerSec = info->sampleFormat.rate;
    inputBitsPerSample = 32;
    // Bytes in one frame across all channels: 2 channels make 8, 6 channels make 24. TakePacket
    // divides by this to turn packet bytes into frames.
    inputBlockSize = inputChannels * sizeof(float);
    // The rate and the frame size are divisors in the timestamp arithmetic, so zeros must be
    // refused here. The map and the sample format describe the same stream and have to agree on
    // the channel count.
    if (inputChannels == 0 || inputSamplesPerSec == 0 || !pa_channel_map_valid(&ordered) ||
        ordered.channels != inputChannels) {
        AppWarning("MMDeviceAudioSource::Initialize(%d): Unsupported wave format", micFlag);
        return false;
    }
    const pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32NE, inputSamplesPerSec,
                                      static_cast<uint8_t>(inputChannels)};

    // The stream gets the sorted map, not the device's own, so the server reorders the channels
    // and the downmix can rely on bit order.
    stream.reset(pa_stream_new(connection->Context(), bMic ? "Microphone" : "Desktop sound",
                               &sampleFormat, &ordered));
    if (!stream) {
        AppWarning("MMDeviceAudioSource::Initialize(%d): Could not create IAudioClient = %08lX",
                   micFlag, static_cast<unsigned long>(connection->ErrorCode()));
        return false;
    }
    // The callback keeps a raw pointer to this object, so the object must stay at its address for
    // as long as the stream lives.
    pa_stream_set_overflow_callback(stream.get(), &MMDeviceAudioSource::OnOverflow, this);
    pa_buffer_attr attr;
    // For 48000 Hz stereo float, at 384,000 bytes a second, maxlength becomes 1,920,000 bytes and
    // fragsize 3,840.
    attr.maxlength = static_cast<uint32_t>(pa_usec_to_bytes(kBufferMs * 1000ULL, &sampleFormat));
    attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(kFragmentMs * 1000ULL, &sampleFormat));
    // These three fields matter only for playback; -1 leaves them to the server.
    attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
    // Kept on this device: if it goes away the stream ends (and yields silence) rather
    // than moving to some other source, which for the desktop could be a microphone.
    const auto flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    // The connect call only sends the request, so the wait is what shows whether the server
    // accepted it. Starting corked keeps packets from piling up before StartCapture, and adjusting
    // latency lets the server tune the device to the fragment size.
    if (pa_stream_connect_record(stream.get(), info->name.c_str(), &attr, flags) < 0 ||
        !connection->WaitStreamReady(stream.get())) {
        Log("MMDeviceAudioSource::Initialize(%d): %s", micFlag, connection->Error().c_str());
        AppWarning(
            "MMDeviceAudioSource::Initialize(%d): Could not initialize audio client, result = "
            "%08lX",
            micFlag, static_cast<unsigned long>(connection->ErrorCode()));
        return false;
    }

    if (inputSamplesPerSec != kAudioOutputRate) {
        int error = 0;
        converterType = bHighQualityResampling ? SRC_SINC_FASTEST : SRC_LINEAR;
        // Two channels whatever the device has, because packets are downmixed before they are
        // resampled.
        resampler.reset(src_new(converterType, 2, &error));
        if (!resampler)
            CrashError("MMDeviceAudioSource::Initialize(%d): Could not initiate resampler",
                       micFlag);
        // Output frames per input frame: a 48000 Hz device gives 44100 / 48000 = 0.91875.
        resampleRatio = static_cast<double>(kAudioOutputRate) / inputSamplesPerSec;
        bResample = true;

        // Prime the converter with 10 ms of silence so the first real samples come out
        // without the converter's start-up gap; the output is thrown away.
        const long frames = inputSamplesPerSec / 100;
        std::vector<float> silence(static_cast<size_t>(frames) * 2, 0.0f);
        // Truncating after adding 1.0 leaves room for a fractional frame: 480 frames at 0.91875
        // give 441, so there is space for 442 frames, or 884 floats.
        outputBuffer.resize(static_cast<size_t>(frames * resampleRatio + 1.0) * 2);
        SRC_DATA data{};
        data.data_in = silence.data();
        data.input_frames = frames;
        data.data_out = outputBuffer.data();
        data.output_frames = static_cast<long>(frames * resampleRatio + 1.0);
        data.src_ratio = resampleRatio;
        // Zero tells the converter that more input follows, so it keeps its history for the first
        // real packet.
        data.end_of_input = 0;
        src_process(resampler.get(), &data);
    }

    // One or two channels need no mixing table, so their mask stays as the map gave it.
    if (inputChannels >= 3) {
        inputChannelMask = DefaultChannelMask(inputChannels, inputChannelMask);
        // The name depends on the mask alone, so the channel count is checked too: a mask with six
        // bits does not describe an eight-channel stream.
        if (const char* name = SpeakerSetupName(inputChannelMask);
            name && KnownSpeakerSetup(inputChannels, inputChannelMask)) {
            Log("%s", name);
        } else {
            Log("Using unknown speaker setup: 0x%lX", static_cast<unsigned long>(inputChannelMask));
            // Mixed down all the same (front pair plus the rest averaged in) instead of
            // ending the program over a device it does not know.
            if (FirstTime(gWarnedUnknownLayout))
                AppWarning("MMDeviceAudioSource::Initialize(%d): %u channels with speaker mask "
                           "0x%lX: mixing the first two as front left/right with the others "
                           "averaged in",
                           micFlag, inputChannels, static_cast<unsigned long>(inputChannelMask));
        }
    }
    return true;
}

// Runs inside the connection's main loop, on the thread that is polling or waiting. It only raises
// the flag; TakePacket works out the new anchor when it has a packet to measure from.
void MMDeviceAudioSource::OnOverflow(pa_stream*, void* userdata) {
    static_cast<MMDeviceAudioSource*>(userdata)->bReanchor = true;
}

void MMDeviceAudioSource::StartCapture() {
    if (!stream)
        return;
    // After a pause the sample clock lost the paused time: re-anchor at the next packet.
    if (firstTimestamp != 0)
        bReanchor = true;
    // The 0 uncorks the stream. Waiting runs the main loop until the server confirms, so packets
    // may already be queued on return.
    connection->Wait(pa_stream_cork(stream.get(), 0, nullptr, nullptr));
}

// Pauses without discarding anything: samples already in sampleBuffer can still be fetched. A
// failed or closed stream is left alone, since it can't be corked.
void MMDeviceAudioSource::StopCapture() {
    if (!stream || !PA_STREAM_IS_GOOD(pa_stream_get_state(stream.get())))
        return;
    connection->Wait(pa_stream_cork(stream.get(), 1, nullptr, nullptr));
}

// Replaces the whole buffer, including any partial block left from earlier packets, so exactly one
// block remains and the caller can report AudioAvailable.
void MMDeviceAudioSource::ReplaceWithSilence() {
    sampleBuffer.assign(kAudioBlockFloats, 0.0f);
}

// Adds in microseconds and rounds down to milliseconds last, so rounding errors don't build up
// from packet to packet. With an anchor of 1,000,500 us at 48000 Hz, 480 frames give 1,010,500 us,
// hence 1010. The 64-bit product lasts about twelve years at that rate.
uint64_t MMDeviceAudioSource::PacketTimeMs(uint64_t framesBefore) const {
    return (anchorMicro + framesBefore * 1000000 / inputSamplesPerSec) / 1000;
}

int32_t MMDeviceAudioSource::QueryAudio() {
    // The block lent out by GetBuffer is removed only now, because the caller's pointer leads into
    // this buffer. That pointer is therefore valid until the next QueryAudio.
    if (bBufferTaken) {
        sampleBuffer.erase(sampleBuffer.begin(), sampleBuffer.begin() + kAudioBlockFloats);
        bBufferTaken = false;
    }
    // One packet can hold more than one block, so stored blocks go out before the server is asked
    // for more.
    if (sampleBuffer.size() >= kAudioBlockFloats)
        return AudioAvailable;
    if (!stream)
        return NoAudioAvailable;
    if (bDead)
        return DeadStreamSilence();

    // Packets and state changes reach the client only while the loop runs, so this must come
    // before the state and the readable size are looked at.
    connection->Poll();
    // This is also the error value of pa_stream_readable_size, so a lost connection, a failed
    // stream and a failed size query all end in the same branch.
    size_t readable = static_cast<size_t>(-1);
    if (connection->Connected() && pa_stream_get_state(stream.get()) == PA_STREAM_READY)
        readable = pa_stream_readable_size(stream.get());
    if (readable == static_cast<size_t>(-1)) {
        if (FirstTime(gWarnedPacketSize))
            AppWarning("MMDeviceAudioSource::GetBuffer: GetNextPacketSize failed");
        // The stream is gone (device removed, server ended). Going silent instead of
        // quiet keeps the audio track, and the video timed by it, running to the end.
        Log("MMDeviceAudioSource: capture from '%s' ended (%s); continuing with silence",
            deviceName.c_str(), pa_strerror(connection->ErrorCode()));
        // Nothing resets this flag, so the source stays silent from here on. The current timestamp
        // becomes the base, which lets the silent blocks continue the timeline.
        bDead = true;
        deadStartMicro = OSGetTimeMicro();
        deadBaseMs = lastTimestamp;
        deadBlocks = 0;
        return DeadStreamSilence();
    }
    if (readable == 0)
        return NoAudioAvailable;
    return TakePacket();
}

int32_t MMDeviceAudioSource::DeadStreamSilence() {
    // Whole 10 ms steps since the stream was lost. After 35 ms three blocks are due: three calls
    // return one each, stamped 10, 20 and 30 ms past the base, and a fourth finds nothing due.
    const uint64_t due = (OSGetTimeMicro() - deadStartMicro) / (kFragmentMs * 1000);
    if (deadBlocks >= due)
        return NoAudioAvailable;
    deadBlocks++;
    // Appended rather than assigned, so a partial block of real sound still plays before the
    // silence.
    sampleBuffer.insert(sampleBuffer.end(), kAudioBlockFloats, 0.0f);
    lastTimestamp = deadBaseMs + deadBlocks * 10;
    return AudioAvailable;
}

int32_t MMDeviceAudioSource::TakePacket() {
    const void* data = nullptr;
    size_t bytes = 0;
    // Peeking leaves the packet in the queue, and the data pointer is good only until
    // pa_stream_drop below.
    if (pa_stream_peek(stream.get(), &data, &bytes) < 0) {
        if (FirstTime(gWarnedGetBuffer))
            AppWarning("MMDeviceAudioSource::GetBuffer: GetBuffer failed");
        ReplaceWithSilence();
        return AudioAvailable;
    }
    // An empty queue has nothing to drop, so this returns before the drop.
    if (bytes == 0)
        return NoAudioAvailable;
    // Record fragments hold whole frames; a stray tail would not be a sample.
    const uint32_t frames = static_cast<uint32_t>(bytes / inputBlockSize);

    // Timestamp from the sample clock, anchored when the first packet arrives (less what
    // is already waiting behind it) and moved on after the server dropped data.
    const uint64_t nowMicro = OSGetTimeMicro();
    // The peeked packet still counts as readable, so this spans from its first sample to the
    // newest one. With 7,680 bytes of 48000 Hz stereo that is 20 ms.
    const uint64_t queuedMicro = static_cast<uint64_t>(pa_stream_readable_size(stream.get())) *
                                 1000000 /
                                 (static_cast<uint64_t>(inputBlockSize) * inputSamplesPerSec);
    if (firstTimestamp == 0 || bReanchor) {
        // Steps back from now to the packet's start, then by the frames already counted, to reach
        // the time of frame 0. With now at 5,000,000 us, 20,000 us queued and 48,000 frames taken
        // at 48000 Hz, the anchor is 3,980,000. The min keeps the unsigned subtraction from
        // wrapping.
        uint64_t anchor = nowMicro - std::min(nowMicro, queuedMicro) -
                          framesCaptured * 1000000 / inputSamplesPerSec;
        // After the first packet the anchor may only move forward; an earlier one would make
        // timestamps run backwards.
        if (firstTimestamp == 0 || anchor > anchorMicro)
            anchorMicro = anchor;
        bReanchor = false;
    }
    // At least 1, because 0 in firstTimestamp means that no packet has come yet.
    const uint64_t t = std::max<uint64_t>(PacketTimeMs(framesCaptured), 1);
    if (firstTimestamp == 0)
        firstTimestamp = t;
    lastTimestamp = t - firstTimestamp;
    // Counted after the timestamp is taken, so the stamp marks the start of the packet and not its
    // end.
    framesCaptured += frames;

    // To stereo. A hole in the stream (data null) is silence of its length.
    convertBuffer.resize(static_cast<size_t>(frames) * 2);
    if (data)
        DownmixToStereo(static_cast<const float*>(data), frames, inputChannels, inputChannelMask,
                        convertBuffer.data());
    else
        std::fill(convertBuffer.begin(), convertBuffer.end(), 0.0f);
    // Needed for holes as well as for data, or the next peek would return the same piece. It comes
    // before resampling so that the early returns below can't leave the packet queued.
    pa_stream_drop(stream.get());

    if (bResample) {
        const long room = static_cast<long>(frames * resampleRatio + 1.0);
        outputBuffer.resize(static_cast<size_t>(room) * 2);
        SRC_DATA src{};
        src.data_in = convertBuffer.data();
        src.input_frames = frames;
        src.data_out = outputBuffer.data();
        src.output_frames = room;
        src.src_ratio = resampleRatio;
        src.end_of_input = 0;
        if (int error = src_process(resampler.get(), &src); error != 0) {
            if (FirstTime(gWarnedResample))
                AppWarning("Was unable to resample audio");
            Log("MMDeviceAudioSource: %s", src_strerror(error));
            ReplaceWithSilence();
            return AudioAvailable;
        }
        // Input the converter did not consume would be missing from the output, so the packet is
        // given up for a block of silence.
        if (src.input_frames_used != static_cast<long>(frames)) {
            if (FirstTime(gWarnedIncomplete))
                AppWarning("Failed to downsample buffer completely, which shouldn't actually "
                           "happen because it should be using 10ms of samples");
            ReplaceWithSilence();
            return AudioAvailable;
        }
        // Only the frames actually generated are copied; the buffer has spare room whose contents
        // are not output.
        sampleBuffer.insert(sampleBuffer.end(), outputBuffer.begin(),
                            outputBuffer.begin() + src.output_frames_gen * 2);
    } else {
        sampleBuffer.insert(sampleBuffer.end(), convertBuffer.begin(), convertBuffer.end());
    }
    // A packet may be shorter than a block. ContinueAudioQuery then says that data was taken but
    // another query is needed to fill one.
    return sampleBuffer.size() < kAudioBlockFloats ? ContinueAudioQuery : AudioAvailable;
}

// Lends a pointer into sampleBuffer without giving up ownership. Calling it again before the next
// QueryAudio returns the same block.
bool MMDeviceAudioSource::GetBuffer(float*& buffer, uint32_t& numFrames, uint32_t& timestamp) {
    if (sampleBuffer.size() < kAudioBlockFloats)
        return false;
    bBufferTaken = true;
    buffer = sampleBuffer.data();
    numFrames = kAudioBlockFrames;
    // In 32 bits the millisecond count wraps after about 49.7 days.
    timestamp = static_cast<uint32_t>(lastTimestamp);
    return true;
}

std::unique_ptr<AudioSource> CreateAudioSource(bool bMic, const String& deviceID,
                                               bool bHighQualityResampling) {
    auto source = std::make_unique<MMDeviceAudioSource>();
    if (!source->Initialize(bMic, deviceID, bHighQualityResampling))
        return nullptr;
    return source;
}

// The setting is read on each call, so a change applies to sources created afterwards.
std::unique_ptr<AudioSource> CreateAudioSource(bool bMic, const String& deviceID) {
    return CreateAudioSource(bMic, deviceID, ProfileInt("Audio", "UseHighQualityResampling") != 0);
}
