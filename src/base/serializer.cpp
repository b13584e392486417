/*
 * Writes bytes to memory or to a file behind one interface. The big-endian helpers build small
 * arrays and pass them to the virtual Serialize. The file variant collects bytes in a buffer and
 * hands full blocks to XFile, which remembers any failure. Serialize returns nothing, so callers
 * learn of a failed write through HadError.
 */
#include "base/serializer.h"

#include <cstring>

void Serializer::OutputWordBE(uint16_t v) {
    uint8_t b[2] = {uint8_t(v >> 8), uint8_t(v)};
    Serialize(b, 2);
}

// Drops the top byte: 0x01020304 is written as 02 03 04.
void Serializer::OutputDword24BE(uint32_t v) {
    uint8_t b[3] = {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    Serialize(b, 3);
}

void Serializer::OutputDwordBE(uint32_t v) {
    uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    Serialize(b, 4);
}

void Serializer::OutputQwordBE(uint64_t v) {
    OutputDwordBE(uint32_t(v >> 32));
    OutputDwordBE(uint32_t(v));
}

void BufferOutputSerializer::Serialize(const void* data, size_t length) {
    if (!data || length == 0)
        return;
    // Grows only by the part past the end: with 10 bytes and pos 8, writing 4 overwrites two and
    // resizes to 12.
    if (pos + length > out.size())
        out.resize(pos + length);
    std::memcpy(out.data() + pos, data, length);
    pos += length;
}

bool BufferOutputSerializer::Seek(int64_t offset, SeekOrigin origin) {
    int64_t base = origin == SeekOrigin::Start     ? 0
                   : origin == SeekOrigin::Current ? static_cast<int64_t>(pos)
                                                   : static_cast<int64_t>(out.size());
    int64_t target = base + offset;
    // The end itself is a valid position, for appending; a refused seek leaves pos unchanged.
    if (target < 0 || target > static_cast<int64_t>(out.size()))
        return false;
    pos = static_cast<size_t>(target);
    return true;
}

bool XFile::Open(const std::string& path) {
    file.reset(std::fopen(path.c_str(), "wb"));
    bError = false;
    return file != nullptr;
}

bool XFile::Write(const void* data, size_t length) {
    if (!file || std::fwrite(data, 1, length, file.get()) != length) {
        bError = true;
        return false;
    }
    return true;
}

bool XFile::Seek(int64_t offset, SeekOrigin origin) {
    int whence = origin == SeekOrigin::Start     ? SEEK_SET
                 : origin == SeekOrigin::Current ? SEEK_CUR
                                                 : SEEK_END;
    if (!file || fseeko(file.get(), offset, whence) != 0) {
        bError = true;
        return false;
    }
    return true;
}

bool XFile::Commit() {
    if (!file || std::fflush(file.get()) != 0) {
        bError = true;
        return false;
    }
    return true;
}

int64_t XFile::GetPos() const {
    return file ? ftello(file.get()) : 0;
}

bool XFileOutputSerializer::Open(const std::string& path, size_t size) {
    Close();
    bufferSize = size == 0 ? 65536 : size;
    buffer.clear();
    buffer.reserve(bufferSize);
    totalWritten = 0;
    return file.Open(path);
}

// Flushing must come first, while the file can still take the buffered bytes.
void XFileOutputSerializer::Close() {
    if (!file.IsOpen())
        return;
    Flush();
    file.Close();
}

bool XFileOutputSerializer::Flush() {
    if (buffer.empty())
        return true;
    bool ok = file.Write(buffer.data(), buffer.size());
    // Emptied even after a failed write: a full buffer would leave Serialize no room and its loop
    // would never end.
    buffer.clear();
    return ok;
}

void XFileOutputSerializer::Serialize(const void* data, size_t length) {
    if (!data || !file.IsOpen())
        return;
    auto* bytes = static_cast<const uint8_t*>(data);
    totalWritten += length;
    // With 65000 of 65536 bytes buffered, a 1000-byte write adds 536, flushes, then buffers the
    // other 464.
    while (length > 0) {
        size_t room = bufferSize - buffer.size();
        size_t n = length < room ? length : room;
        buffer.insert(buffer.end(), bytes, bytes + n);
        bytes += n;
        length -= n;
        if (buffer.size() == bufferSize)
            Flush();
    }
}

bool XFileOutputSerializer::Seek(int64_t offset, SeekOrigin origin) {
    // Buffered bytes belong at the old position, so they go out before it moves.
    Flush();
    return file.Seek(offset, origin);
}

bool XFileOutputSerializer::Commit() {
    bool ok = Flush();
    // The file is committed even when the flush failed; either failure makes the result false.
    return file.Commit() && ok;
}

uint64_t XFileOutputSerializer::GetPos() const {
    return static_cast<uint64_t>(file.GetPos()) + buffer.size();
}
