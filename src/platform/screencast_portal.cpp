/*
 * Negotiates a screen cast with the desktop portal over a private D-Bus connection, ending in a
 * PipeWire descriptor and node. Open runs CreateSession, SelectSources and Start in that order
 * through Request, which subscribes to the answer, makes the call and iterates the GLib context
 * until an answer, a close or an interrupt; OpenPipeWireRemote then replies directly. Callbacks
 * run only while that context is iterated, so they write plain fields, whereas bInterrupted is
 * atomic because Interrupt may come from another thread. Destroying Impl closes a session that is
 * still open.
 */
#include "platform/screencast_portal.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <utility>

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    // Assigning to itself must do nothing: Reset would close the descriptor and Release would then
    // hand back -1.
    if (this != &other) {
        Reset();
        fd = other.Release();
    }
    return *this;
}

int UniqueFd::Release() {
    return std::exchange(fd, -1);
}

void UniqueFd::Reset() {
    // 0 is a valid descriptor, so only negative values count as empty. The field becomes -1 before
    // the close, so a second Reset does nothing.
    if (fd >= 0)
        close(std::exchange(fd, -1));
}

namespace {

constexpr const char* kDesktopPath = "/org/freedesktop/portal/desktop";
constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";
// Bounds the reply to one D-Bus call, not the wait for the user, which Request does separately and
// without a limit.
constexpr int kCallTimeoutMs = 25000;

template <typename T, void (*Free)(T*)> struct GDeleter {
    void operator()(T* p) const {
        if (p)
            Free(p);
    }
};
// g_object_unref takes an untyped pointer and so does not fit GDeleter's Free parameter; this
// gives it the typed signature.
void UnrefConnection(GDBusConnection* c) {
    g_object_unref(c);
}
using ConnectionPtr = std::unique_ptr<GDBusConnection, GDeleter<GDBusConnection, UnrefConnection>>;
using VariantPtr = std::unique_ptr<GVariant, GDeleter<GVariant, g_variant_unref>>;
using ErrorPtr = std::unique_ptr<GError, GDeleter<GError, g_error_free>>;

// The portal's answer to one request: its response code and results.
struct Response {
    bool bArrived = false;
    // Nonzero until an answer arrives, so an unanswered request cannot read as success.
    uint32_t code = 2;
    VariantPtr results;
};

// Runs inside the context iteration in Request. The @a{sv} format yields a new reference, which
// the Response takes over. userData points into Open's stack frame, so Request drops the
// subscription before it returns.
void OnResponse(GDBusConnection*, const char*, const char*, const char*, const char*,
                GVariant* parameters, gpointer userData) {
    auto* response = static_cast<Response*>(userData);
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &response->code, &results);
    response->results.reset(results);
    response->bArrived = true;
}

void OnClosed(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
              gpointer userData) {
    *static_cast<bool*>(userData) = true;
}

// The bus itself went away (its daemon ended): the session is as good as closed.
void OnConnectionClosed(GDBusConnection*, gboolean, GError*, gpointer userData) {
    *static_cast<bool*>(userData) = true;
}

// Tells a portal that is not there from one that failed: a timeout, for example, is not listed and
// so becomes Refused in Open. INVALID_ARGS is included because GDBus services give it for a
// property read on an interface they do not export.
bool IsMissingService(const GError* error) {
    return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS);
}

} // namespace

// Embedded wins when the portal offers both, since the pointer is then already in the pictures and
// the reader has nothing to draw. Below version 2, or with neither bit set, the result is Hidden
// even when a cursor was wanted.
CastCursor ChooseCursorMode(bool bWanted, uint32_t portalVersion, uint32_t availableModes) {
    if (!bWanted || portalVersion < 2)
        return CastCursor::Hidden;
    if (availableModes & uint32_t(CastCursor::Embedded))
        return CastCursor::Embedded;
    if (availableModes & uint32_t(CastCursor::Metadata))
        return CastCursor::Metadata;
    return CastCursor::Hidden;
}

struct ScreenCastPortal::Impl {
    // Private to this object: Open and WaitForClose make it the thread default, so the D-Bus
    // callbacks land here and not in another loop.
    GMainContext* context = g_main_context_new();
    ConnectionPtr connection;
    std::string portalName;
    // Empty until CreateSession succeeds, which tells the destructor that there is no session to
    // close.
    std::string sessionHandle;
    std::string senderPath; // the unique name as request paths spell it
    unsigned tokenCounter = 0;
    std::atomic<bool> bInterrupted{false};
    // Set by callbacks when the session or the bus connection ends. It stops the waits in Request
    // and WaitForClose and spares the destructor the Close call.
    bool bClosed = false;
    guint closedSubscription = 0;

    ~Impl() {
        if (connection && closedSubscription)
            g_dbus_connection_signal_unsubscribe(connection.get(), closedSubscription);
        // Sent only for a session that exists and has not closed already, with a 2 second limit so
        // that shutdown does not hang on a silent portal. The outcome is ignored.
        if (connection && !sessionHandle.empty() && !bClosed) {
            g_dbus_connection_call_sync(connection.get(), portalName.c_str(), sessionHandle.c_str(),
                                        "org.freedesktop.portal.Session", "Close", nullptr, nullptr,
                                        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        }
        if (connection) {
            // The handler holds a pointer to bClosed, so it is removed before the connection
            // closes and emits the signal.
            g_signal_handlers_disconnect_by_data(connection.get(), &bClosed);
            g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
        }
        connection.reset();
        // Pending callbacks hold references to the context; drain them before it goes.
        while (g_main_context_iteration(context, FALSE)) {
        }
        g_main_context_unref(context);
    }

    // Counts up so that each token, and with it each request path, is unique on this connection.
    std::string NextToken() { return "tidra" + std::to_string(++tokenCounter); }

    // A property of the ScreenCast interface; null when it cannot be read.
    VariantPtr Property(const char* name, GError** error) {
        GVariant* reply = g_dbus_connection_call_sync(
            connection.get(), portalName.c_str(), kDesktopPath, "org.freedesktop.DBus.Properties",
            "Get", g_variant_new("(ss)", kScreenCast, name), G_VARIANT_TYPE("(v)"),
            G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, error);
        if (!reply)
            return nullptr;
        GVariant* value = nullptr;
        // Unwraps the variant into a new reference, so the value survives freeing the reply.
        g_variant_get(reply, "(v)", &value);
        g_variant_unref(reply);
        return VariantPtr(value);
    }

    // Calls a method that answers through a Request object, and waits for the answer.
    // `options` is the method's last (a{sv}) argument, to which the handle token is added.
    bool Request(const char* method, GVariant* leading, GVariantBuilder* options,
                 Response& response, std::string& error) {
        // The portal builds the request's object path from the caller's unique name and this
        // token, so the path is known in advance. On a connection named :1.42 the first request
        // path ends in /request/1_42/tidra2, as tidra1 went to the session.
        const std::string token = NextToken();
        g_variant_builder_add(options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        const std::string path = std::string(kDesktopPath) + "/request/" + senderPath + "/" + token;
        // Subscribed before the call, so an answer that comes at once is not missed.
        const guint subscription = g_dbus_connection_signal_subscribe(
            connection.get(), portalName.c_str(), "org.freedesktop.portal.Request", "Response",
            path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NO_MATCH_RULE, OnResponse, &response,
            nullptr);
        GVariantBuilder args;
        g_variant_builder_init(&args, G_VARIANT_TYPE_TUPLE);
        // Rebuilds the arguments as one flat tuple with the options last: (os) for Start becomes
        // (osa{sv}), and a null leading gives just (a{sv}). The tuple passed in is consumed.
        if (leading) {
            GVariantIter iter;
            g_variant_iter_init(&iter, leading);
            while (GVariant* child = g_variant_iter_next_value(&iter)) {
                g_variant_builder_add_value(&args, child);
                g_variant_unref(child);
            }
            g_variant_unref(leading);
        }
        // Ending the builder uses it up, which lets Open initialise the same one again for the
        // next step.
        g_variant_builder_add_value(&args, g_variant_builder_end(options));
        GError* callError = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            connection.get(), portalName.c_str(), kDesktopPath, kScreenCast, method,
            g_variant_builder_end(&args), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
            kCallTimeoutMs, nullptr, &callError);
        bool ok = reply != nullptr;
        if (!ok) {
            error = std::string(method) + ": " + callError->message;
            g_error_free(callError);
        } else {
            g_variant_unref(reply);
            // The reply only confirms the request; the real answer comes as a signal, perhaps long
            // after, once the user has dealt with a dialog. An interrupt or a closed session also
            // ends the loop, and the result is still true then, so the caller must check the
            // response with answered.
            while (!response.bArrived && !bInterrupted && !bClosed)
                g_main_context_iteration(context, TRUE);
        }
        g_dbus_connection_signal_unsubscribe(connection.get(), subscription);
        return ok;
    }

    CastGrant Open(const CastRequest& request);
};

CastGrant ScreenCastPortal::Impl::Open(const CastRequest& request) {
    CastGrant grant;
    portalName = request.portalName;
    GError* rawError = nullptr;
    std::string address = request.busAddress;
    if (address.empty()) {
        char* sessionAddress =
            g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &rawError);
        if (!sessionAddress) {
            grant.result = CastResult::NoPortal;
            grant.message = std::string("no session bus: ") + rawError->message;
            g_error_free(rawError);
            return grant;
        }
        address = sessionAddress;
        g_free(sessionAddress);
    }
    // A connection of its own, not GLib's shared one, because the destructor closes it. The
    // message-bus flag makes GDBus register with the bus, which assigns the unique name read
    // below.
    connection.reset(g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &rawError));
    if (!connection) {
        grant.result = CastResult::NoPortal;
        grant.message = "cannot reach the session bus " + address + ": " + rawError->message;
        g_error_free(rawError);
        return grant;
    }
    // Losing the bus must not end the process; OnConnectionClosed records it in bClosed instead.
    g_dbus_connection_set_exit_on_close(connection.get(), FALSE);
    g_signal_connect(connection.get(), "closed", G_CALLBACK(OnConnectionClosed), &bClosed);
    // :1.42 becomes 1_42, since object paths allow neither colons nor dots.
    senderPath = g_dbus_connection_get_unique_name(connection.get()) + 1; // without the ':'
    std::replace(senderPath.begin(), senderPath.end(), '.', '_');

    VariantPtr version = Property("version", &rawError);
    if (!version) {
        ErrorPtr error(rawError);
        grant.result = IsMissingService(error.get()) ? CastResult::NoPortal : CastResult::Refused;
        grant.message = std::string("no ScreenCast portal: ") + error->message;
        return grant;
    }
    const uint32_t portalVersion = g_variant_get_uint32(version.get());
    // These defaults stand when a property cannot be read: monitors only, and no cursor.
    uint32_t sourceTypes = uint32_t(CastSource::Monitor),
             cursorModes = uint32_t(CastCursor::Hidden);
    if (VariantPtr v = Property("AvailableSourceTypes", nullptr))
        sourceTypes = g_variant_get_uint32(v.get());
    if (VariantPtr v = Property("AvailableCursorModes", nullptr))
        cursorModes = g_variant_get_uint32(v.get());
    grant.windowOffered = (sourceTypes & uint32_t(CastSource::Window)) != 0;
    // A window request falls back to a monitor when the portal offers no windows.
    grant.source = request.source == CastSource::Window && grant.windowOffered
                       ? CastSource::Window
                       : CastSource::Monitor;

    // Moves the grant out, so the caller must return at once. An interrupt overrides the given
    // result, and a descriptor already held is closed.
    auto failed = [&](CastResult result, std::string message) {
        grant.result = bInterrupted ? CastResult::Stopped : result;
        grant.message = std::move(message);
        grant.pipewireFd.Reset();
        return std::move(grant);
    };
    // An interrupt also leaves the response unarrived, so it is tested first, or it would count as
    // a lost portal. nullopt means the step succeeded and Open goes on.
    auto answered = [&](const char* step, const Response& response) -> std::optional<CastGrant> {
        if (bInterrupted)
            return failed(CastResult::Stopped, "interrupted");
        if (!response.bArrived)
            return failed(CastResult::NoPortal, std::string(step) + ": the portal went away");
        if (response.code == 1)
            return failed(CastResult::Cancelled, std::string(step) + ": the user cancelled");
        if (response.code != 0)
            return failed(CastResult::Refused, std::string(step) + ": the portal refused (" +
                                                   std::to_string(response.code) + ")");
        return std::nullopt;
    };

    // CreateSession
    Response created;
    std::string error;
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    const std::string sessionToken = NextToken();
    g_variant_builder_add(&options, "{sv}", "session_handle_token",
                          g_variant_new_string(sessionToken.c_str()));
    if (!Request("CreateSession", nullptr, &options, created, error))
        return failed(CastResult::Refused, error);
    if (auto result = answered("CreateSession", created))
        return std::move(*result);
    const char* handle = nullptr;
    if (!created.results ||
        !g_variant_lookup(created.results.get(), "session_handle", "&s", &handle))
        return failed(CastResult::Refused, "CreateSession: no session handle");
    // The handle points into the results, so it is copied. From here on the destructor has a
    // session to close.
    sessionHandle = handle;
    // Lets a session closed by the portal end the waits of the later steps too.
    closedSubscription = g_dbus_connection_signal_subscribe(
        connection.get(), portalName.c_str(), "org.freedesktop.portal.Session", "Closed",
        sessionHandle.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, OnClosed, &bClosed, nullptr);

    // SelectSources
    Response selected;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "types", g_variant_new_uint32(uint32_t(grant.source)));
    g_variant_builder_add(&options, "{sv}", "multiple", g_variant_new_boolean(FALSE));
    const CastCursor cursorMode = ChooseCursorMode(request.cursor, portalVersion, cursorModes);
    if (portalVersion >= 2)
        g_variant_builder_add(&options, "{sv}", "cursor_mode",
                              g_variant_new_uint32(uint32_t(cursorMode)));
    // Persistence options go only to portals of version 4 or later, and the restore token only
    // when there is one.
    if (portalVersion >= 4) {
        g_variant_builder_add(&options, "{sv}", "persist_mode", g_variant_new_uint32(2));
        if (!request.restoreToken.empty())
            g_variant_builder_add(&options, "{sv}", "restore_token",
                                  g_variant_new_string(request.restoreToken.c_str()));
    }
    if (!Request("SelectSources", g_variant_new("(o)", sessionHandle.c_str()), &options, selected,
                 error))
        return failed(CastResult::Refused, error);
    if (auto result = answered("SelectSources", selected))
        return std::move(*result);

    // Start
    Response started;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    if (!Request("Start", g_variant_new("(os)", sessionHandle.c_str(), ""), &options, started,
                 error))
        return failed(CastResult::Refused, error);
    if (auto result = answered("Start", started))
        return std::move(*result);
    // Only the first stream is used, as SelectSources asked for a single one. Missing results and
    // an empty list both end as Refused.
    GVariant* streams = started.results ? g_variant_lookup_value(started.results.get(), "streams",
                                                                 G_VARIANT_TYPE("a(ua{sv})"))
                                        : nullptr;
    if (!streams || g_variant_n_children(streams) == 0) {
        if (streams)
            g_variant_unref(streams);
        return failed(CastResult::Refused, "Start: no stream");
    }
    {
        GVariant* properties = nullptr;
        g_variant_get_child(streams, 0, "(u@a{sv})", &grant.nodeId, &properties);
        // Position and size are optional: a failed lookup leaves the grant's fields as they were.
        g_variant_lookup(properties, "position", "(ii)", &grant.x, &grant.y);
        g_variant_lookup(properties, "size", "(ii)", &grant.width, &grant.height);
        uint32_t type = 0;
        // The portal may report the type actually shared; zero or absence keeps the requested one.
        if (g_variant_lookup(properties, "source_type", "u", &type) && type)
            grant.source = CastSource(type);
        g_variant_unref(properties);
        g_variant_unref(streams);
    }
    const char* restore = nullptr;
    // The results cannot be null here, as that would have given no streams above.
    if (g_variant_lookup(started.results.get(), "restore_token", "&s", &restore))
        grant.restoreToken = restore;
    // Both flags follow from the mode asked for, not from anything in the portal's answer.
    grant.cursorEmbedded = cursorMode == CastCursor::Embedded;
    grant.cursorMetadata = cursorMode == CastCursor::Metadata;

    // OpenPipeWireRemote
    GUnixFDList* fds = nullptr;
    GVariantBuilder empty;
    g_variant_builder_init(&empty, G_VARIANT_TYPE_VARDICT);
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        connection.get(), portalName.c_str(), kDesktopPath, kScreenCast, "OpenPipeWireRemote",
        g_variant_new("(oa{sv})", sessionHandle.c_str(), &empty), G_VARIANT_TYPE("(h)"),
        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &fds, nullptr, &rawError);
    if (!reply) {
        ErrorPtr e(rawError);
        return failed(CastResult::Refused, std::string("OpenPipeWireRemote: ") + e->message);
    }
    gint32 index = -1;
    g_variant_get(reply, "(h)", &index);
    g_variant_unref(reply);
    // The reply carries an index into the descriptor list, not a descriptor. The lookup duplicates
    // the entry, so the list can be freed and the duplicate is ours to close.
    const int fd = fds ? g_unix_fd_list_get(fds, index, &rawError) : -1;
    if (fds)
        g_object_unref(fds);
    if (fd < 0) {
        // Without a list, nothing has set rawError, hence the check.
        if (rawError)
            g_error_free(rawError);
        return failed(CastResult::Refused, "OpenPipeWireRemote: no descriptor");
    }
    grant.pipewireFd = UniqueFd(fd);
    grant.result = CastResult::Granted;
    return grant;
}

ScreenCastPortal::ScreenCastPortal() : impl(std::make_unique<Impl>()) {}
ScreenCastPortal::~ScreenCastPortal() = default;

CastGrant ScreenCastPortal::Open(const CastRequest& request) {
    // Must surround the whole exchange, because GDBus delivers signals to the context that was the
    // thread default when the connection and subscriptions were made.
    g_main_context_push_thread_default(impl->context);
    CastGrant grant = impl->Open(request);
    g_main_context_pop_thread_default(impl->context);
    return grant;
}

bool ScreenCastPortal::WaitForClose() {
    g_main_context_push_thread_default(impl->context);
    // A session that closed earlier ends this at once. The result is false only when an interrupt
    // came without a close.
    while (!impl->bClosed && !impl->bInterrupted)
        g_main_context_iteration(impl->context, TRUE);
    g_main_context_pop_thread_default(impl->context);
    return impl->bClosed;
}

void ScreenCastPortal::Interrupt() {
    // The flag goes first so that the woken loop sees it. A wakeup sent just before the loop
    // blocks is not lost, since GLib makes the next blocking iteration return. A synchronous D-Bus
    // call under way is not cut short; the flag takes effect after it.
    impl->bInterrupted = true;
    g_main_context_wakeup(impl->context);
}
