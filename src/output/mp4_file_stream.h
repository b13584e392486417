// MP4FileStream: media data go into one mdat box as the packets arrive; the moov box with
// every sample table is built in memory and appended at close, and the mdat size patched.
//
// So that a crash loses at most the last second, the media are handed to the system every
// kCommitInterval ms of media time (at a picture boundary, when every sample so far is
// whole) and then the samples are added to the recording's journal (recording_journal.h),
// from which the next start finishes the file exactly as a close at that point would have.
// About once a second the commit also waits for the disk, on a thread of its own
// (disk_sync.h). A recording that got no sample at all is removed at close.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "base/list.h"
#include "base/serializer.h"
#include "output/disk_sync.h"
#include "output/mp4_tables.h"
#include "output/recording_journal.h"
#include "output/video_file_stream.h"

class MP4FileStream final : public VideoFileStream {
public:
    explicit MP4FileStream(OutputHost& host);
    ~MP4FileStream() override;
    MP4FileStream(const MP4FileStream&) = delete;
    MP4FileStream& operator=(const MP4FileStream&) = delete;

    bool Open(const std::string& path);
    void AddPacket(const uint8_t* data, uint32_t size, uint32_t timestamp,
                   PacketType type) override;

    static constexpr uint32_t kCommitInterval = 250;

private:
    void Close();
    // What the moov box is built from besides the samples (no creation time).
    MP4Movie MovieParameters(bool* bVideoHeaderRead = nullptr);
    void CommitIfDue(uint32_t timestamp);
    void Commit();

    OutputHost& host;
    XFileOutputSerializer fileOut;
    std::string strFile;
    List<MP4VideoFrameInfo> videoFrames;
    List<MP4AudioFrameInfo> audioFrames;
    List<uint32_t> IFrameIDs;
    uint32_t lastVideoTimestamp = 0;
    bool bStreamStarted = false;
    bool bMP3 = false;
    uint64_t mdatStart = 0;
    uint64_t mdatStop = 0;

    RecordingJournal journal;
    size_t journaledVideo = 0; // samples already in the journal
    size_t journaledAudio = 0;
    bool bMovieJournaled = false;
    bool bCommitted = false;
    uint32_t lastCommitTime = 0;
    unsigned commits = 0;
    std::atomic<bool> bSyncFailed{false};
    DiskSync diskSync; // last: its jobs use the members above
};
