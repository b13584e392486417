// The keep-alive stream: zeros into the default sink from a thread of its own, which
// iterates the stream's connection and answers the server's requests for more data.
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/capture/audio_capture.h"
#include "audio/capture/pulse_connection.h"
#include "base/log.h"

namespace {

constexpr uint64_t kBufferMicro = 1000 * 1000;

// Keeps a playback stream open for as long as the object lives. The constructor connects and does
// the first fill on the caller's thread; after that only the worker touches the connection, until
// the destructor has joined it.
class SilentRenderStream {
public:
    SilentRenderStream() {
        if (!connection.Connect("Tidra keep-alive")) {
            Log("SilentRenderStream: sound server: %s", connection.Error().c_str());
            CrashError("Could not create IMMDeviceEnumerator");
        }
        std::optional<PulseServerInfo> server = connection.ServerInfo();
        if (!server || server->defaultSink.empty())
            CrashError("Could not create IMMDevice");
        pa_channel_map map;
        std::optional<pa_sample_spec> mix = connection.SinkSampleSpec(server->defaultSink, &map);
        if (!mix)
            CrashError("Could not create IAudioClient");
        if (!pa_sample_spec_valid(&*mix) || !pa_channel_map_compatible(&map, &*mix))
            CrashError("Could not get mix format from audio client");

        stream.reset(pa_stream_new(connection.Context(), "Tidra keep-alive", &*mix, &map));
        pa_buffer_attr attr;
        attr.maxlength = static_cast<uint32_t>(-1);
        // At 48000 Hz stereo float, one second is 48000 x 8 = 384000 bytes. The fields set to -1
        // leave the choice to the server.
        attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kBufferMicro, &*mix));
        attr.prebuf = attr.minreq = attr.fragsize = static_cast<uint32_t>(-1);
        if (!stream ||
            pa_stream_connect_playback(stream.get(), server->defaultSink.c_str(), &attr,
                                       PA_STREAM_NOFLAGS, nullptr, nullptr) < 0 ||
            !connection.WaitStreamReady(stream.get())) {
            Log("SilentRenderStream: %s", connection.Error().c_str());
            CrashError("Could not initialize audio client");
        }
        size_t writable = pa_stream_writable_size(stream.get());
        if (writable == static_cast<size_t>(-1))
            CrashError("Could not get audio buffer size");
        if (!WriteSilence(writable))
            CrashError("Could not get audio buffer");
        // The callback runs inside connection.Iterate, so on the worker, and WriteSilence needs no
        // lock. It is registered before the thread starts because two threads must not use the
        // connection at once.
        pa_stream_set_write_callback(
            stream.get(),
            [](pa_stream*, size_t bytes, void* self) {
                static_cast<SilentRenderStream*>(self)->WriteSilence(bytes);
            },
            this);
        try {
            thread = std::thread([this] {
                // A wait lasts at most 50 ms, so a stop is noticed even when the server sends
                // nothing.
                while (!bStop.load())
                    connection.Iterate(50);
            });
        } catch (const std::system_error&) {
            CrashError("Could not start audio source");
        }
    }

    ~SilentRenderStream() {
        bStop = true;
        // The worker may be inside the callback, using the stream and the zeros, so it has to end
        // before the stream is released.
        thread.join();
        stream.reset();
    }

private:
    bool WriteSilence(size_t bytes) {
        if (bytes == 0)
            return true;
        // The buffer only grows: after a request for 4096 bytes, one for 1024 reuses it. With no
        // free callback given, pa_stream_write copies the data, so reuse is possible at once.
        zeros.resize(std::max(zeros.size(), bytes), 0);
        return pa_stream_write(stream.get(), zeros.data(), bytes, nullptr, 0, PA_SEEK_RELATIVE) ==
               0;
    }

    // Declared ahead of the stream so that it is destroyed after it.
    PulseConnection connection;
    PulseStreamPtr stream;
    std::vector<uint8_t> zeros;
    std::atomic<bool> bStop{false};
    std::thread thread;
};

std::mutex gSilentMutex;
std::unique_ptr<SilentRenderStream> gSilentStream; // guarded by gSilentMutex

} // namespace

void StartSilentRenderStream() {
    std::lock_guard lock(gSilentMutex);
    // Construction happens under the lock, so a concurrent caller waits through the set-up steps
    // and then finds the stream.
    if (!gSilentStream)
        gSilentStream = std::make_unique<SilentRenderStream>();
}

void StopSilentRenderStream() {
    // Declared outside the locked block, so the destructor and its join run after the mutex is
    // released.
    std::unique_ptr<SilentRenderStream> stream;
    {
        std::lock_guard lock(gSilentMutex);
        stream = std::move(gSilentStream);
    }
}

bool SilentRenderStreamRunning() {
    std::lock_guard lock(gSilentMutex);
    return gSilentStream != nullptr;
}
