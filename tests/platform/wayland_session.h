// The headless Wayland session of scripts/with-services (scripts/services/60-wayland.sh)
// for the portal capture tests, and the moving test picture shown full screen on it.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "test_pattern.h"

extern char** environ;

struct WaylandSession {
    std::string runtimeDir, display, bus, swaySocket;

    // The session the services started, or nothing.
    static std::optional<WaylandSession> Find() {
        auto get = [](const char* name) {
            const char* v = std::getenv(name);
            return std::string(v ? v : "");
        };
        WaylandSession s{get("TIDRA_WAYLAND_RUNTIME_DIR"), get("TIDRA_WAYLAND_DISPLAY"),
                         get("TIDRA_WAYLAND_BUS"), get("TIDRA_WAYLAND_SWAYSOCK")};
        if (s.runtimeDir.empty() || s.bus.empty() || s.display.empty())
            return std::nullopt;
        return s;
    }

    // Times the portal backend would have asked the user to choose what to share.
    int ChooserRuns() const {
        std::ifstream log(runtimeDir + "/chooser.log");
        int lines = 0;
        for (std::string line; std::getline(log, line);)
            ++lines;
        return lines;
    }

    // Runs a program in the session (environment: its display and runtime directory);
    // gives its exit status, -1 when it could not run.
    int Run(std::vector<std::string> args) const {
        pid_t pid = Spawn(std::move(args));
        int status = 0;
        if (pid <= 0 || waitpid(pid, &status, 0) != pid)
            return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    int SwayMsg(const std::string& command) const {
        return Run({"swaymsg", "-s", swaySocket, command});
    }

    pid_t Spawn(std::vector<std::string> args) const {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string v = *e;
            if (v.rfind("WAYLAND_DISPLAY=", 0) != 0 && v.rfind("XDG_RUNTIME_DIR=", 0) != 0 &&
                v.rfind("DISPLAY=", 0) != 0)
                env.push_back(v);
        }
        env.push_back("WAYLAND_DISPLAY=" + display);
        env.push_back("XDG_RUNTIME_DIR=" + runtimeDir);
        env.push_back("SWAYSOCK=" + swaySocket);
        env.push_back("QT_QPA_PLATFORM=wayland");
        std::vector<char*> argv, envp;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
            return -1;
        return pid;
    }
};

// The test picture full screen for the life of the object.
class PatternWindow {
public:
    explicit PatternWindow(const WaylandSession& session)
        : pid(session.Spawn({TIDRA_WAYLAND_PATTERN})) {}
    ~PatternWindow() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    PatternWindow(const PatternWindow&) = delete;
    PatternWindow& operator=(const PatternWindow&) = delete;
    bool Started() const { return pid > 0; }

private:
    pid_t pid;
};

// Polls `done` until it holds or `limit` passes (a bound against hangs, not a figure).
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// PSNR in dB of a BGRx picture (top-left at `bits`) against the same rectangle of test
// picture `n` at (left, top); 100 for identical.
inline double PatternPsnr(const uint8_t* bits, int width, int height, int stride, uint32_t n,
                          int left = 0, int top = 0) {
    double sum = 0;
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(bits + size_t(y) * size_t(stride));
        for (int x = 0; x < width; ++x) {
            const uint32_t want = test_pattern::Pixel(x + left, y + top, n), got = row[x];
            for (int shift = 0; shift < 24; shift += 8) {
                const double d = double(int((want >> shift) & 0xFF) - int((got >> shift) & 0xFF));
                sum += d * d;
            }
        }
    }
    const double mse = sum / (double(width) * height * 3);
    return mse == 0 ? 100.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}
