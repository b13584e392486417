// The CPU renderer's way onto the preview window: an X image in shared memory (MIT-SHM)
// of the window's size that the renderer draws the preview into, put on the window by
// XShmPutImage. Without the extension (a remote display) a plain XPutImage of the same
// image. Its own X connection, used by one thread at a time (the renderer's caller).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class CPUPreview {
public:
    // Null when the display cannot be opened or the window is not usable.
    static std::unique_ptr<CPUPreview> Open(uint64_t window, const std::string& display);
    ~CPUPreview();
    CPUPreview(const CPUPreview&) = delete;
    CPUPreview& operator=(const CPUPreview&) = delete;

    // The window's current size.
    void Size(uint32_t& width, uint32_t& height);
    // A new image of the size; its BGRX rows and pitch. False when none could be made.
    bool Resize(uint32_t width, uint32_t height, uint8_t*& pixels, uint32_t& pitch);
    // Shows the image's top-left width x height on the window and waits until the server
    // has read it (so the next frame may draw into it).
    void Put(uint32_t width, uint32_t height);
    bool SharedMemory() const;

private:
    CPUPreview() = default;
    void Release();
    struct X;
    std::unique_ptr<X> x;
};
