// What the outputs need from the session that owns them: the encoders' header packets, the
// stream metadata, the stream format, and a way to tell the main window that output ended.
// The engine implements this; the outputs never see the engine itself.
//
// Threads: the header, format and metadata calls come from the thread that hands over the
// packets (and from a file stream's destructor); SetStreamFailureText and MainWindow come
// from the publisher's connection and send threads, so they must be safe to call from any
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "link/window_message.h"
#include "video/encoder.h"

// What the metadata and the MP4 sample entries describe.
struct OutputFormat {
    uint32_t width = 0; // output size in pixels
    uint32_t height = 0;
    uint32_t fps = 30;              // session frame rate
    int videoBitRate = 0;           // kbit/s
    int audioBitRate = 0;           // kbit/s
    std::string audioCodec = "AAC"; // "AAC" or "MP3"
    uint32_t audioFrameSize = 1024; // sample frames per encoded audio frame
};

class OutputHost {
public:
    virtual ~OutputHost() = default;
    // The encoders' header packets (FLV tag bodies); valid while the encoders live.
    virtual void GetAudioHeaders(DataPacket& packet) = 0;
    virtual void GetVideoHeaders(DataPacket& packet) = 0;
    virtual OutputFormat GetOutputFormat() = 0;
    // Writes the metadata object into [enc, pend) and returns the end of what it wrote
    // (null when it does not fit). The default encodes GetOutputFormat().
    virtual char* EncMetaData(char* enc, char* pend, bool bFLVFile);
    // Keeps the reason a connection failed, for the message the host is shown.
    virtual void SetStreamFailureText(const std::string& text) = 0;
    // What exactly failed (the server address with the key masked, and the reason), for the
    // log and the console; the host's message keeps the failure text above.
    virtual void SetStreamFailureDetail(const std::string&) {}
    // A resumed stream must begin with a key frame: asks the video encoder for one soon.
    virtual void RequestKeyframe() {}
    // Whether the video encoder takes the rates asked for (a constant-rate stream does not).
    virtual bool VideoRateFollowsLink() { return true; }
    // After the rate was lowered for the link: a key frame at the new rate, where the encoder
    // can change its rate (a constant-rate stream keeps its own key frames).
    void RequestKeyframeAtNewRate() {
        if (VideoRateFollowsLink())
            RequestKeyframe();
    }
    // The session's media clock: the time (ms) the packets' timestamps count from, read
    // now. None until the first picture is encoded, or where the timestamps follow no clock.
    virtual std::optional<uint32_t> MediaTime() { return std::nullopt; }
    // Asks the video encoder for another rate (kbit/s) because of what the link carries;
    // the video thread applies it at its next picture. Ignored where nothing encodes.
    virtual void SetVideoBitRate(uint32_t) {}
    // Where the end of output is reported (WindowMessage::OutputFailed, wParam 1 when the
    // connection could not be made, 0 when sending failed later); null: nobody to tell.
    virtual WindowMessageSink* MainWindow() = 0;
    // Delivers pending window messages while a destructor waits on the UI thread (the
    // delayed publisher's drain); nothing to do where no UI runs.
    virtual void PumpMessages() {}
};
