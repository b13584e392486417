// The side journal of a recording: a small file beside it ("<recording>.journal") that
// says the recording is still being written and, for MP4, holds what the moov box is built
// from (the codec headers and format, then one record per sample). The writers append to
// it whenever they hand their media to the system, never ahead of the media, so after a
// crash the journal describes a prefix of what is in the file, and the file can be finished
// from it (recording_repair.h). A normal close removes it.
//
// Layout (little-endian): "TDRJRNL1", kind (u32), name length (u32) and the recording's
// file name; then records, each a type byte and a fixed or length-prefixed body:
//   'P' u32 length, the movie parameters (format, SPS, PPS, AudioSpecificConfig, tool name)
//       and the mdat header's position
//   'V' u64 offset, u32 size, u32 decode time, i32 composition offset, u8 key frame
//   'A' u64 offset, u32 size
// A record cut short by the crash ends the journal.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "output/mp4_tables.h"

enum class RecordingKind : uint32_t { MP4 = 1, FLV = 2 };

// recording + ".journal"
std::string JournalPath(const std::string& recording);
inline constexpr const char* kJournalExtension = ".journal";

class RecordingJournal {
public:
    ~RecordingJournal();
    // Creates (truncates) the journal of `recording` and writes its header to the system.
    bool Create(const std::string& recording, RecordingKind kind);
    bool IsOpen() const { return file != nullptr; }
    // The journal's descriptor (-1 when closed), for a wait for the disk on another thread.
    int Descriptor() const { return file ? fileno(file.get()) : -1; }

    // Gathered in memory until Commit.
    void AddMovie(const MP4Movie& parameters, uint64_t mdatStart);
    void AddVideo(const MP4VideoFrameInfo& frame, bool bKeyFrame);
    void AddAudio(const MP4AudioFrameInfo& frame);
    // Writes what was gathered to the system. Call only after the media the records
    // describe went the same way.
    bool Commit();
    // Closes and deletes the journal (the recording was finished, or given up).
    void Remove();

private:
    struct Closer {
        void operator()(FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<FILE, Closer> file;
    std::string path;
    std::vector<uint8_t> pending;
};

// What a journal holds, read back.
struct JournalContents {
    RecordingKind kind = RecordingKind::MP4;
    std::string name; // the recording's file name
    bool bHasMovie = false;
    MP4Movie movie; // parameters only; the spans are left empty
    uint64_t mdatStart = 0;
    std::vector<MP4VideoFrameInfo> videoFrames;
    std::vector<uint32_t> IFrameIDs; // 1-based
    std::vector<MP4AudioFrameInfo> audioFrames;
};

// False (with a reason) when the file is no journal of ours.
bool ReadJournal(const std::string& path, JournalContents& contents, std::string& error);
