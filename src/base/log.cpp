/*
 * Sends each message through WriteLine, which under one state mutex writes to the run's file, to
 * standard error when debugging, and to every live LogCapture. CrashError then calls the crash
 * handler and, unless that throws, ends the process. Locks are taken in a fixed order, the state
 * mutex before a capture's own. The state mutex is not recursive, so nothing running under it may
 * log.
 */
#include "base/log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "base/strings.h"

// Declared at global scope because LogCapture names it as a friend; inside the unnamed namespace
// it would be a different function without access to the captured lines.
void DeliverToCaptures(const std::string& line);

namespace {

struct LogState {
    std::mutex mutex;
    std::ofstream file;
    std::string allocator = "DebugAlloc";
    CrashHandler crashHandler;
    std::vector<LogCapture*> captures;
    bool debug = false;
};

LogState& State() {
    static LogState state;
    return state;
}

std::string TimePrefix() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d: ", local.tm_hour, local.tm_min, local.tm_sec);
    return buf;
}

void WriteLine(const std::string& line) {
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    if (s.file.is_open()) {
        s.file << TimePrefix() << line << '\n';
        // Flushed line by line because CrashError leaves through std::_Exit, which does not
        // destroy the stream and so would lose buffered text.
        s.file.flush();
    }
    if (s.debug)
        std::fprintf(stderr, "%s\n", line.c_str());
    DeliverToCaptures(line);
}

} // namespace

void DeliverToCaptures(const std::string& line) {
    // Called with the state mutex held; each capture has its own lock for readers.
    for (LogCapture* capture : State().captures) {
        std::lock_guard lock(capture->mutex);
        capture->lines.push_back(line);
    }
}

void Log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = VFormattedString(format, args);
    va_end(args);
    WriteLine(text);
}

void AppWarning(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = VFormattedString(format, args);
    va_end(args);
    WriteLine("Warning: " + text);
}

void CrashError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = VFormattedString(format, args);
    va_end(args);
    WriteLine("Fatal error: " + text);
    // The handler is copied and then called with the mutex released; one that logs or sets a new
    // handler would otherwise lock the same mutex twice.
    CrashHandler handler;
    {
        std::lock_guard lock(State().mutex);
        handler = State().crashHandler;
    }
    if (handler)
        handler(text);
    std::fprintf(stderr, "Fatal error: %s\n", text.c_str());
    // std::_Exit need not flush C streams and runs no destructors or atexit functions, so open
    // output is flushed here.
    std::fflush(nullptr);
    std::_Exit(1);
}

void SetCrashHandler(CrashHandler handler) {
    std::lock_guard lock(State().mutex);
    State().crashHandler = std::move(handler);
}

bool InitXTLog(const std::string& path) {
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    // Opening a stream that is already open fails, so the previous log is closed first.
    if (s.file.is_open())
        s.file.close();
    s.file.open(path, std::ios::out | std::ios::trunc);
    return s.file.is_open();
}

void CloseXTLog() {
    std::lock_guard lock(State().mutex);
    State().file.close();
}

bool InitXT(const std::string& logFile, const std::string& allocatorName) {
    ResetXTAllocator(allocatorName);
    // Unset, empty or starting with '0' leaves the switch as it is; "1" or "yes" turns it on.
    if (const char* debug = std::getenv("TIDRA_DEBUG"); debug && *debug && *debug != '0')
        SetDebugOutput(true);
    if (!logFile.empty())
        return InitXTLog(logFile);
    return true;
}

void ResetXTAllocator(const std::string& allocatorName) {
    std::lock_guard lock(State().mutex);
    State().allocator = allocatorName;
}

const std::string& CurrentAllocatorName() {
    std::lock_guard lock(State().mutex);
    return State().allocator;
}

void SetDebugOutput(bool on) {
    std::lock_guard lock(State().mutex);
    State().debug = on;
}

bool DebugOutputEnabled() {
    std::lock_guard lock(State().mutex);
    return State().debug;
}

LogCapture::LogCapture() {
    std::lock_guard lock(State().mutex);
    State().captures.push_back(this);
}

LogCapture::~LogCapture() {
    // Taking the state mutex waits for a delivery in progress, so no thread writes into a capture
    // that is being destroyed.
    std::lock_guard lock(State().mutex);
    auto& v = State().captures;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

std::vector<std::string> LogCapture::Lines() const {
    std::lock_guard lock(mutex);
    return lines;
}

int LogCapture::Count(const std::string& text) const {
    std::lock_guard lock(mutex);
    // Counts lines, not occurrences: a line with the text twice adds one.
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.find(text) != std::string::npos;
    }));
}

void LogCapture::Clear() {
    std::lock_guard lock(mutex);
    lines.clear();
}

ScopedCrashThrows::ScopedCrashThrows() {
    SetCrashHandler([](const std::string& message) { throw CrashException(message); });
}

ScopedCrashThrows::~ScopedCrashThrows() {
    // Leaves no handler installed, whatever was set before.
    SetCrashHandler(nullptr);
}
