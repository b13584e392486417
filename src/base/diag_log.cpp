/*
 * Appends time-stamped records to one process-wide file and flushes after each. The file is opened
 * by the first record or path request, with a single attempt until ResetDiagnosticLog allows
 * another. WriteLog formats into its own stack buffer first and takes the mutex only to open and
 * write, while DebugPrint goes to standard error and leaves the file alone.
 */
#include "base/diag_log.h"

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>

#include "base/paths.h"
#include "base/strings.h"

namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

struct DiagnosticLog {
    std::mutex mutex;
    std::unique_ptr<FILE, FileCloser> file;
    std::string path;
    bool bTried = false;

    // Opened on first use, so the program directory is known by then.
    void EnsureOpen() {
        // The flag, not the file pointer, decides, so a failed open is not retried and reported
        // again for every record. The caller holds the mutex.
        if (bTried)
            return;
        bTried = true;
        std::tm now = LocalNow();
        std::string dir = AppFile("log");
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        std::string candidate = dir + "/" + LogFileStem(now) + ".log";
        file.reset(std::fopen(candidate.c_str(), "wb"));
        if (!file) {
            std::fprintf(stderr, "Error Message: Creaete LogFile Failed (%s)\n", candidate.c_str());
            return;
        }
        path = candidate;
    }

    static std::tm LocalNow() {
        std::time_t t = std::time(nullptr);
        std::tm local{};
        localtime_r(&t, &local);
        return local;
    }
};

DiagnosticLog& TheLog() {
    static DiagnosticLog log;
    return log;
}

} // namespace

// tm_year counts from 1900 and tm_mon from 0, so 126 and 0 give "2026-01".
std::string LogFileStem(const std::tm& t) {
    return FormattedString("%u-%02u-%02u-%02u%02u-%02u", unsigned(t.tm_year + 1900),
                           unsigned(t.tm_mon + 1), unsigned(t.tm_mday), unsigned(t.tm_hour),
                           unsigned(t.tm_min), unsigned(t.tm_sec));
}

std::string DiagnosticPrefix(const std::tm& t) {
    return FormattedString("[%u-%02u-%02u %02u:%02u:%02u] :", unsigned(t.tm_year + 1900),
                           unsigned(t.tm_mon + 1), unsigned(t.tm_mday), unsigned(t.tm_hour),
                           unsigned(t.tm_min), unsigned(t.tm_sec));
}

void WriteLog(const char* format, ...) {
    char message[4096];
    va_list args;
    va_start(args, format);
    // Output beyond 4095 characters is cut off, and a line end there goes with it.
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);

    DiagnosticLog& log = TheLog();
    std::lock_guard lock(log.mutex);
    log.EnsureOpen();
    if (!log.file)
        return;
    // Taken under the lock, so the time stamps follow the order of the records in the file.
    std::string prefix = DiagnosticPrefix(DiagnosticLog::LocalNow());
    std::fputs(prefix.c_str(), log.file.get());
    std::fputs(message, log.file.get());
    std::fflush(log.file.get());
}

void DebugPrint(const char* format, ...) {
    if (!DebugOutputEnabled())
        return;
    char message[8192];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    std::fputs(message, stderr);
}

// Asking for the path opens the log if that has not been tried yet, so this call can create the
// file.
std::string DiagnosticLogPath() {
    DiagnosticLog& log = TheLog();
    std::lock_guard lock(log.mutex);
    log.EnsureOpen();
    return log.path;
}

void ResetDiagnosticLog() {
    DiagnosticLog& log = TheLog();
    std::lock_guard lock(log.mutex);
    log.file.reset();
    log.path.clear();
    log.bTried = false;
}
