/*
 * Runs child processes with bounded time and captured output, and builds on that everything the
 * session tests need. RunProcess is the centre: ProgramHome::RunSession, HaveTool, Probe and the
 * two decoders all go through it and then interpret the text or bytes it collected. ProgramHome
 * must have its profile and scenes written before a session is run from it. ScreenPattern paints
 * the picture defined by PatternPixel, and PatternPSNR measures decoded frames against that same
 * function, so the painted and the expected picture cannot drift apart.
 */
#include "session_support.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <poll.h>
#include <regex>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/x11_connection.h"

extern char** environ;

namespace {

// Both ends are close-on-exec, so a child keeps only the copies that Spawn puts on its descriptors
// 1 and 2. A stray write end in some other child would hold back the end of file that RunProcess
// waits for.
struct Pipe {
    int fd[2] = {-1, -1};
    Pipe() {
        if (pipe2(fd, O_CLOEXEC) != 0)
            fd[0] = fd[1] = -1;
    }
    ~Pipe() {
        for (int f : fd)
            if (f >= 0)
                close(f);
    }
    // The parent has to drop its own write end after spawning, or read would never report end of
    // file. Setting -1 keeps the destructor from closing the same number twice.
    void CloseWrite() {
        if (fd[1] >= 0)
            close(fd[1]);
        fd[1] = -1;
    }
};

// Every changed name is first left out of the inherited entries and only then added with its new
// value, so no name appears twice. With A=0, B=2 and C=3 inherited, the changes A to "1" and B to
// nullopt give C=3, A=1.
std::vector<std::string> ChildEnvironment(const EnvChanges& changes) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        if (!changes.contains(name))
            env.push_back(entry);
    }
    for (const auto& [name, value] : changes)
        if (value)
            env.push_back(name + "=" + *value);
    return env;
}

// The pointers lead into the given strings, which must stay alive and unchanged while the result
// is in use. The closing null marks the end of the array for the exec family.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Returns the child's pid, or -1 when it could not be started. The program is looked up on PATH,
// its input is /dev/null so it cannot wait for a terminal, and the duplicates on 1 and 2 lose the
// close-on-exec flag of their originals.
pid_t Spawn(const std::vector<std::string>& argv, const EnvChanges& env, int outFd, int errFd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    std::vector<std::string> args = argv;
    std::vector<std::string> envStrings = ChildEnvironment(env);
    std::vector<char*> cArgs = CStrings(args);
    std::vector<char*> cEnv = CStrings(envStrings);
    pid_t pid = -1;
    if (posix_spawnp(&pid, cArgs[0], &actions, nullptr, cArgs.data(), cEnv.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Follows the shell's convention for a child ended by a signal: SIGKILL (9) gives 137, SIGTERM
// (15) gives 143.
int ExitCodeOf(int status) {
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

} // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, const EnvChanges& env,
                         int boundSeconds, const OutputWatch& watch) {
    ProcessResult result;
    Pipe out, err;
    pid_t pid = Spawn(argv, env, out.fd[1], err.fd[1]);
    out.CloseWrite();
    err.CloseWrite();
    // exitCode keeps its initial -1 here and bTimedOut stays false, so a failed start can be told
    // from a timeout.
    if (pid < 0) {
        result.err = "could not start " + argv[0];
        return result;
    }
    auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(boundSeconds);
    pollfd fds[2] = {{out.fd[0], POLLIN, 0}, {err.fd[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    // Both pipes are drained in one loop, since a child blocked on a full error pipe would never
    // finish its output. The loop ends when both streams have closed, not when the time is up.
    while (open > 0) {
        // The flag makes the kill happen once. Reading goes on afterwards, so what the child wrote
        // before it was killed still reaches the result.
        if (std::chrono::steady_clock::now() > bound && !result.bTimedOut) {
            result.bTimedOut = true;
            kill(pid, SIGKILL);
        }
        // The 200 ms limit brings the loop back to the time check even when the child prints
        // nothing.
        if (poll(fds, 2, 200) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            // A writer that closes without further data may raise POLLHUP alone, so it has to lead
            // to the read that returns 0 and lowers the open count.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, size_t(n));
                if (i == 0 && watch)
                    watch(result.out);
            } else if (n == 0 || errno != EINTR) {
                // poll skips negative descriptors. Only this copy is cleared; the Pipe still holds
                // the real number and closes it.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitCode = ExitCodeOf(status);
    return result;
}

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv) {
    int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    pid = Spawn(argv, {}, devNull, devNull);
    close(devNull);
}

// May be called repeatedly: clearing pid makes a later call, such as the destructor's, do nothing
// instead of signalling a number the system may have reused. The wait blocks until the child has
// ended and reaps it.
void BackgroundProcess::Stop() {
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
}

//------------------------------------------------------------------------------------------

void PatternPixel(int x, int y, uint8_t rgb[3]) {
    static constexpr uint8_t kBars[8][3] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235},
                                            {16, 235, 16},   {235, 16, 235}, {235, 16, 16},
                                            {16, 16, 235},   {16, 16, 16}};
    // kMovingTop / 2 is 144, so rows 0 to 143 hold the bars, 144 to 287 the ramp, and the rows
    // below a flat grey behind the moving bar.
    if (y < kMovingTop / 2) {
        // Each bar is 80 pixels wide: x = 79 gives 0, x = 80 gives 1, x = 639 gives 7. The min
        // keeps an x beyond the capture width inside the table.
        const uint8_t* bar = kBars[std::min(7, x * 8 / kCaptureWidth)];
        rgb[0] = bar[0], rgb[1] = bar[1], rgb[2] = bar[2];
    } else if (y < kMovingTop) {
        // Runs from 16 at x = 0 to 235 at x = 639; x = 320 gives 16 + 109 = 125.
        uint8_t v = uint8_t(16 + (219 * x) / (kCaptureWidth - 1));
        rgb[0] = rgb[1] = rgb[2] = v;
    } else {
        rgb[0] = rgb[1] = rgb[2] = 40;
    }
}

ProgramHome::ProgramHome() {
    std::filesystem::create_directories(dir.path / "profiles");
    // The profile name has to match the profiles/Test.ini that WriteProfile creates.
    Write("global.ini", "[General]\nProfile=Test\nLastAppVersion=1106\n");
}

std::string ProgramHome::Path(const std::string& rel) const {
    return rel.empty() ? dir.str() : dir / rel;
}

void ProgramHome::Write(const std::string& rel, const std::string& text) const {
    std::filesystem::path p = dir.path / rel;
    std::filesystem::create_directories(p.parent_path());
    // Replaces any earlier content. The temporary stream closes at the end of the statement, so
    // the file is complete when Write returns.
    std::ofstream(p, std::ios::binary) << text;
}

void ProgramHome::WriteProfile(const std::string& videoLines, const std::string& publishLines,
                               const std::string& extra) const {
    // Position decides the section: videoLines fall under [Video], publishLines under [Publish],
    // and extra must open with a section header of its own. Each non-empty piece must end in a
    // newline, or the text after it joins its last line.
    Write("profiles/Test.ini", "[Video]\nFPS=30\nBaseWidth=" + std::to_string(kCaptureWidth) +
                                   "\nBaseHeight=" + std::to_string(kCaptureHeight) + "\n" +
                                   videoLines + "[Publish]\n" +
                                   (publishLines.find("SavePath=") == std::string::npos
                                        ? "SavePath=" + Path("save") + "\n"
                                        : "") +
                                   publishLines + extra);
}

// The region starts at the screen's top left corner, where ScreenPattern draws its image.
std::string ProgramHome::ScreenSource() {
    const std::string w = std::to_string(kCaptureWidth), h = std::to_string(kCaptureHeight);
    return "screen : { class : DesktopImageSource data : { captureType : 0 captureX : 0 "
           "captureY : 0 captureCX : " +
           w + " captureCY : " + h + " captureMouse : 0 } x : 0 y : 0 cx : " + w + " cy : " + h +
           " }\n";
}

void ProgramHome::WriteScenes(const std::string& sources) const {
    Write("scenes.xconfig",
          "scenes : {\nMain : { class : Scene sources : {\n" + sources + "} }\n}\n");
}

ProcessResult ProgramHome::RunSession(const std::vector<std::string>& args, const EnvChanges& env,
                                      int boundSeconds, const OutputWatch& watch) const {
    std::vector<std::string> argv{SessionBinary(), "--home", Path()};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv, env, boundSeconds, watch);
}

std::string SessionBinary() {
    return std::string(TIDRA_BINARY_DIR) + "/bin/tidra-session";
}

// A file that cannot be opened reads as an empty string.
std::string ReadAll(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int EncodedFramesOf(const std::string& toolOutput) {
    std::smatch m;
    static const std::regex kSummary(R"((\d+) encoded, )");
    return std::regex_search(toolOutput, m, kSummary) ? std::stoi(m[1]) : -1;
}

int LaggedFramesOf(const std::string& toolOutput) {
    std::smatch m;
    static const std::regex kSummary(R"(\((\d+) lagged\))");
    return std::regex_search(toolOutput, m, kSummary) ? std::stoi(m[1]) : -1;
}

// The name goes into the shell line as it is, so it must be a plain command name.
bool HaveTool(const std::string& name) {
    return RunProcess({"sh", "-c", "command -v " + name}, {}, 10).exitCode == 0;
}

// Callers should test is_object(): a failing ffprobe gives null, and unparsable output gives a
// discarded value, because parse is told not to throw. The read timeout is in microseconds, so a
// silent URL ends after 10 s, well inside the 30 s bound. Warnings are filled in on failure too.
nlohmann::json Probe(const std::string& fileOrUrl, std::string* warnings) {
    ProcessResult r = RunProcess({"ffprobe", "-v", "warning", "-rw_timeout", "10000000",
                                  "-show_streams", "-show_format", "-of", "json", fileOrUrl},
                                 {}, 30);
    if (warnings)
        *warnings = r.err;
    if (r.exitCode != 0)
        return nullptr;
    return nlohmann::json::parse(r.out, nullptr, false);
}

// Returns the first stream of that type as a pointer into probe, so probe must outlive it and must
// not be a temporary.
const nlohmann::json* StreamOf(const nlohmann::json& probe, const std::string& type) {
    if (!probe.is_object() || !probe.contains("streams"))
        return nullptr;
    for (const nlohmann::json& s : probe["streams"])
        if (s.value("codec_type", "") == type)
            return &s;
    return nullptr;
}

std::vector<std::vector<uint8_t>> DecodeVideoRGB(const std::string& file, int width, int height) {
    // Every decoded frame once (no frame-rate duplication), and read with the BT.709
    // matrix the conversion shaders use: the stream does not say which it is, and a decoder
    // left to guess takes BT.601 at this size.
    ProcessResult r = RunProcess({"ffmpeg", "-v", "error", "-i", file, "-map", "0:v:0", "-vsync",
                                  "passthrough", "-vf", "scale=in_color_matrix=bt709:in_range=tv",
                                  "-f", "rawvideo", "-pix_fmt", "rgb24", "-"},
                                 {}, 60);
    std::vector<std::vector<uint8_t>> frames;
    // The filter does not resize, so width and height must be the stream's true, non-zero size or
    // the cuts fall in the wrong places. At 640x360 a frame is 691200 bytes; an incomplete last
    // frame is dropped.
    size_t frameSize = size_t(width) * size_t(height) * 3;
    for (size_t at = 0; at + frameSize <= r.out.size(); at += frameSize)
        frames.emplace_back(r.out.begin() + long(at), r.out.begin() + long(at + frameSize));
    return frames;
}

std::vector<float> DecodeAudioStereo(const std::string& file) {
    ProcessResult r = RunProcess({"ffmpeg", "-v", "error", "-i", file, "-map", "0:a:0", "-f",
                                  "f32le", "-ac", "2", "-ar", "44100", "-"},
                                 {}, 60);
    // Counts single samples, two per stereo frame, so one second gives 88200. The bytes are copied
    // as they are, which relies on a little-endian host.
    std::vector<float> samples(r.out.size() / sizeof(float));
    std::memcpy(samples.data(), r.out.data(), samples.size() * sizeof(float));
    return samples;
}

// The frame must hold at least kMovingTop rows of the given width. If every channel is off by 5,
// the mean square is 25 and the result is about 34.2 dB; an exact match gives 99 instead of
// infinity.
double PatternPSNR(const std::vector<uint8_t>& rgb, int width) {
    double squared = 0;
    size_t count = 0;
    for (int y = 0; y < kMovingTop; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t expected[3];
            PatternPixel(x, y, expected);
            const uint8_t* got = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
            for (int c = 0; c < 3; ++c) {
                double d = double(got[c]) - double(expected[c]);
                squared += d * d;
            }
            count += 3;
        }
    double mse = squared / double(count);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The stretch must lie inside the audio, as the indexes are not checked. A pure tone on the 10 Hz
// grid gets a share near 1, two equally loud tones about 0.5 each. Silence or an empty stretch
// returns zeros, which also avoids dividing by zero.
Peak StrongestFrequency(const std::vector<float>& stereo, size_t firstFrame, size_t frames,
                        int channel) {
    Peak peak;
    double total = 0;
    for (size_t i = 0; i < frames; ++i) {
        double s = stereo[(firstFrame + i) * 2 + size_t(channel)];
        total += s * s;
    }
    if (total == 0)
        return peak;
    double best = 0;
    for (int f = 100; f <= 5000; f += 10) {
        // Goertzel: the power of one frequency over the stretch.
        double coeff = 2.0 * std::cos(2.0 * std::numbers::pi * f / 44100.0);
        double s1 = 0, s2 = 0;
        for (size_t i = 0; i < frames; ++i) {
            double s = stereo[(firstFrame + i) * 2 + size_t(channel)] + coeff * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
        if (power > best) {
            best = power;
            peak.frequency = f;
        }
    }
    // A pure tone's Goertzel power over N samples is (N A / 2)^2 against a total of N A^2 / 2.
    peak.share = best * 2.0 / (double(frames) * total);
    return peak;
}

//------------------------------------------------------------------------------------------

struct ScreenPattern::X {
    Display* display = nullptr;
    Window window = 0;
    GC gc = nullptr;
    XImage* image = nullptr; // owns the pixel buffer, freed by XDestroyImage
    int screenWidth = 0, screenHeight = 0;
    // Copes with a half-built pattern, as the constructor can return early. The connection goes
    // last because the other calls need it.
    ~X() {
        if (!display)
            return;
        if (image)
            XDestroyImage(image);
        if (gc)
            XFreeGC(display, gc);
        if (window)
            XDestroyWindow(display, window);
        CloseXConnection(display);
    }
};

// bOk is set only once the picture is on the screen, so each early return leaves Ok() false and no
// thread running. After the thread starts, it alone uses the connection until the destructor has
// joined it.
ScreenPattern::ScreenPattern() : x(std::make_unique<X>()) {
    x->display = OpenXConnection(nullptr);
    if (!x->display)
        return;
    Display* d = x->display;
    int screen = DefaultScreen(d);
    x->screenWidth = DisplayWidth(d, screen);
    x->screenHeight = DisplayHeight(d, screen);
    // The pixel values below are packed as 8 bits each of red, green and blue, which needs a
    // 24-bit screen.
    if (DefaultDepth(d, screen) != 24)
        return;
    XSetWindowAttributes attributes{};
    // Keeps a window manager from moving or framing the window, which would shift the picture away
    // from the captured region.
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(d, screen);
    x->window = XCreateWindow(d, RootWindow(d, screen), 0, 0, unsigned(x->screenWidth),
                              unsigned(x->screenHeight), 0, CopyFromParent, InputOutput,
                              CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    x->gc = XCreateGC(d, x->window, 0, nullptr);
    // Must come from malloc, because XDestroyImage releases the buffer with free.
    auto* pixels = static_cast<char*>(std::malloc(size_t(kCaptureWidth) * kCaptureHeight * 4));
    x->image = XCreateImage(d, DefaultVisual(d, screen), 24, ZPixmap, 0, pixels,
                            unsigned(kCaptureWidth), unsigned(kCaptureHeight), 32, 0);
    if (!x->image) {
        std::free(pixels);
        return;
    }
    for (int py = 0; py < kCaptureHeight; ++py)
        for (int px = 0; px < kCaptureWidth; ++px) {
            uint8_t rgb[3];
            PatternPixel(px, py, rgb);
            XPutPixel(x->image, px, py,
                      (unsigned long)rgb[0] << 16 | (unsigned long)rgb[1] << 8 | rgb[2]);
        }
    XMapRaised(d, x->window);
    XPutImage(d, x->window, x->gc, x->image, 0, 0, 0, 0, unsigned(kCaptureWidth),
              unsigned(kCaptureHeight));
    // Waits until the server has handled the drawing, so the pattern is up before the constructor
    // returns.
    XSync(d, False);
    bOk = true;
    thread = std::thread([this] { Run(); });
}

// The join comes before the members are destroyed, so the connection in x outlives the thread's
// last drawing call.
ScreenPattern::~ScreenPattern() {
    bStop = true;
    if (thread.joinable())
        thread.join();
}

void ScreenPattern::Run() {
    Display* d = x->display;
    const int barWidth = 40;
    for (int step = 0; !bStop; ++step) {
        // The bar moves 8 pixels a step over a range of 600, so it goes 0, 8, up to 592 and
        // returns to 0 after 75 steps.
        int left = (step * 8) % (kCaptureWidth - barWidth);
        // The whole picture again (an exposure may have cleared it), then the bar.
        XPutImage(d, x->window, x->gc, x->image, 0, 0, 0, 0, unsigned(kCaptureWidth),
                  unsigned(kCaptureHeight));
        XSetForeground(d, x->gc, 0xFFFFFF);
        // Covers rows 296 to 351, leaving eight flat rows between the bar and the part that
        // PatternPSNR measures.
        XFillRectangle(d, x->window, x->gc, left, kMovingTop + 8, unsigned(barWidth),
                       unsigned(kCaptureHeight - kMovingTop - 16));
        XSync(d, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

Tone::Tone(int seconds) {
    const std::string file = dir / "tone.raw";
    std::vector<int16_t> samples(size_t(seconds) * 44100 * 2);
    // Both channels get the same value. 1000 Hz lies exactly on a step of StrongestFrequency's
    // search, and the 12000 peak stays well below the 16-bit limit of 32767.
    for (size_t i = 0; i < samples.size() / 2; ++i) {
        auto v = int16_t(
            std::lround(12000.0 * std::sin(2.0 * std::numbers::pi * 1000.0 * double(i) / 44100.0)));
        samples[i * 2] = samples[i * 2 + 1] = v;
    }
    // The temporary stream closes here, so pacat finds the whole file when it starts.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()),
               std::streamsize(samples.size() * sizeof(int16_t)));
    player.emplace(std::vector<std::string>{"pacat", "--playback", "--raw", "--format=s16le",
                                            "--rate=44100", "--channels=2", file});
}
