// A PipeWire video stream (libpipewire-0.3) read on PipeWire's own thread, with the newest
// picture handed to one reader without a copy: the reader gets the mapped buffer itself.
//
// Pictures are raw 32-bit BGRx/BGRA or RGBx/RGBA in shared-memory (memfd) or mapped buffers.
// The producer never waits for the reader and the reader never waits for PipeWire: each
// picture that arrives replaces the one not yet taken (that one goes back to the producer
// at once), and a taken picture goes back when the reader releases it or takes the next.
//
// Threads: Acquire and Release from one reader thread; Ended and Frames from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/screencast_portal.h"

enum class FrameLayout { Bgrx, Rgbx };

// A picture held by the reader. The bytes stay valid until Release or the next Acquire.
struct VideoFrame {
    const uint8_t* data = nullptr; // the top-left pixel
    int width = 0, height = 0, stride = 0;
    FrameLayout layout = FrameLayout::Bgrx;
};

// The pointer as a producer describes it beside its pictures (the portal's metadata cursor
// mode), in the pictures' own coordinates.
struct StreamCursor {
    bool bVisible = false;
    int x = 0, y = 0;       // the pointer's position in the picture
    int xhot = 0, yhot = 0; // the hotspot inside the image
    int width = 0, height = 0;
    uint64_t serial = 0;          // changes whenever the image does
    std::vector<uint32_t> pixels; // premultiplied 0xAARRGGBB, width x height
};

class PipeWireStream {
public:
    // Connects through `fd` (a PipeWire connection, such as the portal opens) to the video
    // node `node`. Null, with the reason in `error`, when it cannot.
    static std::unique_ptr<PipeWireStream> Connect(UniqueFd fd, uint32_t node, std::string& error);
    ~PipeWireStream();
    PipeWireStream(const PipeWireStream&) = delete;
    PipeWireStream& operator=(const PipeWireStream&) = delete;

    // The newest picture not taken yet; false when none has arrived since the last one.
    bool Acquire(VideoFrame& frame);
    // Gives the picture taken last back to the producer.
    void Release();
    // The producer's latest word on the pointer (nothing visible when it never said). The
    // image is copied only when `cursor` holds another serial than the stream's.
    void Cursor(StreamCursor& cursor) const;

    // The stream is gone (the node was removed, the connection broke, an error).
    bool Ended() const { return bEnded; }
    // Pictures arrived so far (each replacing the one before if it was not taken).
    uint64_t Frames() const { return frames; }

private:
    PipeWireStream();
    struct Impl;
    std::unique_ptr<Impl> impl;
    std::atomic<bool> bEnded{false};
    std::atomic<uint64_t> frames{0};
};
