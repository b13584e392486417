// FLVFileStream: packets are FLV tag bodies already; the writer adds the file header, the
// tag headers and back pointers and the metadata tag, whose duration and file size it
// patches when the file is closed.
//
// The video encoder hands out one packet per NAL unit, but an FLV video tag must carry a
// whole picture: consecutive NAL-unit packets of one timestamp are written as one tag
// (the first packet's header, then every unit with its length; a key frame if any part
// is). Sequence headers and audio are written as they come.
//
// What is written goes to the system every kCommitInterval ms of media time, between
// tags (and to the disk about once a second, on the thread of disk_sync.h); a journal
// beside the file (recording_journal.h) marks it unfinished until the close patches its
// metadata, so that the next start can finish it from its own tags. A recording that got
// no packet at all is removed at close.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "base/serializer.h"
#include "output/disk_sync.h"
#include "output/recording_journal.h"
#include "output/video_file_stream.h"

// Writes one FLV tag (header, body, back pointer).
void WriteFLVTag(Serializer& out, uint8_t tagType, const uint8_t* body, uint32_t size,
                 uint32_t timestamp);

class FLVFileStream final : public VideoFileStream {
public:
    explicit FLVFileStream(OutputHost& host);
    ~FLVFileStream() override;
    FLVFileStream(const FLVFileStream&) = delete;
    FLVFileStream& operator=(const FLVFileStream&) = delete;

    bool Open(const std::string& path);
    void AddPacket(const uint8_t* data, uint32_t size, uint32_t timestamp,
                   PacketType type) override;

    // Where the metadata's duration and fileSize values sit, from the metadata tag.
    static constexpr uint64_t kDurationOffset = 40;
    static constexpr uint64_t kFileSizeOffset = 59;
    static constexpr uint32_t kCommitInterval = 250;

private:
    void FlushPendingFrame();

    OutputHost& host;
    XFileOutputSerializer fileOut;
    std::string strFile;
    uint64_t metaDataPos = 0;
    uint32_t lastTimestamp = 0;
    bool bSentHeaders = false;
    std::vector<uint8_t> pendingFrame; // the picture being gathered
    uint32_t pendingTimestamp = 0;
    RecordingJournal journal;
    uint32_t lastCommitTime = 0;
    unsigned commits = 0;
    std::atomic<bool> bSyncFailed{false};
    DiskSync diskSync; // last: its jobs use the members above
};
