#include "output/mp4_file_stream.h"

#include "base/log.h"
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
    fileOut.OutputDwordBE(1);
    fileOut.OutputString("mdat");
    fileOut.OutputQwordBE(0);
    bMP3 = host.GetOutputFormat().audioCodec == "MP3";
    bStreamStarted = true;
    return true;
}

void MP4FileStream::AddPacket(const uint8_t* data, uint32_t size, uint32_t timestamp,
                              PacketType type) {
    if (!bStreamStarted || !data)
        return;
    const uint64_t offset = fileOut.GetPos();
    if (type == PacketType_Audio) {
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

    if (!videoFrames.empty() && timestamp == lastVideoTimestamp) {
        videoFrames.back().size += n;
    } else {
        const int32_t cts = VideoCompositionTime(data);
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
    mdatStop = fileOut.GetPos();

    const OutputFormat format = host.GetOutputFormat();
    MP4Movie movie;
    movie.videoFrames = videoFrames;
    movie.audioFrames = audioFrames;
    movie.IFrameIDs = IFrameIDs;
    DataPacket videoHeader, audioHeader;
    host.GetVideoHeaders(videoHeader);
    host.GetAudioHeaders(audioHeader);
    if (!ParseAVCSequenceHeader(videoHeader.data, videoHeader.size, movie.parameterSets))
        AppWarning("MP4FileStream: the video header holds no SPS/PPS; '%s' may not play",
                   strFile.c_str());
    if (!bMP3 && audioHeader.data && audioHeader.size > 2)
        movie.audioSpecificConfig.assign(audioHeader.data + 2, audioHeader.data + audioHeader.size);
    movie.bMP3 = bMP3;
    movie.width = format.width;
    movie.height = format.height;
    movie.frameTime = format.fps ? (1000 + format.fps / 2) / format.fps : 33;
    movie.audioFrameSize = format.audioFrameSize;
    movie.audioBitRate = uint32_t(format.audioBitRate > 0 ? format.audioBitRate : 0);
    movie.creationTime = MP4Now();
    movie.toolName = kEncoderName;

    const std::vector<uint8_t> moov = BuildMoov(movie);
    fileOut.Serialize(moov.data(), moov.size());
    fileOut.Close();
    if (fileOut.HadError())
        AppWarning("MP4FileStream: writing '%s' failed; the recording is incomplete",
                   strFile.c_str());

    PatchFile patch;
    if (!patch.Open(strFile)) {
        AppWarning("MP4FileStream: could not reopen '%s' to finish it", strFile.c_str());
        return;
    }
    patch.WriteQwordBE(mdatStart + 8, mdatStop - mdatStart);
    if (!patch.Close())
        AppWarning("MP4FileStream: could not finish '%s'", strFile.c_str());
}

std::unique_ptr<VideoFileStream> CreateMP4FileStream(OutputHost& host, const std::string& path) {
    auto stream = std::make_unique<MP4FileStream>(host);
    if (!stream->Open(path)) {
        AppWarning("MP4FileStream: could not create '%s'", path.c_str());
        return nullptr;
    }
    return stream;
}
