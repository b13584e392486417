// Overwrites bytes of a finished file in place (sizes and durations known only at the end).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

class PatchFile {
public:
    // Opens an existing file for update; never creates one.
    bool Open(const std::string& path);
    bool WriteAt(uint64_t position, const void* data, size_t size);
    bool WriteDoubleBE(uint64_t position, double value);
    bool WriteQwordBE(uint64_t position, uint64_t value);
    bool Close(); // true when every write reached the file

private:
    struct Closer {
        void operator()(FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<FILE, Closer> file;
    bool bError = false;
};
