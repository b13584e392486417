/*
 * Turns a recording whose writer ended early into a finished file, or says in a RepairReport why
 * it was left alone. RepairRecording derives the pair of recording and journal from one path,
 * reads the journal and picks the MP4 or the FLV branch. Each branch does its checking through a
 * single read/write handle before its first change, then cuts the file, writes, syncs and deletes
 * the journal last, so a failed write leaves the journal in place. The folder scan and the
 * start-up scan feed that same function and collect its reports.
 */
#include "output/recording_repair.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "app/app_paths.h"
#include "app/settings.h"
#include "base/log.h"
#include "base/os.h"
#include "output/flv_file_stream.h"
#include "output/mp4_tables.h"
#include "output/recording_journal.h"

namespace fs = std::filesystem;

namespace {

// unique_ptr runs its deleter only for a non-null pointer, so a failed fopen never reaches fclose.
struct Closer {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, Closer>;

// The start of every MP4 recording the writer makes: ftyp, free, the 64-bit mdat header.
constexpr uint8_t kMP4Start[48] = {0,   0,   0,   32,  'f', 't', 'y', 'p', 'i', 's', 'o', 'm',
                                   0,   0,   2,   0,   'i', 's', 'o', 'm', 'i', 's', 'o', '2',
                                   'a', 'v', 'c', '1', 'm', 'p', '4', '1', 0,   0,   0,   8,
                                   'f', 'r', 'e', 'e', 0,   0,   0,   1,   'm', 'd', 'a', 't'};
constexpr uint64_t kMdatStart = 40;
// The 16 bytes are a 4-byte size of 1 (a 64-bit size follows), the 4-byte type and the 8-byte real
// size. The real size therefore sits at byte 48 and the first sample at byte 56.
constexpr uint64_t kMdatData = kMdatStart + 16;

// Signature, version 1, flags 5 (audio and video), header length 9, then the zero size of the tag
// before the first; so the first tag starts at byte 13.
constexpr uint8_t kFLVStart[13] = {'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0};
constexpr uint64_t kMetaDataPos = sizeof(kFLVStart);

// Reads n bytes, highest first; n may be at most 8. Bytes 01 02 03 with n = 3 give 0x010203.
uint64_t Be(const uint8_t* b, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v = v << 8 | b[i];
    return v;
}

// Fills from the last byte backwards, so bits of v beyond n bytes are dropped.
void PutBe(uint8_t* b, uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i, v >>= 8)
        b[i] = uint8_t(v);
}

// A short read counts as failure. Seeking on every call also meets stdio's rule that an update
// stream be repositioned between reading and writing.
bool ReadAt(FILE* f, uint64_t pos, void* data, size_t size) {
    return fseeko(f, off_t(pos), SEEK_SET) == 0 && std::fread(data, 1, size, f) == size;
}

// True means only that stdio took the bytes; an error in writing them out may not show until
// Finish.
bool WriteAt(FILE* f, uint64_t pos, const void* data, size_t size) {
    return fseeko(f, off_t(pos), SEEK_SET) == 0 && std::fwrite(data, 1, size, f) == size;
}

// Flushes and waits for the disk, then closes.
bool Finish(File file) {
    bool ok = std::fflush(file.get()) == 0 && fsync(fileno(file.get())) == 0;
    // fclose stands left of && so that the file is closed even after a failed flush or sync, and
    // release() keeps the unique_ptr from closing it a second time.
    return std::fclose(file.release()) == 0 && ok;
}

// The journal's last change, when the writer last committed: the moment the repaired file
// was in effect closed (seconds since 1904-01-01).
uint32_t JournalTime(const std::string& journal) {
    struct stat st {};
    if (stat(journal.c_str(), &st) != 0)
        return MP4Now();
    // From 1904 to 1970 are 66 years with 17 leap days (1904, 1908 ... 1968): 24107 days, or
    // 2082844800 seconds.
    constexpr int64_t kEpochOffset = (66 * 365 + 17) * 86400LL;
    return uint32_t(int64_t(st.st_mtime) + kEpochOffset);
}

RepairReport Report(const std::string& recording, RepairResult result, const std::string& text) {
    return {recording, result, "'" + recording + "': " + text};
}

// Callers close their own handle on the recording before calling this.
RepairReport RemoveEmpty(const std::string& recording, const std::string& journal) {
    OSDeleteFile(recording);
    OSDeleteFile(journal);
    return Report(recording, RepairResult::NothingRecorded,
                  "nothing had been recorded before the program ended; removed");
}

RepairReport RepairMP4(const std::string& recording, const std::string& journalPath,
                       const JournalContents& j) {
    File file(std::fopen(recording.c_str(), "r+b"));
    if (!file)
        return Report(recording, RepairResult::Refused, "cannot be opened for repair");
    std::error_code ec;
    const uint64_t fileSize = fs::file_size(recording, ec);
    uint8_t start[56];
    // ec is tested first because fileSize means nothing when file_size failed.
    if (ec || fileSize < sizeof(start) || !ReadAt(file.get(), 0, start, sizeof(start)) ||
        std::memcmp(start, kMP4Start, sizeof(kMP4Start)) != 0)
        return Report(recording, RepairResult::Refused, "is not an MP4 recording of Tidra's");
    // A zero size marks a file that was never closed. Otherwise the size counts from the box's
    // start at byte 40: with 1016 the next box begins at byte 1056, and its type, after a 4-byte
    // length, must read "moov".
    if (const uint64_t mdatSize = Be(start + 48, 8); mdatSize != 0) {
        uint8_t next[8];
        if (kMdatStart + mdatSize + 8 <= fileSize &&
            ReadAt(file.get(), kMdatStart + mdatSize, next, sizeof(next)) &&
            std::memcmp(next + 4, "moov", 4) == 0) {
            file.reset();
            OSDeleteFile(journalPath);
            return Report(recording, RepairResult::AlreadyComplete,
                          "was finished already; its stale journal was removed");
        }
        return Report(recording, RepairResult::Refused,
                      "has an mdat size but no moov after it; not touched");
    }

    // Every sample, in file order, must follow the one before from the start of the mdat
    // data on, and lie within the file: then the journal describes this very file.
    struct Extent {
        uint64_t offset;
        uint64_t size;
    };
    std::vector<Extent> extents;
    for (const MP4VideoFrameInfo& f : j.videoFrames)
        extents.push_back({f.fileOffset, f.size});
    for (const MP4AudioFrameInfo& f : j.audioFrames)
        extents.push_back({f.fileOffset, f.size});
    // Tested before the codec headers, so a journal without samples counts as an empty recording
    // even if the headers never reached it.
    if (extents.empty()) {
        file.reset();
        return RemoveEmpty(recording, journalPath);
    }
    if (!j.bHasMovie || j.mdatStart != kMdatStart)
        return Report(recording, RepairResult::Refused,
                      "its journal lacks the codec headers; not touched");
    // The journal keeps pictures and sound in separate lists, while their samples are interleaved
    // in the file.
    std::sort(extents.begin(), extents.end(),
              [](const Extent& a, const Extent& b) { return a.offset < b.offset; });
    // The next byte expected. Samples of 100 bytes at 56 and 20 bytes at 156 move it to 176; a
    // third at 180 (a gap) or at 170 (an overlap) is refused. When the loop ends it is where the
    // media stops.
    uint64_t end = kMdatData;
    for (const Extent& e : extents) {
        if (e.offset != end || e.size == 0)
            return Report(recording, RepairResult::Refused,
                          "its journal does not match the file (a sample at byte " +
                              std::to_string(e.offset) + " where " + std::to_string(end) +
                              " was expected); not touched");
        end += e.size;
    }
    if (end > fileSize)
        return Report(recording, RepairResult::Refused,
                      "its journal lists " + std::to_string(end) + " bytes but the file has " +
                          std::to_string(fileSize) + "; not touched");

    // The sample lists live beside the journal's movie, not in it, and BuildMoov needs them
    // together. The journal's time must be read while the journal still exists.
    MP4Movie movie = j.movie;
    movie.videoFrames = j.videoFrames;
    movie.audioFrames = j.audioFrames;
    movie.IFrameIDs = j.IFrameIDs;
    movie.creationTime = JournalTime(journalPath);
    const std::vector<uint8_t> moov = BuildMoov(movie);

    // What follows the last listed sample is a sample the crash cut short.
    if (std::fflush(file.get()) != 0 || ftruncate(fileno(file.get()), off_t(end)) != 0)
        return Report(recording, RepairResult::Refused, "cannot be shortened; not touched");
    uint8_t mdatSize[8];
    // The size includes the box's own 16-byte header, hence the distance from kMdatStart: media
    // ending at byte 176 gives 136.
    PutBe(mdatSize, end - kMdatStart, 8);
    // The size is written after the moov, as a nonzero size is what a later run takes for a closed
    // file. If the program ends between the two writes, the size is still zero and the next run
    // cuts at the same place again.
    if (!WriteAt(file.get(), end, moov.data(), moov.size()) ||
        !WriteAt(file.get(), kMdatStart + 8, mdatSize, sizeof(mdatSize)) ||
        !Finish(std::move(file)))
        return Report(recording, RepairResult::Refused,
                      "could not be written while it was repaired; the journal is kept");
    OSDeleteFile(journalPath);
    // Milliseconds, shown cut to a tenth: 12345 becomes "12.3". It stays 0 for a recording with
    // sound only.
    const uint32_t lastVideo = j.videoFrames.empty() ? 0 : j.videoFrames.back().timestamp;
    return Report(
        recording, RepairResult::Repaired,
        "finished after the program ended early: " + std::to_string(j.videoFrames.size()) +
            " pictures (to " + std::to_string(lastVideo / 1000) + "." +
            std::to_string(lastVideo % 1000 / 100) + " s) and " +
            std::to_string(j.audioFrames.size()) + " audio frames kept");
}

// Takes nothing from the journal's contents: FLV tags carry their own length and time, so walking
// them finds the end of the whole data.
RepairReport RepairFLV(const std::string& recording, const std::string& journalPath) {
    File file(std::fopen(recording.c_str(), "r+b"));
    if (!file)
        return Report(recording, RepairResult::Refused, "cannot be opened for repair");
    std::error_code ec;
    const uint64_t fileSize = fs::file_size(recording, ec);
    // The header, then the metadata tag with "duration" and "fileSize" where the writer
    // puts them.
    uint8_t start[kMetaDataPos + FLVFileStream::kFileSizeOffset + 8];
    // The offsets count from the metadata tag's start and point at the 8-byte values. Going back 9
    // skips the value's type byte and the 8 letters of its name. 18 is the script data tag type.
    if (ec || fileSize < sizeof(start) || !ReadAt(file.get(), 0, start, sizeof(start)) ||
        std::memcmp(start, kFLVStart, sizeof(kFLVStart)) != 0 || start[kMetaDataPos] != 18 ||
        std::memcmp(start + kMetaDataPos + FLVFileStream::kDurationOffset - 9, "duration", 8) !=
            0 ||
        std::memcmp(start + kMetaDataPos + FLVFileStream::kFileSizeOffset - 9, "fileSize", 8) != 0)
        return Report(recording, RepairResult::Refused, "is not an FLV recording of Tidra's");
    const double storedSize =
        std::bit_cast<double>(Be(start + kMetaDataPos + FLVFileStream::kFileSizeOffset, 8));
    // Only a closed file states its own true length, so any other value, zero included, goes on to
    // the repair.
    if (storedSize != 0 && storedSize == double(fileSize)) {
        file.reset();
        OSDeleteFile(journalPath);
        return Report(recording, RepairResult::AlreadyComplete,
                      "was finished already; its stale journal was removed");
    }

    // Whole tags, up to the first one the crash cut short.
    uint64_t pos = kMetaDataPos, end = kMetaDataPos;
    uint32_t lastTimestamp = 0;
    size_t mediaTags = 0;
    // Each tag is an 11-byte header, the body and a 4-byte trailer repeating the length of header
    // plus body. For a body of 100 the trailer must read 111 and the next tag starts 115 bytes on.
    // Any mismatch stops the walk, with end still behind the last whole tag.
    for (;;) {
        uint8_t header[11];
        if (pos + sizeof(header) > fileSize || !ReadAt(file.get(), pos, header, sizeof(header)))
            break;
        const uint64_t bodySize = Be(header + 1, 3);
        if ((header[0] != 8 && header[0] != 9 && header[0] != 18) || Be(header + 8, 3) != 0 ||
            pos + 11 + bodySize + 4 > fileSize)
            break;
        uint8_t back[4];
        if (!ReadAt(file.get(), pos + 11 + bodySize, back, sizeof(back)) ||
            Be(back, 4) != 11 + bodySize)
            break;
        // Script data, the metadata tag included, neither counts as media nor moves the duration.
        if (pos != kMetaDataPos && header[0] != 18) {
            ++mediaTags;
            // The fourth time byte is the highest one: 00 00 10 followed by 01 is 0x01000010.
            lastTimestamp = uint32_t(Be(header + 4, 3) | uint64_t(header[7]) << 24);
        }
        pos += 11 + bodySize + 4;
        end = pos;
    }
    if (end == kMetaDataPos)
        return Report(recording, RepairResult::Refused,
                      "its metadata tag is cut short; not touched");
    // The two header tags come with the first packet; without anything after them nothing
    // was recorded.
    if (mediaTags <= 2) {
        file.reset();
        return RemoveEmpty(recording, journalPath);
    }

    uint8_t duration[8], size[8];
    // The metadata holds seconds as a big-endian double, so 12345 ms is stored as 12.345.
    PutBe(duration, std::bit_cast<uint64_t>(double(lastTimestamp) / 1000.0), 8);
    PutBe(size, std::bit_cast<uint64_t>(double(end)), 8);
    // The values are overwritten in place, so no tag moves. fileSize goes last because its match
    // with the real length is what marks the file as finished.
    if (std::fflush(file.get()) != 0 || ftruncate(fileno(file.get()), off_t(end)) != 0 ||
        !WriteAt(file.get(), kMetaDataPos + FLVFileStream::kDurationOffset, duration, 8) ||
        !WriteAt(file.get(), kMetaDataPos + FLVFileStream::kFileSizeOffset, size, 8) ||
        !Finish(std::move(file)))
        return Report(recording, RepairResult::Refused,
                      "could not be written while it was repaired; the journal is kept");
    OSDeleteFile(journalPath);
    // At least three media tags are left here, so the count without the two header tags is never
    // below 1.
    return Report(recording, RepairResult::Repaired,
                  "finished after the program ended early: " + std::to_string(mediaTags - 2) +
                      " tags (to " + std::to_string(lastTimestamp / 1000) + "." +
                      std::to_string(lastTimestamp % 1000 / 100) + " s) kept");
}

} // namespace

RepairReport RepairRecording(const std::string& path) {
    std::string recording = path;
    const std::string extension = kJournalExtension;
    // Cuts the extension off a journal's path; a path that is nothing but the extension is left as
    // it is.
    if (recording.size() > extension.size() &&
        recording.compare(recording.size() - extension.size(), extension.size(), extension) == 0)
        recording.resize(recording.size() - extension.size());
    const std::string journalPath = JournalPath(recording);
    if (!OSFileExists(journalPath))
        return Report(recording, RepairResult::Refused,
                      "has no journal beside it; only recordings Tidra did not finish can be "
                      "repaired");
    if (!OSFileExists(recording))
        return Report(recording, RepairResult::Refused, "is missing; its journal is kept");
    JournalContents journal;
    std::string error;
    if (!ReadJournal(journalPath, journal, error))
        return Report(recording, RepairResult::Refused, error + "; not touched");
    const std::string name = fs::path(recording).filename().string();
    // Only the file name is compared, so the pair may be moved to another folder together, but a
    // recording renamed along with its journal is refused.
    if (journal.name != name)
        return Report(recording, RepairResult::Refused,
                      "its journal belongs to '" + journal.name + "'; not touched");
    // Every kind but MP4 goes to the FLV branch, which checks the file's signature itself.
    return journal.kind == RecordingKind::MP4 ? RepairMP4(recording, journalPath, journal)
                                              : RepairFLV(recording, journalPath);
}

std::vector<RepairReport> RepairRecordingsIn(const std::string& folder) {
    std::vector<RepairReport> reports;
    // These are the journals' paths; RepairRecording finds the recording from each.
    for (const OSFindData& f : OSFindFiles(folder, kJournalExtension))
        if (!f.bDirectory)
            reports.push_back(RepairRecording((fs::path(folder) / f.fileName).string()));
    return reports;
}

std::vector<RepairReport> RepairUnfinishedRecordings() {
    std::set<std::string> folders;
    std::vector<RepairReport> reports;
    std::string savePath = AppConfig().GetString("Publish", "SavePath", "");
    for (const std::string& folder : {savePath, strSavePath}) {
        std::error_code ec;
        if (folder.empty() || !fs::is_directory(folder, ec))
            continue;
        // Both settings may name one folder in different spellings. Scanning it twice would report
        // each refused recording twice, as its journal is still there.
        if (!folders.insert(fs::weakly_canonical(folder, ec).string()).second)
            continue;
        for (RepairReport& r : RepairRecordingsIn(folder)) {
            if (r.result == RepairResult::Refused)
                AppWarning("Recording repair: %s", r.message.c_str());
            else
                Log("Recording repair: %s", r.message.c_str());
            // Moved only after logging, which still reads the message.
            reports.push_back(std::move(r));
        }
    }
    return reports;
}
