// A connection to the PulseAudio server (also PipeWire's pulse server) on a main loop of
// its own that the owner iterates: the capture sources poll it from the audio thread
// without any lock, and set-up steps wait on it with a time limit.
//
// Not thread-safe: one thread at a time uses a connection and the streams made on it
// (ownership may move to another thread, as the silent render stream does).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <pulse/context.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>
#include <pulse/stream.h>

struct PulseMainloopDeleter {
    void operator()(pa_mainloop* m) const { pa_mainloop_free(m); }
};
struct PulseContextDeleter {
    void operator()(pa_context* c) const {
        pa_context_disconnect(c);
        pa_context_unref(c);
    }
};
struct PulseStreamDeleter {
    void operator()(pa_stream* s) const {
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(s)))
            pa_stream_disconnect(s);
        pa_stream_unref(s);
    }
};
struct PulseOperationDeleter {
    void operator()(pa_operation* o) const { pa_operation_unref(o); }
};
using PulseStreamPtr = std::unique_ptr<pa_stream, PulseStreamDeleter>;
using PulseOperationPtr = std::unique_ptr<pa_operation, PulseOperationDeleter>;

struct PulseSourceInfo {
    std::string name;
    std::string description;
    pa_sample_spec sampleFormat{};
    pa_channel_map channelMap{};
    bool bMonitor = false;
};

struct PulseServerInfo {
    std::string defaultSink;
    std::string defaultSource;
};

class PulseConnection {
public:
    // Time limit of each set-up step (connect, one query, a stream becoming ready).
    static constexpr uint64_t kStepTimeoutMs = 5000;

    PulseConnection();
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    // Connects to the default server (PULSE_SERVER or the user's); never starts one.
    // False on failure; Error() then says why.
    bool Connect(const char* clientName);
    bool Connected() const;

    // Iterates the loop until `done` holds; false on time-out or a loop failure.
    bool RunUntil(const std::function<bool()>& done, uint64_t timeoutMs = kStepTimeoutMs);
    // Runs the loop until the operation has finished; false on time-out.
    bool Wait(pa_operation* operation);
    // Dispatches whatever is pending without blocking.
    void Poll();
    // Blocks for at most `timeoutMs` waiting for events, then dispatches them.
    void Iterate(int timeoutMs);

    std::optional<PulseServerInfo> ServerInfo();
    std::optional<PulseSourceInfo> SourceInfo(const std::string& name);
    // The monitor source of a sink (by name), empty when unknown.
    std::string SinkMonitor(const std::string& sinkName);
    std::optional<pa_sample_spec> SinkSampleSpec(const std::string& sinkName,
                                                 pa_channel_map* map = nullptr);
    // Every source in the server's order; nullopt when the query fails.
    std::optional<std::vector<PulseSourceInfo>> Sources();

    // Waits until a stream is ready; false (with Error()) when it fails or times out.
    bool WaitStreamReady(pa_stream* stream);

    pa_context* Context() const { return context.get(); }
    // The last error code of the context (PA_ERR_*), 0 when none.
    int ErrorCode() const;
    std::string Error() const;

private:
    std::unique_ptr<pa_mainloop, PulseMainloopDeleter> mainloop;
    std::unique_ptr<pa_context, PulseContextDeleter> context;
    std::string error;
};
