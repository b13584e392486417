// MP4FileStream: media data go into one mdat box as the packets arrive; the moov box with
// every sample table is built in memory and appended at close, and the mdat size patched.
#pragma once

#include <cstdint>
#include <string>

#include "base/list.h"
#include "base/serializer.h"
#include "output/mp4_tables.h"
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

private:
    void Close();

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
};
