// Content that an encoder cannot squeeze: white noise in a small window on the X screen,
// redrawn by a thread of its own, and white noise played into the default sink of
// $PULSE_SERVER. With it, a recording's bit rate is the encoder's target, not how little
// a still desktop or silence needs.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include "session_support.h"
#include "temp_dir.h"

class NoiseScreen {
public:
    // An override-redirect window at (x, y) of the root window.
    NoiseScreen(int x, int y, int width, int height);
    ~NoiseScreen();
    NoiseScreen(const NoiseScreen&) = delete;
    NoiseScreen& operator=(const NoiseScreen&) = delete;
    bool Ok() const { return bOk; }

private:
    void Run();
    struct X;
    std::unique_ptr<X> x; // Xlib types stay out of this header
    bool bOk = false;
    std::atomic<bool> bStop{false};
    std::thread thread;
};

class NoiseSound {
public:
    explicit NoiseSound(int seconds);
    bool Ok() const { return player && player->Running(); }

private:
    TempDir dir;
    std::optional<BackgroundProcess> player;
};

// A 1 kHz stereo tone played into one named sink of $PULSE_SERVER for `seconds`.
class SinkTone {
public:
    SinkTone(const std::string& sink, int seconds);
    bool Ok() const { return player && player->Running(); }

private:
    TempDir dir;
    std::optional<BackgroundProcess> player;
};
