// Screen capture in a Wayland session: a ScreenCast portal session and its PipeWire stream,
// set up on a thread of its own so that nothing waits for the user's consent, and read
// by the video thread without waiting on either.
//
// Threads: the constructor, the destructor and every method but the reader pair on one
// thread (the video thread, for the desktop source); AcquireFrame and ReleaseFrame from
// that same thread. The portal thread is joined by the destructor.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/pipewire_stream.h"
#include "platform/screencast_portal.h"

enum class CaptureBackend { X11, Portal };

// The capture backend for a setting of "x11", "portal" or "auto" (any other value): auto
// is the portal in a Wayland session (XDG_SESSION_TYPE=wayland, or WAYLAND_DISPLAY set and
// no X server answering), X11 otherwise.
CaptureBackend ChooseCaptureBackend(const std::string& setting);

class PortalCapture {
public:
    enum class State {
        Starting,  // waiting for the portal (or the user)
        Running,   // pictures may arrive
        Cancelled, // the user said no
        Refused,   // the portal could not start the stream
        NoPortal,  // no portal to ask
        Ended,     // the stream was stopped (the host stopped sharing, the compositor ended it)
    };

    explicit PortalCapture(CastRequest request);
    ~PortalCapture();
    PortalCapture(const PortalCapture&) = delete;
    PortalCapture& operator=(const PortalCapture&) = delete;

    State GetState() const;

    // Once Running (and after it): what the portal granted. The restore token is empty
    // when the portal gave none.
    std::string RestoreToken() const;
    bool CursorEmbedded() const;
    // The cursor comes beside the pictures (see Cursor) and is the reader's to draw.
    bool CursorMetadata() const;
    bool WindowOffered() const;
    // The PipeWire node of the stream (0 before Running).
    uint32_t NodeId() const;
    // The stream's top-left in the compositor's space.
    void Origin(int& x, int& y) const;

    // The newest picture, or false when none arrived since the last; held until
    // ReleaseFrame or the next AcquireFrame.
    bool AcquireFrame(VideoFrame& frame);
    void ReleaseFrame();
    // In the metadata cursor mode: the pointer as the stream last described it (see
    // PipeWireStream::Cursor); nothing visible otherwise.
    void Cursor(StreamCursor& cursor) const;

private:
    void Run(CastRequest request);

    ScreenCastPortal portal;
    std::atomic<State> state{State::Starting};
    mutable std::mutex grantMutex; // guards grant (the fd moved out) until Running is set
    CastGrant grant;
    std::unique_ptr<PipeWireStream> stream; // set before Running is, then fixed
    std::thread worker;
};
