// Fuzz target for the INI reader (profiles and settings files), built as a libFuzzer target
// (fuzz/ini) and into the replay test of tests/base. The reader works on files, so each
// input goes through a file of this process's own.
//
// Besides not crashing: a value set after reading is what a fresh read finds, and every
// line of the input (but the one whose value was set) is still in the file.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "base/config_file.h"
#include "base/log.h"
#include "base/os.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir && *dir ? dir : "/tmp") + "/tidra-ini-fuzz-" +
               std::to_string(getpid()) + ".ini";
    }();
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!OSWriteFileAtomic(path, text))
        return 0;
    ConfigFile cfg;
    if (!cfg.Open(path))
        std::abort();
    cfg.GetInt("Video", "FPS", 30);
    cfg.GetString("Publish", "SavePath", "");
    if (!cfg.SetString("Fuzz", "Key", "value 1"))
        std::abort();
    ConfigFile reread;
    if (!reread.Open(path) || reread.GetString("Fuzz", "Key", "") != "value 1")
        std::abort();
    std::string written;
    OSReadFile(path, written);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? end : end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::string lower = line;
        for (char& c : lower)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (lower.find("key") == std::string::npos && written.find(line) == std::string::npos)
            std::abort(); // the file lost a line it held
    }
    OSDeleteFile(path);
    return 0;
}
