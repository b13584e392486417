// Byte sinks. Serializer is the interface the writers use; OutputWord/Dword/Qword write in
// the host's (little-endian) order, the *BE variants in network order for the container
// formats. BufferOutputSerializer appends to a byte vector; XFileOutputSerializer is a
// buffered file writer with seeking, for recordings.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

enum class SeekOrigin { Start, Current, End };

class Serializer {
public:
    virtual ~Serializer() = default;
    virtual bool IsLoading() { return false; }
    virtual void Serialize(const void* data, size_t length) = 0;
    virtual bool Seek(int64_t offset, SeekOrigin origin = SeekOrigin::Start) = 0;
    virtual uint64_t GetPos() const = 0;

    void OutputByte(uint8_t v) { Serialize(&v, 1); }
    void OutputWord(uint16_t v) { Serialize(&v, 2); }
    void OutputDword(uint32_t v) { Serialize(&v, 4); }
    void OutputQword(uint64_t v) { Serialize(&v, 8); }
    void OutputWordBE(uint16_t v);
    void OutputDword24BE(uint32_t v);
    void OutputDwordBE(uint32_t v);
    void OutputQwordBE(uint64_t v);
    void OutputString(const std::string& s) { Serialize(s.data(), s.size()); }
};

// Appends to (or, after Seek, overwrites within) the caller's vector, which must outlive it.
class BufferOutputSerializer : public Serializer {
public:
    explicit BufferOutputSerializer(std::vector<uint8_t>& output) : out(output), pos(out.size()) {}
    void Serialize(const void* data, size_t length) override;
    bool Seek(int64_t offset, SeekOrigin origin = SeekOrigin::Start) override;
    uint64_t GetPos() const override { return pos; }

private:
    std::vector<uint8_t>& out;
    size_t pos;
};

// A file opened for writing, closed by its owner.
class XFile {
public:
    XFile() = default;
    bool Open(const std::string& path); // create or truncate for writing
    bool IsOpen() const { return file != nullptr; }
    bool Write(const void* data, size_t length);
    bool Seek(int64_t offset, SeekOrigin origin);
    int64_t GetPos() const;
    // Hands what stdio holds to the system (then a killed process loses none of it). The
    // wait for the disk is the caller's, through Descriptor.
    bool Commit();
    void Close() { file.reset(); }
    // The file's descriptor (-1 when closed), for a wait for the disk on another thread;
    // valid until Close.
    int Descriptor() const { return file ? fileno(file.get()) : -1; }
    // True once any write or seek failed (disk full, file removed...).
    bool HadError() const { return bError; }

private:
    struct Closer {
        void operator()(FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<FILE, Closer> file;
    bool bError = false;
};

// Buffered writes to a file. bufferSize 0 means 65536.
class XFileOutputSerializer : public Serializer {
public:
    XFileOutputSerializer() = default;
    ~XFileOutputSerializer() override { Close(); }
    bool Open(const std::string& path, size_t bufferSize = 0);
    void Close(); // flushes, then closes
    bool IsOpen() const { return file.IsOpen(); }
    bool HadError() const { return file.HadError(); }
    int Descriptor() const { return file.Descriptor(); }

    void Serialize(const void* data, size_t length) override;
    bool Seek(int64_t offset, SeekOrigin origin = SeekOrigin::Start) override;
    uint64_t GetPos() const override;
    uint64_t TotalWritten() const { return totalWritten; }
    bool Flush();
    // Flush, then XFile::Commit: everything serialized so far is in the file.
    bool Commit();

private:
    XFile file;
    std::vector<uint8_t> buffer;
    size_t bufferSize = 65536;
    uint64_t totalWritten = 0;
};
