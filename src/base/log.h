// Logging and failure reporting for every subsystem.
//
// Log/AppWarning write one line to the run's log (opened by InitXTLog) and, when the
// debug switch is on, to standard error. AppWarning is for recoverable problems: the
// caller logs and carries on. CrashError is for set-up failures the program cannot
// survive: it logs the message, hands it to the crash handler (the UI shows it; tests
// may throw CrashException from the handler to observe it) and ends the process.
//
// All functions here are safe to call from any thread.
#pragma once

#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#define TIDRA_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))

void Log(const char* format, ...) TIDRA_PRINTF(1, 2);
void AppWarning(const char* format, ...) TIDRA_PRINTF(1, 2);
[[noreturn]] void CrashError(const char* format, ...) TIDRA_PRINTF(1, 2);

// Thrown by the test crash handler (see ScopedCrashThrows) so a fatal path can be asserted.
struct CrashException : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Called with the fatal message before the process ends. If it throws, the exception
// propagates out of CrashError instead of ending the process.
using CrashHandler = std::function<void(const std::string& message)>;
void SetCrashHandler(CrashHandler handler);

// Opens (truncating) the run's log file; later Log lines go there. Nonzero on success.
bool InitXTLog(const std::string& path);
void CloseXTLog();

// Base library start-up. logFile may be empty (no log yet). The allocator name is
// recorded only: allocation goes through the standard allocator.
bool InitXT(const std::string& logFile, const std::string& allocatorName);
void ResetXTAllocator(const std::string& allocatorName);
const std::string& CurrentAllocatorName();

// The debug switch: when on, Log lines and DebugPrint also go to standard error. InitXT
// turns it on when the environment has TIDRA_DEBUG=1.
void SetDebugOutput(bool on);
bool DebugOutputEnabled();

// Collects every Log/AppWarning line written while it lives (all threads). For tests
// and for callers that need to show what went wrong.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> Lines() const;
    // Number of captured lines containing the text.
    int Count(const std::string& text) const;
    bool Contains(const std::string& text) const { return Count(text) > 0; }
    void Clear();

private:
    friend void DeliverToCaptures(const std::string& line);
    mutable std::mutex mutex;
    std::vector<std::string> lines;
};

// Makes CrashError throw CrashException while it lives (tests).
class ScopedCrashThrows {
public:
    ScopedCrashThrows();
    ~ScopedCrashThrows();
    ScopedCrashThrows(const ScopedCrashThrows&) = delete;
    ScopedCrashThrows& operator=(const ScopedCrashThrows&) = delete;
};
