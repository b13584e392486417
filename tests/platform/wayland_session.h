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
#include <filesystem>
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

    // While set, the user cancels the portal's question of what to share.
    void RefuseSharing(bool bRefuse) const {
        const std::filesystem::path mark = runtimeDir + "/refuse";
        if (bRefuse)
            std::ofstream{mark};
        else
            std::filesystem::remove(mark);
    }

    // The cursor modes the portal backend was asked for, one per request, in order (the
    // portal's bit values). The headless compositor draws its cursor into the output
    // itself, so a hidden cursor still shows in its pictures: what was asked is all a test
    // can see of it here.
    std::vector<int> CursorModesAsked() const {
        std::ifstream log(runtimeDir + "/portal-wlr.log");
        std::vector<int> modes;
        const std::string mark = "option cursor_mode:";
        for (std::string line; std::getline(log, line);)
            if (const size_t at = line.find(mark); at != std::string::npos)
                modes.push_back(std::atoi(line.c_str() + at + mark.size()));
        return modes;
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

#ifdef TIDRA_WAYLAND_PATTERN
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
#endif

// The user cancels every question of what to share for the life of the object.
class SharingRefused {
public:
    explicit SharingRefused(const WaylandSession& s) : session(s) { session.RefuseSharing(true); }
    ~SharingRefused() { session.RefuseSharing(false); }
    SharingRefused(const SharingRefused&) = delete;
    SharingRefused& operator=(const SharingRefused&) = delete;

private:
    const WaylandSession& session;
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

#ifdef TIDRA_WAYLAND_POINTER
// A pointer at (x, y) of the screen for the life of the object: the compositor draws its
// cursor there.
class PointerAt {
public:
    PointerAt(const WaylandSession& session, int x, int y)
        : ready(std::filesystem::temp_directory_path() /
                ("tidra-pointer-" + std::to_string(getpid()) + "-" + std::to_string(x) + "-" +
                 std::to_string(y))) {
        std::filesystem::remove(ready);
        pid = session.Spawn(
            {TIDRA_WAYLAND_POINTER, std::to_string(x), std::to_string(y), ready.string()});
        bReady = pid > 0 && WaitUntil([&] { return std::filesystem::exists(ready); });
    }
    ~PointerAt() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        std::filesystem::remove(ready);
    }
    PointerAt(const PointerAt&) = delete;
    PointerAt& operator=(const PointerAt&) = delete;
    bool Ready() const { return bReady; }

private:
    std::filesystem::path ready;
    pid_t pid = -1;
    bool bReady = false;
};
#endif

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
