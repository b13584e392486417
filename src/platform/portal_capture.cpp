/*
 * Runs a screen cast on a worker thread while another thread polls its state and pictures. Run
 * asks the portal for a grant, connects the PipeWire stream and only then stores Running, so
 * readers that check the atomic state first may use the stream pointer without a lock. The grant
 * has its own mutex. Run then blocks until the session closes or the destructor interrupts it.
 */
#include "platform/portal_capture.h"

#include <cstdlib>
#include <cstring>

#include "base/log.h"
#include "platform/x11_display.h"

CaptureBackend ChooseCaptureBackend(const std::string& setting) {
    if (setting == "x11")
        return CaptureBackend::X11;
    if (setting == "portal")
        return CaptureBackend::Portal;
    const char* sessionType = std::getenv("XDG_SESSION_TYPE");
    if (sessionType && std::strcmp(sessionType, "wayland") == 0)
        return CaptureBackend::Portal;
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // With WAYLAND_DISPLAY=wayland-0 but no wayland session type, the portal is chosen only if no
    // X display opens.
    if (wayland && *wayland && !X11Display::Open())
        return CaptureBackend::Portal;
    return CaptureBackend::X11;
}

PortalCapture::PortalCapture(CastRequest request)
    : worker([this, r = std::move(request)]() mutable { Run(std::move(r)); }) {}

PortalCapture::~PortalCapture() {
    // Ends the wait Run is in. The join must come before the reset, since Run may still be setting
    // the stream.
    portal.Interrupt();
    if (worker.joinable())
        worker.join();
    stream.reset();
}

void PortalCapture::Run(CastRequest request) {
    CastGrant granted = portal.Open(request);
    switch (granted.result) {
    case CastResult::Granted:
        break;
    case CastResult::Cancelled:
        Log("PortalCapture: screen sharing was not allowed: %s", granted.message.c_str());
        state = State::Cancelled;
        return;
    case CastResult::NoPortal:
        Log("PortalCapture: %s", granted.message.c_str());
        state = State::NoPortal;
        return;
    case CastResult::Refused:
        Log("PortalCapture: the portal did not start a stream: %s", granted.message.c_str());
        state = State::Refused;
        return;
    // Only an interrupt gives this, and it comes from the destructor, so no state is left to
    // report.
    case CastResult::Stopped:
        return;
    }
    std::string error;
    const uint32_t node = granted.nodeId;
    auto connected = PipeWireStream::Connect(std::move(granted.pipewireFd), node, error);
    {
        // Kept even if Connect failed, and complete before Running is set.
        std::lock_guard lock(grantMutex);
        grant = std::move(granted);
    }
    if (!connected) {
        Log("PortalCapture: %s", error.c_str());
        state = State::Refused;
        return;
    }
    stream = std::move(connected);
    state = State::Running;
    if (portal.WaitForClose()) {
        Log("PortalCapture: the screen-cast session was closed");
        state = State::Ended;
    }
}

PortalCapture::State PortalCapture::GetState() const {
    // One read serves both the test and the result. A stream that died by itself shows as Ended
    // while Run still waits on the session.
    const State s = state;
    if (s == State::Running && stream->Ended())
        return State::Ended;
    return s;
}

std::string PortalCapture::RestoreToken() const {
    std::lock_guard lock(grantMutex);
    return grant.restoreToken;
}

bool PortalCapture::CursorEmbedded() const {
    std::lock_guard lock(grantMutex);
    return grant.cursorEmbedded;
}

bool PortalCapture::WindowOffered() const {
    std::lock_guard lock(grantMutex);
    return grant.windowOffered;
}

bool PortalCapture::CursorMetadata() const {
    std::lock_guard lock(grantMutex);
    return grant.cursorMetadata;
}

uint32_t PortalCapture::NodeId() const {
    std::lock_guard lock(grantMutex);
    return grant.nodeId;
}

void PortalCapture::Origin(int& x, int& y) const {
    std::lock_guard lock(grantMutex);
    x = grant.x;
    y = grant.y;
}

bool PortalCapture::AcquireFrame(VideoFrame& frame) {
    // Ended passes too, because the stream object outlives the session.
    const State s = state;
    if (s != State::Running && s != State::Ended)
        return false;
    return stream && stream->Acquire(frame);
}

void PortalCapture::ReleaseFrame() {
    const State s = state;
    if ((s == State::Running || s == State::Ended) && stream)
        stream->Release();
}

void PortalCapture::Cursor(StreamCursor& cursor) const {
    const State s = state;
    // Clears only the visibility, so the caller's image and serial stay for a later comparison.
    if ((s != State::Running && s != State::Ended) || !stream || !CursorMetadata()) {
        cursor.bVisible = false;
        return;
    }
    stream->Cursor(cursor);
}
