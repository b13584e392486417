/*
 * Records packets as an MP4 file whose media come first and whose index comes last. Open writes
 * the fixed boxes and the head of an mdat of unknown size; AddPacket appends sample bytes and
 * notes each sample's offset and size in videoFrames or audioFrames; Close builds the moov box
 * from those lists, appends it, then reopens the file to patch the mdat size. As moov follows the
 * media, the offsets noted while recording stay valid. Meanwhile Commit copies new samples to the
 * journal, and the disk thread reports a failed sync through bSyncFailed.
 */
#include "output/mp4_file_stream.h"

#include <algorithm>
#include <unistd.h>

#include "base/log.h"
#include "base/os.h"
#include "output/metadata.h"
#include "output/output_host.h"
#include "output/patch_file.h"
#include "video/encoder.h"

MP4FileStream::MP4FileStream(OutputHost& outputHost) : host(outputHost) {}

MP4FileStream::~MP4FileStream() {
    Close();
}

bool MP4FileStream::Open(const std::string& path) {
    strFile = path;
    if (!fileOut.Open(path, 1 << 20))
        return false;
    const uint8_t ftyp[32] = {0,   0,   0,   32,  'f', 't', 'y', 'p', 'i', 's', 'o',
                              'm', 0,   0,   2,   0,   'i', 's', 'o', 'm', 'i', 's',
                              'o', '2', 'a', 'v', 'c', '1', 'm', 'p', '4', '1'};
    fileOut.Serialize(ftyp, sizeof(ftyp));
    const uint8_t freeBox[8] = {0, 0, 0, 8, 'f', 'r', 'e', 'e'};
    fileOut.Serialize(freeBox, sizeof(freeBox));
    mdatStart = fileOut.GetPos();
    // A 32-bit size of 1 means that a 64-bit size follows the type; Close fills in that zero at
    // mdatStart + 8, so recordings may pass 4 GB.
    fileOut.OutputDwordBE(1);
    fileOut.OutputString("mdat");
    fileOut.OutputQwordBE(0);
    bMP3 = host.GetOutputFormat().audioCodec == "MP3";
    bStreamStarted = true;
    // The header is in the file before the journal says there is a recording.
    fileOut.Commit();
    if (!journal.Create(path, RecordingKind::MP4))
        AppWarning("MP4FileStream: could not create the journal of '%s'; a crash would lose "
                   "the recording",
                   path.c_str());
    return true;
}

MP4Movie MP4FileStream::MovieParameters(bool* bVideoHeaderRead) {
    const OutputFormat format = host.GetOutputFormat();
    MP4Movie movie;
    DataPacket videoHeader, audioHeader;
    host.GetVideoHeaders(videoHeader);
    host.GetAudioHeaders(audioHeader);
    const bool bRead =
        ParseAVCSequenceHeader(videoHeader.data, videoHeader.size, movie.parameterSets);
    if (bVideoHeaderRead)
        *bVideoHeaderRead = bRead;
    // The first 2 bytes are the FLV audio header, not part of the AAC configuration.
    if (!bMP3 && audioHeader.data && audioHeader.size > 2)
        movie.audioSpecificConfig.assign(audioHeader.data + 2, audioHeader.data + audioHeader.size);
    movie.bMP3 = bMP3;
    movie.width = format.width;
    movie.height = format.height;
    // Rounded milliseconds per picture, used for the last one, which has no successor to measure
    // by: 60 fps gives 1030 / 60 = 17.
    movie.frameTime = format.fps ? (1000 + format.fps / 2) / format.fps : 33;
    movie.audioFrameSize = format.audioFrameSize;
    movie.audioBitRate = uint32_t(format.audioBitRate > 0 ? format.audioBitRate : 0);
    movie.toolName = kEncoderName;
    return movie;
}

// The first call commits whatever the timestamp; after that 250 ms of media time must pass, or the
// timestamps step back.
void MP4FileStream::CommitIfDue(uint32_t timestamp) {
    if (!bCommitted || timestamp >= lastCommitTime + kCommitInterval ||
        timestamp < lastCommitTime) {
        lastCommitTime = timestamp;
        bCommitted = true;
        Commit();
    }
}

void MP4FileStream::Commit() {
    // Every fourth commit (about once a second) waits for the disk, media before journal,
    // so that the journal never describes data a power cut could take back. The wait is the
    // disk thread's: the journal's records go to the system here, as a crash of the
    // process would otherwise lose them, and the disk thread syncs what the system has.
    fileOut.Commit();
    if (journal.IsOpen()) {
        if (!bMovieJournaled) {
            // The encoder's header may not be readable yet; the movie record is then tried again
            // at the next commit.
            bool bVideoHeaderRead = false;
            MP4Movie parameters = MovieParameters(&bVideoHeaderRead);
            if (bVideoHeaderRead) {
                journal.AddMovie(parameters, mdatStart);
                bMovieJournaled = true;
            }
        }
        // A sample is journaled once, so its size must be final by now; AddPacket sees to that by
        // committing before a new picture and not between the units of one.
        for (; journaledVideo < videoFrames.size(); ++journaledVideo) {
            // Sample numbers start at 1 in IFrameIDs. Recent ones are at the back, where the
            // search begins.
            const uint32_t number = uint32_t(journaledVideo + 1);
            const bool key =
                std::find(IFrameIDs.rbegin(), IFrameIDs.rend(), number) != IFrameIDs.rend();
            journal.AddVideo(videoFrames[journaledVideo], key);
        }
        for (; journaledAudio < audioFrames.size(); ++journaledAudio)
            journal.AddAudio(audioFrames[journaledAudio]);
        journal.Commit();
    }
    // The descriptors are read here, on the caller's thread; a negative one for the journal leaves
    // the media to be synced alone.
    if (++commits % 4 == 0)
        diskSync.Post([this, media = fileOut.Descriptor(), journalFile = journal.Descriptor()] {
            bool ok = fdatasync(media) == 0;
            if (journalFile >= 0)
                ok = fdatasync(journalFile) == 0 && ok;
            if (!ok)
                bSyncFailed = true;
        });
}

void MP4FileStream::AddPacket(const uint8_t* data, uint32_t size, uint32_t timestamp,
                              PacketType type) {
    if (!bStreamStarted || !data)
        return;
    // Commits happen where every sample written so far is whole: before a new picture, or
    // before audio while there is no picture yet.
    const bool bNewPicture =
        type != PacketType_Audio && (videoFrames.empty() || timestamp != lastVideoTimestamp);
    if (bNewPicture || (type == PacketType_Audio && videoFrames.empty()))
        CommitIfDue(timestamp);
    const uint64_t offset = fileOut.GetPos();
    if (type == PacketType_Audio) {
        // MP3 bodies carry 1 header byte, AAC bodies 2 (the second is the packet type).
        const uint32_t skip = bMP3 ? 1 : 2;
        if (size <= skip)
            return;
        fileOut.Serialize(data + skip, size - skip);
        audioFrames.push_back({offset, size - skip});
        return;
    }

    if (size < 5) {
        AppWarning("MP4FileStream: ignoring a video packet of %u bytes", size);
        return;
    }
    uint32_t n = 0;
    // A sequence header is stored as two length-prefixed NAL units of the sample: an SPS of 20
    // bytes and a PPS of 4 add 20 + 4 + 8 = 32.
    if (data[0] == 0x17 && data[1] == 0x00) {
        AVCParameterSets sets;
        if (!ParseAVCSequenceHeader(data, size, sets)) {
            AppWarning("MP4FileStream: ignoring a malformed AVC sequence header");
            return;
        }
        for (const std::vector<uint8_t>* nal : {&sets.sps, &sets.pps}) {
            fileOut.OutputDwordBE(uint32_t(nal->size()));
            fileOut.Serialize(nal->data(), nal->size());
        }
        n = uint32_t(sets.sps.size() + sets.pps.size() + 8);
    } else {
        fileOut.Serialize(data + 5, size - 5);
        n = size - 5;
    }

    // Further packets of one timestamp belong to the same sample: parts of 32 and 1000 bytes make
    // one of 1032.
    if (!videoFrames.empty() && timestamp == lastVideoTimestamp) {
        videoFrames.back().size += n;
    } else {
        const int32_t cts = VideoCompositionTime(data);
        // Noted before the push, so size() + 1 is the number this sample is about to get.
        if (data[0] == 0x17)
            IFrameIDs.push_back(uint32_t(videoFrames.size() + 1));
        videoFrames.push_back({offset, n, timestamp, cts});
    }
    lastVideoTimestamp = timestamp;
}

void MP4FileStream::Close() {
    if (!bStreamStarted)
        return;
    bStreamStarted = false;
    // The jobs use descriptors that must stay open until they end, and bSyncFailed is final only
    // after them.
    diskSync.Finish();
    // Taken before moov is appended; otherwise the mdat box would swallow it.
    mdatStop = fileOut.GetPos();

    if (videoFrames.empty() && audioFrames.empty()) {
        // Nothing was encoded: a file of headers only would play nowhere.
        fileOut.Close();
        journal.Remove();
        OSDeleteFile(strFile);
        AppWarning("MP4FileStream: nothing was recorded; '%s' is not kept", strFile.c_str());
        return;
    }

    bool bVideoHeaderRead = false;
    MP4Movie movie = MovieParameters(&bVideoHeaderRead);
    if (!bVideoHeaderRead)
        AppWarning("MP4FileStream: the video header holds no SPS/PPS; '%s' may not play",
                   strFile.c_str());
    movie.videoFrames = videoFrames;
    movie.audioFrames = audioFrames;
    movie.IFrameIDs = IFrameIDs;
    movie.creationTime = MP4Now();

    const std::vector<uint8_t> moov = BuildMoov(movie);
    fileOut.Serialize(moov.data(), moov.size());
    fileOut.Close();
    if (fileOut.HadError() || bSyncFailed)
        AppWarning("MP4FileStream: writing '%s' failed; the recording is incomplete",
                   strFile.c_str());

    PatchFile patch;
    if (!patch.Open(strFile)) {
        AppWarning("MP4FileStream: could not reopen '%s' to finish it", strFile.c_str());
        return;
    }
    // The size counts the box's own 16-byte header: 1000 media bytes give 1016.
    patch.WriteQwordBE(mdatStart + 8, mdatStop - mdatStart);
    if (!patch.Close()) {
        AppWarning("MP4FileStream: could not finish '%s'", strFile.c_str());
        return;
    }
    // Finished: the journal (kept when anything above failed, for the repair) goes.
    journal.Remove();
}

std::unique_ptr<VideoFileStream> CreateMP4FileStream(OutputHost& host, const std::string& path) {
    auto stream = std::make_unique<MP4FileStream>(host);
    if (!stream->Open(path)) {
        AppWarning("MP4FileStream: could not create '%s'", path.c_str());
        return nullptr;
    }
    return stream;
}
