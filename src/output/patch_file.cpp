/*
 * Overwrites bytes at absolute positions in an existing file, storing numbers big-endian. A failed
 * write sets a flag that lasts until the next Open, so Close can answer for all the writes at
 * once.
 */
#include "output/patch_file.h"

#include <bit>

bool PatchFile::Open(const std::string& path) {
    file.reset(std::fopen(path.c_str(), "r+b"));
    bError = false;
    return file != nullptr;
}

bool PatchFile::WriteAt(uint64_t position, const void* data, size_t size) {
    if (!file || fseeko(file.get(), off_t(position), SEEK_SET) != 0 ||
        std::fwrite(data, 1, size, file.get()) != size) {
        bError = true;
        return false;
    }
    return true;
}

bool PatchFile::WriteQwordBE(uint64_t position, uint64_t value) {
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = uint8_t(value >> (56 - 8 * i));
    return WriteAt(position, bytes, sizeof(bytes));
}

bool PatchFile::WriteDoubleBE(uint64_t position, double value) {
    return WriteQwordBE(position, std::bit_cast<uint64_t>(value));
}

bool PatchFile::Close() {
    if (!file)
        return false;
    // fclose flushes what stdio still buffers, so a write error may first show here.
    bool ok = std::fclose(file.release()) == 0 && !bError;
    return ok;
}
