/*
 * Writes encoder packets as the tags of an FLV file. Open writes the file header and a metadata
 * tag with zero duration and size, then creates the journal; AddPacket puts the sequence headers
 * first and gathers the NAL units of a picture in pendingFrame until something else arrives; the
 * destructor flushes, patches the two metadata values and removes the journal. The disk thread
 * does nothing but the fdatasync, and bSyncFailed carries a failure back.
 */
#include "output/flv_file_stream.h"

#include <array>
#include <unistd.h>

#include "base/log.h"
#include "base/os.h"
#include "output/metadata.h"
#include "output/output_host.h"
#include "output/patch_file.h"

namespace {
constexpr uint8_t kTagAudio = 8;
constexpr uint8_t kTagVideo = 9;
constexpr uint8_t kTagScript = 18;
} // namespace

void WriteFLVTag(Serializer& out, uint8_t tagType, const uint8_t* body, uint32_t size,
                 uint32_t timestamp) {
    // The timestamp goes out as its low 24 bits followed by the top byte: 0x01020304 becomes 02 03
    // 04 01. The last three bytes are the stream id, zero in a file.
    uint8_t header[11] = {tagType,
                          uint8_t(size >> 16),
                          uint8_t(size >> 8),
                          uint8_t(size),
                          uint8_t(timestamp >> 16),
                          uint8_t(timestamp >> 8),
                          uint8_t(timestamp),
                          uint8_t(timestamp >> 24),
                          0,
                          0,
                          0};
    out.Serialize(header, sizeof(header));
    if (size)
        out.Serialize(body, size);
    // The back pointer counts the 11 header bytes and the body, not itself: a 100-byte body gives
    // 111.
    out.OutputDwordBE(11 + size);
}

FLVFileStream::FLVFileStream(OutputHost& outputHost) : host(outputHost) {}

bool FLVFileStream::Open(const std::string& path) {
    strFile = path;
    if (!fileOut.Open(path, 1 << 20))
        return false;
    const uint8_t header[9] = {'F', 'L', 'V', 1, 0x05, 0, 0, 0, 9};
    fileOut.Serialize(header, sizeof(header));
    fileOut.OutputDwordBE(0);

    metaDataPos = fileOut.GetPos();
    std::array<char, 2048> meta{};
    char* pend = meta.data() + meta.size();
    char* enc = EncodeAMFString(meta.data(), pend, "onMetaData");
    enc = enc ? host.EncMetaData(enc, pend, true) : nullptr;
    if (!enc) {
        AppWarning("FLVFileStream: the metadata does not fit its buffer");
        enc = meta.data();
    }
    WriteFLVTag(fileOut, kTagScript, reinterpret_cast<const uint8_t*>(meta.data()),
                uint32_t(enc - meta.data()), 0);
    // The header is in the file before the journal says there is a recording.
    fileOut.Commit();
    if (!journal.Create(path, RecordingKind::FLV))
        AppWarning("FLVFileStream: could not create the journal of '%s'; a crash would leave "
                   "it without its duration",
                   path.c_str());
    return true;
}

void FLVFileStream::AddPacket(const uint8_t* data, uint32_t size, uint32_t timestamp,
                              PacketType type) {
    if (bSentHeaders &&
        (timestamp >= lastCommitTime + kCommitInterval || timestamp < lastCommitTime)) {
        // Between tags: everything in the file is whole tags. About once a second the
        // disk thread waits for the disk.
        lastCommitTime = timestamp;
        fileOut.Commit();
        if (++commits % 4 == 0)
            diskSync.Post([this, fd = fileOut.Descriptor()] {
                if (fdatasync(fd) != 0)
                    bSyncFailed = true;
            });
    }
    if (!bSentHeaders) {
        DataPacket audio, video;
        host.GetAudioHeaders(audio);
        host.GetVideoHeaders(video);
        WriteFLVTag(fileOut, kTagAudio, audio.data, audio.size, 0);
        WriteFLVTag(fileOut, kTagVideo, video.data, video.size, 0);
        bSentHeaders = true;
    }
    lastTimestamp = timestamp;
    // Byte 1 is the AVC packet type, 1 for NAL units and 0 for a sequence header; the first 5
    // bytes are the FLV video header.
    const bool nalUnits = type != PacketType_Audio && size > 5 && data[1] == 0x01;
    if (nalUnits && !pendingFrame.empty() && timestamp == pendingTimestamp) {
        // Another NAL unit of the same picture: a tag must hold the whole picture.
        pendingFrame.insert(pendingFrame.end(), data + 5, data + size);
        // A key unit can follow a non-key one: 15 bytes starting 0x27 and then 1005 starting 0x17
        // make a tag body of 1015 bytes starting 0x17.
        if (data[0] == 0x17)
            pendingFrame[0] = 0x17;
        return;
    }
    // Audio, a sequence header or a new timestamp ends the gathered picture, which is written
    // first to keep the tags in order of arrival.
    FlushPendingFrame();
    if (nalUnits) {
        pendingFrame.assign(data, data + size);
        pendingTimestamp = timestamp;
        return;
    }
    WriteFLVTag(fileOut, type == PacketType_Audio ? kTagAudio : kTagVideo, data, size, timestamp);
}

void FLVFileStream::FlushPendingFrame() {
    if (pendingFrame.empty())
        return;
    WriteFLVTag(fileOut, kTagVideo, pendingFrame.data(), uint32_t(pendingFrame.size()),
                pendingTimestamp);
    pendingFrame.clear();
}

FLVFileStream::~FLVFileStream() {
    if (!fileOut.IsOpen())
        return;
    // Posted jobs hold the file's descriptor, so they must end before it is closed.
    diskSync.Finish();
    if (!bSentHeaders) {
        // Nothing was encoded: a file of metadata only would play nowhere.
        fileOut.Close();
        journal.Remove();
        OSDeleteFile(strFile);
        AppWarning("FLVFileStream: nothing was recorded; '%s' is not kept", strFile.c_str());
        return;
    }
    // The last picture is still in memory, and the size must include it.
    FlushPendingFrame();
    const uint64_t fileSize = fileOut.GetPos();
    fileOut.Close();
    if (fileOut.HadError() || bSyncFailed)
        AppWarning("FLVFileStream: writing '%s' failed; the recording is incomplete",
                   strFile.c_str());

    PatchFile patch;
    if (!patch.Open(strFile))
        return;
    const double duration = double(lastTimestamp) / 1000.0;
    // Offset 40 is the 11-byte tag header, 13 for the name string, 5 for the array header, 10 for
    // the property name and 1 for the number marker; 59 is 8 value bytes, 10 and 1 further on.
    patch.WriteDoubleBE(metaDataPos + kDurationOffset, duration);
    patch.WriteDoubleBE(metaDataPos + kFileSizeOffset, double(fileSize));
    if (!patch.Close()) {
        AppWarning("FLVFileStream: could not finish '%s'", strFile.c_str());
        return;
    }
    journal.Remove();
}

std::unique_ptr<VideoFileStream> CreateFLVFileStream(OutputHost& host, const std::string& path) {
    auto stream = std::make_unique<FLVFileStream>(host);
    if (!stream->Open(path)) {
        AppWarning("FLVFileStream: could not create '%s'", path.c_str());
        return nullptr;
    }
    return stream;
}
