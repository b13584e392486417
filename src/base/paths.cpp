/*
 * Resolves file names against one process-wide program directory, held in lpAppPath and worked out
 * on first use unless it was set before. Names are joined by plain concatenation, which relies on
 * the setters here ending the directory with a slash.
 */
#include "base/paths.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifndef TIDRA_DATA_DIR
#define TIDRA_DATA_DIR ""
#endif

namespace fs = std::filesystem;

std::string lpAppPath;

namespace {
std::string WithSlash(std::string p) {
    if (p.empty() || p.back() != '/')
        p.push_back('/');
    return p;
}
} // namespace

std::string ExecutableDirectory() {
    std::error_code ec;
    // The link leads to the running binary, so the working directory matters only as the fallback.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return WithSlash(fs::current_path(ec).string());
    return WithSlash(exe.parent_path().string());
}

const std::string& InitAppPath() {
    const char* home = std::getenv("TIDRA_HOME");
    // An empty TIDRA_HOME counts as unset.
    if (home && *home) {
        std::error_code ec;
        lpAppPath = WithSlash(fs::absolute(home, ec).lexically_normal().string());
    } else {
        lpAppPath = ExecutableDirectory();
    }
    return lpAppPath;
}

void SetAppPath(const std::string& path) {
    lpAppPath = WithSlash(path);
}

std::string AppFile(const std::string& relative) {
    if (lpAppPath.empty())
        InitAppPath();
    return lpAppPath + relative;
}

std::string AppDataPath(const std::string& relative) {
    std::string local = AppFile(relative);
    std::error_code ec;
    if (fs::exists(local, ec))
        return local;
    std::string builtIn = WithSlash(TIDRA_DATA_DIR) + relative;
    if (fs::exists(builtIn, ec))
        return builtIn;
    // With neither file present the caller gets the program directory's path and must handle its
    // absence.
    return local;
}
