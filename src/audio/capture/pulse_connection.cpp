/*
 * Makes PulseAudio's asynchronous client interface usable as plain blocking calls, with no thread
 * of its own. A query starts an operation, and Wait turns the main loop on the caller's thread
 * until the reply callbacks have filled a local struct. Connect has to succeed first; without a
 * ready context the queries return empty results. Stream callbacks run from the same loop, so they
 * fire only inside a wait, Poll or Iterate.
 */
#include "audio/capture/pulse_connection.h"

#include <pulse/error.h>
#include <pulse/introspect.h>

#include "base/os.h"

namespace {

// Copies the strings because the library's structure is valid only during the callback. Null
// strings become empty ones.
PulseSourceInfo ToSourceInfo(const pa_source_info& info) {
    PulseSourceInfo out;
    out.name = info.name ? info.name : "";
    out.description = info.description ? info.description : "";
    out.sampleFormat = info.sample_spec;
    out.channelMap = info.channel_map;
    out.bMonitor = info.monitor_of_sink != PA_INVALID_INDEX;
    return out;
}

struct SourceQuery {
    std::vector<PulseSourceInfo> sources;
    bool bFailed = false;
};

// Called once per source with eol 0, then once more with a positive eol and no info to end the
// list. A negative eol reports failure, such as an unknown name.
void OnSourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto* query = static_cast<SourceQuery*>(userdata);
    if (eol < 0)
        query->bFailed = true;
    else if (info)
        query->sources.push_back(ToSourceInfo(*info));
}

} // namespace

PulseConnection::PulseConnection() : mainloop(pa_mainloop_new()) {}

// The context was built on the main loop's API, so it has to go before the loop does.
PulseConnection::~PulseConnection() {
    context.reset();
    mainloop.reset();
}

bool PulseConnection::Connect(const char* clientName) {
    if (!mainloop) {
        error = "could not create a main loop";
        return false;
    }
    context.reset(pa_context_new(pa_mainloop_get_api(mainloop.get()), clientName));
    if (!context) {
        error = "could not create a context";
        return false;
    }
    // A null server name selects the default server, and the flag keeps the library from starting
    // one when none is running.
    if (pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        error = pa_strerror(pa_context_errno(context.get()));
        return false;
    }
    // A failed or terminated context counts as settled too, so a refused connection returns at
    // once instead of using up the timeout.
    bool bSettled = RunUntil([this] {
        pa_context_state_t state = pa_context_get_state(context.get());
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    if (!Connected()) {
        error = bSettled ? pa_strerror(pa_context_errno(context.get()))
                         : "timed out connecting to the sound server";
        return false;
    }
    return true;
}

bool PulseConnection::Connected() const {
    return context && pa_context_get_state(context.get()) == PA_CONTEXT_READY;
}

// The condition is tested before the first pass and again after each one, so an already finished
// wait costs nothing. False means the time ran out or the loop itself failed.
bool PulseConnection::RunUntil(const std::function<bool()>& done, uint64_t timeoutMs) {
    const uint64_t deadline = OSGetTime() + timeoutMs;
    while (!done()) {
        uint64_t now = OSGetTime();
        if (now >= deadline)
            return false;
        // The time left is passed in microseconds, so 250 ms becomes 250,000. The poll can't sleep
        // past the deadline even if no event arrives.
        if (pa_mainloop_prepare(mainloop.get(), static_cast<int>((deadline - now) * 1000)) < 0 ||
            pa_mainloop_poll(mainloop.get()) < 0 || pa_mainloop_dispatch(mainloop.get()) < 0)
            return false;
    }
    return true;
}

bool PulseConnection::Wait(pa_operation* operation) {
    // The request functions return null when the request could not be sent, so callers can pass
    // their result straight in.
    if (!operation)
        return false;
    // Takes over the caller's reference and releases it on every way out, so callers must not
    // release the operation themselves.
    PulseOperationPtr owner(operation);
    bool bDone =
        RunUntil([&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
    if (!bDone) {
        // The callbacks write into locals of the calling query. Without the cancel, a late reply
        // would write into a stack frame that no longer exists.
        pa_operation_cancel(operation);
        error = "timed out waiting for the sound server";
    }
    // An operation also stops running when it is cancelled, for example because the connection
    // broke, so the final state is checked as well.
    return bDone && pa_operation_get_state(operation) == PA_OPERATION_DONE;
}

void PulseConnection::Poll() {
    // Bounded so that a server flooding us cannot keep the caller here.
    for (int i = 0; i < 64; i++)
        if (pa_mainloop_iterate(mainloop.get(), 0, nullptr) <= 0)
            break;
}

// One pass of the loop that sleeps for at most the given time. A failing step skips the ones after
// it.
void PulseConnection::Iterate(int timeoutMs) {
    if (pa_mainloop_prepare(mainloop.get(), timeoutMs * 1000) >= 0 &&
        pa_mainloop_poll(mainloop.get()) >= 0)
        pa_mainloop_dispatch(mainloop.get());
}

std::optional<PulseServerInfo> PulseConnection::ServerInfo() {
    std::optional<PulseServerInfo> result;
    auto onInfo = [](pa_context*, const pa_server_info* info, void* userdata) {
        auto* out = static_cast<std::optional<PulseServerInfo>*>(userdata);
        if (info)
            *out = PulseServerInfo{info->default_sink_name ? info->default_sink_name : "",
                                   info->default_source_name ? info->default_source_name : ""};
    };
    // The result is set only when the callback received data, so a completed request can still
    // yield an empty optional.
    if (!Connected() || !Wait(pa_context_get_server_info(context.get(), onInfo, &result)))
        return std::nullopt;
    return result;
}

// An unknown name ends the operation normally but adds no entry, so the empty list is what signals
// the failure here.
std::optional<PulseSourceInfo> PulseConnection::SourceInfo(const std::string& name) {
    SourceQuery query;
    if (!Connected() ||
        !Wait(pa_context_get_source_info_by_name(context.get(), name.c_str(), OnSourceInfo,
                                                 &query)) ||
        query.sources.empty())
        return std::nullopt;
    return query.sources.front();
}

// An empty list is a valid answer here, so failure has to be told apart by the flag and is
// returned as no value.
std::optional<std::vector<PulseSourceInfo>> PulseConnection::Sources() {
    SourceQuery query;
    if (!Connected() ||
        !Wait(pa_context_get_source_info_list(context.get(), OnSourceInfo, &query)) ||
        query.bFailed)
        return std::nullopt;
    return query.sources;
}

namespace {

struct SinkQuery {
    std::string monitor;
    pa_sample_spec sampleFormat{};
    pa_channel_map map{};
    bool bFound = false;
};

void OnSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto* query = static_cast<SinkQuery*>(userdata);
    if (eol == 0 && info) {
        query->bFound = true;
        query->monitor = info->monitor_source_name ? info->monitor_source_name : "";
        query->sampleFormat = info->sample_spec;
        query->map = info->channel_map;
    }
}

} // namespace

// Returns an empty string when the connection is down, the wait fails, the sink is unknown or it
// has no monitor.
std::string PulseConnection::SinkMonitor(const std::string& sinkName) {
    SinkQuery query;
    if (!Connected() || !Wait(pa_context_get_sink_info_by_name(context.get(), sinkName.c_str(),
                                                               OnSinkInfo, &query)))
        return {};
    return query.monitor;
}

std::optional<pa_sample_spec> PulseConnection::SinkSampleSpec(const std::string& sinkName,
                                                              pa_channel_map* map) {
    SinkQuery query;
    if (!Connected() ||
        !Wait(pa_context_get_sink_info_by_name(context.get(), sinkName.c_str(), OnSinkInfo,
                                               &query)) ||
        !query.bFound)
        return std::nullopt;
    // Written only on success; after a failure the caller's map is unchanged.
    if (map)
        *map = query.map;
    return query.sampleFormat;
}

bool PulseConnection::WaitStreamReady(pa_stream* stream) {
    bool bSettled = RunUntil([stream] {
        pa_stream_state_t state = pa_stream_get_state(stream);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    });
    // The stream's own state decides, and the error text is replaced only when it isn't ready.
    if (pa_stream_get_state(stream) == PA_STREAM_READY)
        return true;
    error = bSettled ? pa_strerror(pa_context_errno(context.get()))
                     : "timed out waiting for the stream";
    return false;
}

// Before a context exists there is no library error to read, so a refused connection is reported
// instead of success.
int PulseConnection::ErrorCode() const {
    return context ? pa_context_errno(context.get()) : PA_ERR_CONNECTIONREFUSED;
}

std::string PulseConnection::Error() const {
    return error;
}
