/*
 * Wraps clocks, sleeping and the file system in calls that report failure through their return
 * value. The std::error_code overloads keep file system errors from being thrown. File contents
 * are read and written whole, which is how ConfigFile uses them.
 */
#include "base/os.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "base/strings.h"

namespace fs = std::filesystem;

// The steady clock does not jump when the system time is set, so differences are meaningful but
// the value is no calendar time.
uint64_t OSGetTime() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

uint64_t OSGetTimeMicro() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void OSSleep(unsigned milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

int OSGetTotalCores() {
    unsigned n = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the count is unknown.
    return n == 0 ? 1 : static_cast<int>(n);
}

bool OSFileExists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

bool OSDirectoryExists(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool OSCreateDirectory(const std::string& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    // create_directories returns false for a folder that already exists, so success is judged by
    // the folder being there.
    return fs::is_directory(path, ec);
}

bool OSDeleteFile(const std::string& path) {
    std::error_code ec;
    return fs::remove(path, ec);
}

std::vector<OSFindData> OSFindFiles(const std::string& folder, const std::string& suffix) {
    std::vector<OSFindData> out;
    std::error_code ec;
    // An error ends the loop and the entries found so far are returned; a missing folder gives an
    // empty list.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (!suffix.empty() && !EndsWithI(name, suffix))
            continue;
        std::error_code typeEc;
        out.push_back({name, it->is_directory(typeEc)});
    }
    // Directory order is unspecified. The comparison is by bytes, so "B" comes before "a".
    std::sort(out.begin(), out.end(),
              [](const OSFindData& a, const OSFindData& b) { return a.fileName < b.fileName; });
    return out;
}

bool OSWriteFileAtomic(const std::string& path, const std::string& data) {
    // Placed beside the target because a rename cannot cross file systems.
    std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        out.flush();
        if (!out)
            return false;
    }
    std::error_code ec;
    // The stream was closed at the end of the block above, so the data is complete before it
    // replaces the target in one step.
    fs::rename(tmp, path, ec);
    if (ec) {
        fs::remove(tmp, ec);
        return false;
    }
    return true;
}

bool OSReadFile(const std::string& path, std::string& data) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) // a folder opens as a stream on Linux but reads nothing
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    // An empty file sets the fail bit on ss, not on in, so it still counts as read and gives an
    // empty string.
    if (in.bad())
        return false;
    data = ss.str();
    return true;
}
