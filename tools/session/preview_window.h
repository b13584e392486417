// A plain X11 window for the session's preview, owned for the tool's lifetime.
#pragma once

#include <cstdint>
#include <string>

struct _XDisplay;

class PreviewWindow {
public:
    PreviewWindow() = default;
    ~PreviewWindow();
    PreviewWindow(const PreviewWindow&) = delete;
    PreviewWindow& operator=(const PreviewWindow&) = delete;

    // False (with the reason in `error`) when there is no X display.
    bool Create(uint32_t width, uint32_t height, std::string& error);
    uint64_t Id() const { return window; }
    // Answers the window manager and the server (expose, close) without blocking.
    void Pump();

private:
    _XDisplay* display = nullptr;
    uint64_t window = 0;
};
