// The ScreenCast interface of xdg-desktop-portal, over D-Bus (GDBus): asks the portal for
// a screen-cast session and hands back the PipeWire connection and the stream node the
// portal grants, with the restore token that lets a later session start without asking
// the user again.
//
// Threads: one thread at a time calls Open and WaitForClose (they run the D-Bus replies
// on a GLib main context of their own, so they never need the program's main loop);
// Interrupt may be called from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// Source types and cursor modes are the portal's own bit values.
enum class CastSource : uint32_t { Monitor = 1, Window = 2 };
enum class CastCursor : uint32_t { Hidden = 1, Embedded = 2, Metadata = 4 };

// The cursor mode to ask for: the pointer in the pictures where the portal can draw it,
// else beside them as metadata (which the reader draws), else none. Portals before version
// 2 know no cursor modes at all (Hidden is then what they do).
CastCursor ChooseCursorMode(bool bWanted, uint32_t portalVersion, uint32_t availableModes);

struct CastRequest {
    CastSource source = CastSource::Monitor;
    bool cursor = true;       // the pointer in the pictures (see ChooseCursorMode)
    std::string restoreToken; // from an earlier session's grant; empty: ask the user
    std::string busAddress;   // empty: the session bus
    std::string portalName = "org.freedesktop.portal.Desktop";
};

enum class CastResult {
    Granted,
    Cancelled, // the user said no or closed the dialog
    Refused,   // the portal could not or would not start the stream
    NoPortal,  // no bus, or no ScreenCast portal on it
    Stopped,   // Interrupt was called
};

// An owned file descriptor.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int f) : fd(f) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int Get() const { return fd; }
    int Release();
    void Reset();

private:
    int fd = -1;
};

struct CastGrant {
    CastResult result = CastResult::Refused;
    std::string message; // what went wrong, for the log
    UniqueFd pipewireFd; // the PipeWire connection the portal opened for us
    uint32_t nodeId = 0;
    CastSource source = CastSource::Monitor; // what the portal offered when asked
    bool windowOffered = false;              // the portal can cast a single window
    bool cursorEmbedded = false;             // the pictures carry the cursor
    bool cursorMetadata = false;             // the stream describes the cursor beside the pictures
    // Where the stream sits in the compositor's space and its size (0 when not told).
    int x = 0, y = 0, width = 0, height = 0;
    std::string restoreToken; // keep for the next session; empty when none was given
};

class ScreenCastPortal {
public:
    ScreenCastPortal();
    ~ScreenCastPortal(); // closes the portal session, which ends its stream
    ScreenCastPortal(const ScreenCastPortal&) = delete;
    ScreenCastPortal& operator=(const ScreenCastPortal&) = delete;

    // Runs CreateSession, SelectSources, Start and OpenPipeWireRemote, waiting for each
    // answer (for as long as the user takes to choose) or for Interrupt. Call once.
    CastGrant Open(const CastRequest& request);

    // After a grant: waits until the portal closes the session (true: the host stopped
    // sharing) or Interrupt is called (false).
    bool WaitForClose();

    // Makes a waiting Open or WaitForClose return; they return at once from then on.
    void Interrupt();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
