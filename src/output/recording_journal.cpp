/*
 * Writes a recording's journal and reads it back. The Add methods only append records to a memory
 * buffer; Commit passes that buffer to the system, and the destructor commits what is left but
 * keeps the file, while Remove deletes it. ReadJournal checks the header, then collects records
 * until one is incomplete or unknown. Writer and reader share no description of the layout, so a
 * change to the order or width of a field must be made on both sides.
 */
#include "output/recording_journal.h"

#include <cstring>
#include <filesystem>

#include "base/os.h"

namespace {

constexpr char kMagic[8] = {'T', 'D', 'R', 'J', 'R', 'N', 'L', '1'};
// Far above any real SPS, PPS or name; a length beyond it is damage.
constexpr uint32_t kMaxBlob = 1 << 16;

void Put(std::vector<uint8_t>& out, const void* data, size_t size) {
    auto* bytes = static_cast<const uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
}
// Lowest byte first whatever the machine's own order: uint32_t 258 becomes 02 01 00 00.
template <typename T> void Put(std::vector<uint8_t>& out, T value) {
    uint8_t bytes[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = uint8_t(uint64_t(value) >> (8 * i));
    Put(out, bytes, sizeof(T));
}
void PutBlob(std::vector<uint8_t>& out, const void* data, size_t size) {
    Put(out, uint32_t(size));
    Put(out, data, size);
}

// Keeps a reference to the text, so the string must outlive the reader.
class Reader {
public:
    Reader(const std::string& text, size_t start = 0) : bytes(text), pos(start) {}
    size_t Left() const { return bytes.size() - pos; }
    // When too few bytes are left, neither the value nor the position changes.
    template <typename T> bool Get(T& value) {
        if (Left() < sizeof(T))
            return false;
        uint64_t v = 0;
        for (size_t i = 0; i < sizeof(T); ++i)
            v |= uint64_t(uint8_t(bytes[pos + i])) << (8 * i);
        value = T(v);
        pos += sizeof(T);
        return true;
    }
    template <typename Container> bool GetBlob(Container& out) {
        uint32_t size = 0;
        // The length is checked against the bytes left before any are copied, so a damaged length
        // cannot lead past the end.
        if (!Get(size) || size > kMaxBlob || Left() < size)
            return false;
        out.assign(bytes.begin() + long(pos), bytes.begin() + long(pos + size));
        pos += size;
        return true;
    }
    size_t Pos() const { return pos; }

private:
    const std::string& bytes;
    size_t pos;
};

} // namespace

std::string JournalPath(const std::string& recording) {
    return recording + kJournalExtension;
}

RecordingJournal::~RecordingJournal() {
    // A journal left open is one whose recording was not finished: it stays for the repair.
    if (file)
        Commit();
}

bool RecordingJournal::Create(const std::string& recording, RecordingKind kind) {
    path = JournalPath(recording);
    file.reset(std::fopen(path.c_str(), "wb"));
    if (!file)
        return false;
    pending.clear();
    Put(pending, kMagic, sizeof(kMagic));
    Put(pending, uint32_t(kind));
    // Only the last path component is stored: "/rec/a.mp4" gives "a.mp4".
    const std::string name = std::filesystem::path(recording).filename().string();
    PutBlob(pending, name.data(), name.size());
    return Commit();
}

void RecordingJournal::AddMovie(const MP4Movie& m, uint64_t mdatStart) {
    // Built apart from pending because the record's length goes in front of it.
    std::vector<uint8_t> body;
    for (uint32_t v : {m.width, m.height, m.frameTime, m.audioFrameSize, m.audioBitRate})
        Put(body, v);
    Put(body, uint8_t(m.bMP3 ? 1 : 0));
    Put(body, mdatStart);
    PutBlob(body, m.parameterSets.sps.data(), m.parameterSets.sps.size());
    PutBlob(body, m.parameterSets.pps.data(), m.parameterSets.pps.size());
    PutBlob(body, m.audioSpecificConfig.data(), m.audioSpecificConfig.size());
    PutBlob(body, m.toolName.data(), m.toolName.size());
    Put(pending, uint8_t('P'));
    PutBlob(pending, body.data(), body.size());
}

void RecordingJournal::AddVideo(const MP4VideoFrameInfo& frame, bool bKeyFrame) {
    Put(pending, uint8_t('V'));
    Put(pending, frame.fileOffset);
    Put(pending, frame.size);
    Put(pending, frame.timestamp);
    // Stored as two's complement and cast back on reading: -40 is written as 0xFFFFFFD8.
    Put(pending, uint32_t(frame.compositionOffset));
    Put(pending, uint8_t(bKeyFrame ? 1 : 0));
}

void RecordingJournal::AddAudio(const MP4AudioFrameInfo& frame) {
    Put(pending, uint8_t('A'));
    Put(pending, frame.fileOffset);
    Put(pending, frame.size);
}

bool RecordingJournal::Commit() {
    if (!file)
        return false;
    bool ok = pending.empty() ||
              std::fwrite(pending.data(), 1, pending.size(), file.get()) == pending.size();
    pending.clear();
    // fflush stands first so that it runs even after a short fwrite; without it the records could
    // stay in stdio's buffer and be lost in a crash.
    return std::fflush(file.get()) == 0 && ok;
}

void RecordingJournal::Remove() {
    if (!file)
        return;
    // Closed without Commit, so records still pending are dropped; the destructor then finds no
    // file and does nothing.
    file.reset();
    pending.clear();
    OSDeleteFile(path);
}

bool ReadJournal(const std::string& path, JournalContents& c, std::string& error) {
    std::string bytes;
    if (!OSReadFile(path, bytes)) {
        error = "the journal cannot be read";
        return false;
    }
    if (bytes.size() < sizeof(kMagic) || std::memcmp(bytes.data(), kMagic, sizeof(kMagic)) != 0) {
        error = "the journal is not one of Tidra's";
        return false;
    }
    Reader r(bytes, sizeof(kMagic));
    uint32_t kind = 0;
    if (!r.Get(kind) ||
        (kind != uint32_t(RecordingKind::MP4) && kind != uint32_t(RecordingKind::FLV)) ||
        !r.GetBlob(c.name)) {
        error = "the journal's header is damaged";
        return false;
    }
    c.kind = RecordingKind(kind);
    // Records up to the first one cut short (or damaged) by the end of the writing process.
    for (;;) {
        uint8_t type = 0;
        if (!r.Get(type))
            break;
        if (type == 'V') {
            MP4VideoFrameInfo f;
            uint32_t cts = 0;
            uint8_t key = 0;
            // The frame is added only once all its fields are read, so a record cut short leaves
            // no partial entry.
            if (!r.Get(f.fileOffset) || !r.Get(f.size) || !r.Get(f.timestamp) || !r.Get(cts) ||
                !r.Get(key))
                break;
            f.compositionOffset = int32_t(cts);
            c.videoFrames.push_back(f);
            // Taken after the push, the size is the 1-based number of this frame: a key frame that
            // comes first gets 1.
            if (key)
                c.IFrameIDs.push_back(uint32_t(c.videoFrames.size()));
        } else if (type == 'A') {
            MP4AudioFrameInfo f;
            if (!r.Get(f.fileOffset) || !r.Get(f.size))
                break;
            c.audioFrames.push_back(f);
        } else if (type == 'P') {
            std::string body;
            if (!r.GetBlob(body))
                break;
            Reader p(body);
            MP4Movie& m = c.movie;
            uint8_t mp3 = 0;
            // The body is complete here, so a field that does not fit means damage and fails the
            // whole read, unlike a record cut short, which just ends the loop.
            if (!p.Get(m.width) || !p.Get(m.height) || !p.Get(m.frameTime) ||
                !p.Get(m.audioFrameSize) || !p.Get(m.audioBitRate) || !p.Get(mp3) ||
                !p.Get(c.mdatStart) || !p.GetBlob(m.parameterSets.sps) ||
                !p.GetBlob(m.parameterSets.pps) || !p.GetBlob(m.audioSpecificConfig) ||
                !p.GetBlob(m.toolName)) {
                error = "the journal's movie parameters are damaged";
                return false;
            }
            m.bMP3 = mp3 != 0;
            c.bHasMovie = true;
        } else {
            // An unknown type gives no length to skip by, so reading stops and keeps what came
            // before.
            break;
        }
    }
    return true;
}
