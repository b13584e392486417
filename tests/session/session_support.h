// What the session tests share: a program directory of their own with a profile and a scene
// file, the session tool run as a child process, the independent decoders' answers, and the
// two things a test puts on the real services: a known picture on the X screen and a tone
// in the sound server.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

#include "temp_dir.h"

// Output of a finished child process. A child that outlives its bound is killed and
// reported with bTimedOut, so a hanging session fails the test instead of stalling the suite.
struct ProcessResult {
    int exitCode = -1;
    bool bTimedOut = false;
    std::string out, err;
    std::string All() const { return out + err; }
};

// Environment changes for a child: a value sets the variable, nullopt removes it.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

// Called with all the child has written to its output so far, each time that grows.
using OutputWatch = std::function<void(const std::string& out)>;

ProcessResult RunProcess(const std::vector<std::string>& argv, const EnvChanges& env = {},
                         int boundSeconds = 60, const OutputWatch& watch = {});

// A child left running (a tone, a puller) until Stop or destruction.
class BackgroundProcess {
public:
    explicit BackgroundProcess(const std::vector<std::string>& argv);
    ~BackgroundProcess() { Stop(); }
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;
    bool Running() const { return pid > 0; }
    void Stop();

private:
    pid_t pid = -1;
};

// The session's capture size in the end-to-end tests: small enough for software GL and
// x264 on a shared machine, a region of the screen the test paints.
inline constexpr int kCaptureWidth = 640;
inline constexpr int kCaptureHeight = 360;
// Rows from here down carry the moving bar; above it the picture never changes.
inline constexpr int kMovingTop = 288;

// The unchanging part of the test picture at (x, y): colour bars over a grey ramp.
void PatternPixel(int x, int y, uint8_t rgb[3]);

// A program directory: global settings choosing profile "Test", the profile and a scene
// file whose one scene captures the painted region of the screen.
class ProgramHome {
public:
    ProgramHome();
    std::string Path(const std::string& rel = "") const;
    void Write(const std::string& rel, const std::string& text) const;
    // The profile: [Video] and [Publish] keys as tests usually want them, each section with
    // the given lines added (a SavePath among them replaces the usual one), then `extra`
    // sections.
    void WriteProfile(const std::string& videoLines = "", const std::string& publishLines = "",
                      const std::string& extra = "") const;
    void WriteScenes(const std::string& sources) const;
    static std::string ScreenSource();

    // tidra-session with --home set and the given arguments.
    ProcessResult RunSession(const std::vector<std::string>& args, const EnvChanges& env = {},
                             int boundSeconds = 60, const OutputWatch& watch = {}) const;

private:
    TempDir dir;
};

std::string SessionBinary();
std::string ReadAll(const std::string& file);
// The number in the tool's summary line "..., N encoded, ...", or -1.
int EncodedFramesOf(const std::string& toolOutput);
// The frames the tool's summary says lagged ("(N lagged)"), or -1.
int LaggedFramesOf(const std::string& toolOutput);
bool HaveTool(const std::string& name);

// ffprobe's streams and format as JSON (null when ffprobe cannot read the file); `warnings`
// gets whatever it printed at warning level.
nlohmann::json Probe(const std::string& fileOrUrl, std::string* warnings = nullptr);
const nlohmann::json* StreamOf(const nlohmann::json& probe, const std::string& type);

// The decoded video as RGB frames of the given size.
std::vector<std::vector<uint8_t>> DecodeVideoRGB(const std::string& file, int width, int height);
// The decoded audio as interleaved stereo float samples at 44.1 kHz.
std::vector<float> DecodeAudioStereo(const std::string& file);

// PSNR of a decoded frame against the unchanging part of the pattern (rows above
// kMovingTop).
double PatternPSNR(const std::vector<uint8_t>& rgb, int width);
// The strongest frequency (10 Hz steps, 100..5000 Hz) of one channel of a stretch of
// interleaved stereo audio, and the share of the stretch's power it holds.
struct Peak {
    double frequency = 0, share = 0;
};
Peak StrongestFrequency(const std::vector<float>& stereo, size_t firstFrame, size_t frames,
                        int channel);

// A full-screen override-redirect window on $DISPLAY showing the pattern, with a white
// bar moving across the bottom rows of the captured region, redrawn by a thread of its own.
class ScreenPattern {
public:
    ScreenPattern();
    ~ScreenPattern();
    ScreenPattern(const ScreenPattern&) = delete;
    ScreenPattern& operator=(const ScreenPattern&) = delete;
    bool Ok() const { return bOk; }

private:
    void Run();
    struct X;
    std::unique_ptr<X> x; // Xlib types stay out of this header
    bool bOk = false;
    std::atomic<bool> bStop{false};
    std::thread thread;
};

// A 1 kHz stereo tone played into the default sink of $PULSE_SERVER for `seconds`.
class Tone {
public:
    explicit Tone(int seconds);
    bool Ok() const { return player && player->Running(); }

private:
    TempDir dir;
    std::optional<BackgroundProcess> player;
};
