/*
 * Drives a libx264 encoder and turns its NAL units into FLV video tag bodies. The constructor
 * fills paramData in layers (preset, rate control and timing, then the profile's custom settings),
 * opens the encoder and caches the sequence header. Encode passes in one picture, derives the
 * composition time and rebuilds CurrentPackets, whose buffers the returned DataPackets point into.
 * SetBitRate edits the same paramData and hands it to the running encoder.
 */
#include "video/x264/x264_encoder.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "app/settings.h"
#include "base/log.h"
#include "base/os.h"
#include "base/text_convert.h"
#include "video/x264/avc_packets.h"

namespace {

const char* const kDashes = "------------------------------------------";

std::span<const uint8_t> Payload(const x264_nal_t& nal) {
    return {nal.p_payload, static_cast<size_t>(nal.i_payload)};
}

} // namespace

int ChooseX264Threads(int width, int height, int fps, int cores) {
    // Measured with bench/encoders (veryfast, CRF 22, 15 cores): one thread encodes about
    // 60-75 million pixels a second (720p: 75 fps, 1080p: 35 fps). Up to four threads cost
    // about the same CPU per frame, six to twelve 15-25 % more, libx264's own 22 about 30 %
    // more; each thread adds a frame before the first packet (12 with one, 37 with 22).
    // Ask for three times real time, so the encoder keeps up while capture, composition and
    // conversion share the processors, and for at least two threads: with one, libx264
    // encodes (and looks ahead) inside the video thread's Encode call.
    constexpr double kPixelsPerThreadSecond = 60e6;
    constexpr double kHeadroom = 3.0;
    // The product starts as a double, so large sizes cannot overflow an int. 1280x720 at 30 fps is
    // 27.6 million pixels a second, 82.9 million with headroom, which asks for 2 threads;
    // 1920x1080 at 60 fps reaches 373 million and asks for 7.
    double load = static_cast<double>(std::max(width, 1)) * std::max(height, 1) * std::max(fps, 1) *
                  kHeadroom;
    int wanted = static_cast<int>(std::ceil(load / kPixelsPerThreadSecond));
    // The core count limits the result after the clamp, so a single core gets one thread despite
    // the minimum of two. The outer max keeps a core count of 0 from giving 0, which libx264 would
    // read as automatic.
    return std::max(1, std::min(std::clamp(wanted, 2, 8), cores));
}

X264Encoder::X264Encoder(int fps, int width, int height, int quality, const char* preset,
                         bool use444, int maxBitrate, int bufferSize) {
    curPreset = preset ? preset : "";
    // An unknown name leaves libx264's defaults in force; the session still starts.
    if (x264_param_default_preset(&paramData, AnsiToUtf8(curPreset).c_str(), nullptr) < 0)
        AppWarning("X264Encoder: unknown x264 preset '%s', using libx264's defaults",
                   curPreset.c_str());

    this->width = width;
    this->height = height;
    bUseCBR = ProfileInt("Video Encoding", "UseCBR") != 0;

    if (bUseCBR) {
        // libx264 has no separate constant-rate method: ABR with the VBV maximum equal to the
        // average provides it, and CBR HRD signalling relies on that equality.
        paramData.rc.i_bitrate = maxBitrate;
        paramData.rc.i_vbv_max_bitrate = maxBitrate;
        paramData.rc.i_vbv_buffer_size = bufferSize;
        paramData.i_nal_hrd = X264_NAL_HRD_CBR;
        paramData.rc.i_rc_method = X264_RC_ABR;
        paramData.rc.f_rf_constant = 0.0f;
    } else {
        paramData.rc.i_vbv_max_bitrate = maxBitrate;
        paramData.rc.i_vbv_buffer_size = bufferSize;
        paramData.rc.i_rc_method = X264_RC_CRF;
        // Higher quality means a lower rate factor: quality 10 gives 20, 8 gives 22 and 0 gives
        // 30.
        paramData.rc.f_rf_constant = static_cast<float>(10 - quality) + 20.0f;
    }

    // Pictures are timed by their i_pts rather than by the frame rate. The timebase of 1/1000 set
    // below makes libx264 count pts and dts in milliseconds, the unit Encode needs for composition
    // times.
    paramData.b_vfr_input = 1;
    paramData.i_keyint_max = fps * 5;
    paramData.i_width = width;
    paramData.i_height = height;
    paramData.vui.b_fullrange = 0;
    paramData.i_fps_num = fps;
    paramData.i_fps_den = 1;
    paramData.i_timebase_num = 1;
    paramData.i_timebase_den = 1000;
    paramData.i_threads = ChooseX264Threads(width, height, fps, OSGetTotalCores());

    // Runs after the assignments above so that the user's values replace them, and before the
    // open, which reads the result.
    ApplyCustomSettings();

    if (use444)
        paramData.i_csp = X264_CSP_I444;

    x264.reset(x264_encoder_open(&paramData));
    if (!x264)
        CrashError("Could not initialize x264");

    // Reads back the parameters in force, since the custom settings and the open itself may have
    // changed the thread count and the B-frame settings.
    x264_param_t running;
    x264_encoder_parameters(x264.get(), &running);
    threads = running.i_threads;
    // libx264's own rule for how far its decode times trail the presentation times.
    decodeDelayFrames = running.i_bframe ? (running.i_bframe_pyramid ? 2 : 1) : 0;

    Log("%s", kDashes);
    Log("%s", GetInfoString().c_str());
    Log("%s", kDashes);

    // Called to fill HeaderPacket before the first Encode; the local result is not needed.
    DataPacket header;
    GetHeaders(header);
}

void X264Encoder::ApplyCustomSettings() {
    if (ProfileInt("Video Encoding", "UseCustomSettings") == 0)
        return;
    String custom = Trim(ProfileString("Video Encoding", "CustomSettings"));
    if (custom.empty())
        return;
    Log("Using custom x264 settings: \"%s\"", custom.c_str());
    for (const String& token : Split(custom, ' ')) {
        // Only the first equals sign splits a token, so a value may contain another one. A token
        // without any, such as a bare option name, is skipped.
        size_t equals = token.find('=');
        if (equals == String::npos)
            continue;
        String name = token.substr(0, equals);
        String value = token.substr(equals + 1);
        // The session's frame rate drives the timestamps; a custom one would contradict it.
        if (EqualsI(name, "fps"))
            continue;
        x264_param_parse(&paramData, AnsiToUtf8(name).c_str(), AnsiToUtf8(value).c_str());
    }
}

X264Encoder::~X264Encoder() = default;

// Writes the sequence header tag body for the SPS at `index`, whose PPS must be the very next
// unit. The record is built on the side first, so `out` is untouched when false is returned.
bool X264Encoder::AppendSequenceHeader(List<uint8_t>& out, const x264_nal_t* nals, int nalNum,
                                       int index, uint32_t compositionTime) {
    if (index + 1 >= nalNum || nals[index + 1].i_type != NAL_PPS) {
        AppWarning("X264Encoder: sequence parameter set without a picture parameter set");
        return false;
    }
    List<uint8_t> record;
    if (!avc::AppendDecoderConfigRecord(record, avc::StripStartCode(Payload(nals[index])),
                                        avc::StripStartCode(Payload(nals[index + 1])))) {
        AppWarning("X264Encoder: parameter sets do not fit a decoder configuration record");
        return false;
    }
    // 0x17 stands for a key frame in the AVC codec, and packet type 0 for a sequence header
    // instead of picture data.
    out.push_back(0x17);
    out.push_back(0x00);
    avc::AppendBE24(out, compositionTime);
    out.insert(out.end(), record.begin(), record.end());
    return true;
}

bool X264Encoder::Encode(void* picIn, List<DataPacket>& packets, List<PacketType>& packetTypes,
                         uint32_t outputTimestamp, int32_t& ctsOffset) {
    packets.clear();
    packetTypes.clear();
    // Ends the life of the buffers behind the previous call's DataPackets, even if this call then
    // fails.
    CurrentPackets.clear();

    x264_nal_t* nals = nullptr;
    int nalNum = 0;
    // Zero units is a normal answer while libx264 holds pictures back. The payloads belong to
    // libx264 and last only until its next call, so the loop below copies them.
    if (x264_encoder_encode(x264.get(), &nals, &nalNum, static_cast<x264_picture_t*>(picIn),
                            &picOut) < 0) {
        AppWarning("x264 encode failed");
        return false;
    }

    // With B-frame reordering the first decode time is negative, and its size becomes a fixed
    // shift for the whole session. A first i_dts of -66 sets delayOffset to 66, so a picture with
    // pts 0 stamped 0 gets composition time 66.
    if (!bFirstFrameProcessed && nalNum != 0) {
        if (picOut.i_dts < 0)
            delayOffset = static_cast<int32_t>(-picOut.i_dts);
        bFirstFrameProcessed = true;
    }

    // All units of this call share one composition time. Passing nalNum != 0 keeps a call without
    // output from moving ctsOffset, as picOut describes no new picture then.
    int32_t timeOffset =
        avc::CompositionTime(delayOffset, picOut.i_pts, outputTimestamp, nalNum != 0, ctsOffset);
    uint32_t compositionTime = static_cast<uint32_t>(timeOffset);

    for (int i = 0; i < nalNum; ++i) {
        const x264_nal_t& nal = nals[i];
        VideoPacket packet;
        switch (nal.i_type) {
        case NAL_SLICE:
        case NAL_SLICE_IDR:
        case NAL_SEI: {
            std::span<const uint8_t> unit = avc::StripStartCode(Payload(nal));
            // An SEI belongs to the frame it precedes: with CBR's timing SEI on every frame,
            // marking it as a key frame would make every frame look like one to the outputs.
            bool key = nal.i_type == NAL_SLICE_IDR || (nal.i_type == NAL_SEI && picOut.b_keyframe);
            // The nine extra bytes are one for frame type and codec, one for the packet type,
            // three for the composition time and four for the unit's length.
            packet.Packet.reserve(unit.size() + 9);
            packet.Packet.push_back(key ? 0x17 : 0x27);
            packet.Packet.push_back(0x01);
            avc::AppendBE24(packet.Packet, compositionTime);
            avc::AppendBE32(packet.Packet, static_cast<uint32_t>(unit.size()));
            packet.Packet.insert(packet.Packet.end(), unit.begin(), unit.end());
            break;
        }
        case NAL_SPS:
            if (!AppendSequenceHeader(packet.Packet, nals, nalNum, i, compositionTime))
                continue;
            break;
        // A PPS ends up here as well, because the SPS packet already carries it. Leaving through
        // continue skips both lists, so CurrentPackets and packetTypes stay the same length.
        default:
            continue;
        }
        CurrentPackets.push_back(std::move(packet));
        // The clamp keeps the value among the four video types, so a unit can never pass for
        // PacketType_Audio, which is 4.
        packetTypes.push_back(static_cast<PacketType>(std::clamp(nal.i_ref_idc, 0, 3)));
    }

    // A second pass, so that the pointers are taken once CurrentPackets has stopped growing.
    packets.resize(CurrentPackets.size());
    for (size_t i = 0; i < CurrentPackets.size(); ++i) {
        packets[i].data = CurrentPackets[i].Packet.data();
        packets[i].size = static_cast<uint32_t>(CurrentPackets[i].Packet.size());
    }
    return true;
}

int X264Encoder::DelayedFrames() const {
    return x264_encoder_delayed_frames(x264.get());
}

// Gives the VBV maximum in both modes; under CRF that is a ceiling, not the rate actually
// produced.
int X264Encoder::GetBitRate() const {
    return paramData.rc.i_vbv_max_bitrate;
}

bool X264Encoder::SetBitRate(uint32_t maxBitrate, uint32_t bufferSize) {
    // Only CBR has an average rate, and it must move together with the maximum to stay equal to
    // it. Under CRF the rate factor stays and just the limits change.
    if (bUseCBR)
        paramData.rc.i_bitrate = static_cast<int>(maxBitrate);
    paramData.rc.i_vbv_max_bitrate = static_cast<int>(maxBitrate);
    paramData.rc.i_vbv_buffer_size = static_cast<int>(bufferSize);
    int result = x264_encoder_reconfig(x264.get(), &paramData);
    if (result < 0) {
        AppWarning("Could not set new encoder bitrate, error value %u",
                   static_cast<unsigned>(result));
        return false;
    }
    // With the HRD signalling that CBR turns on, libx264 keeps the old VBV and still
    // answers 0 (it only prints a warning): say so rather than report a change that never was.
    if (paramData.i_nal_hrd != X264_NAL_HRD_NONE) {
        AppWarning("Could not set new encoder bitrate: libx264 cannot change it with CBR "
                   "timing information in the stream");
        return false;
    }
    return result == 0;
}

void X264Encoder::GetHeaders(DataPacket& packet) {
    // Once built, the header is kept, so the pointer handed out stays valid across Encode calls.
    // While it is still empty each call asks libx264 again, and the caller receives size 0 if that
    // fails.
    if (HeaderPacket.empty()) {
        x264_nal_t* nals = nullptr;
        int nalNum = 0;
        if (x264_encoder_headers(x264.get(), &nals, &nalNum) >= 0) {
            for (int i = 0; i < nalNum; ++i) {
                if (nals[i].i_type != NAL_SPS)
                    continue;
                List<uint8_t> header;
                if (AppendSequenceHeader(header, nals, nalNum, i, 0))
                    HeaderPacket = std::move(header);
                // Only the first SPS is tried, whether or not its header could be built.
                break;
            }
        }
        if (HeaderPacket.empty())
            AppWarning("X264Encoder::GetHeaders: libx264 gave no parameter sets");
    }
    packet.data = HeaderPacket.data();
    packet.size = static_cast<uint32_t>(HeaderPacket.size());
}

String X264Encoder::GetInfoString() const {
    String info = FormattedString("Video Encoding: x264"
                                  "\r\n    fps: %d"
                                  "\r\n    width: %d, height: %d"
                                  "\r\n    preset: %s"
                                  "\r\n    threads: %d"
                                  "\r\n    CBR: %s"
                                  "\r\n    max bitrate: %d",
                                  paramData.i_fps_num, width, height, curPreset.c_str(), threads,
                                  bUseCBR ? "yes" : "no", paramData.rc.i_vbv_max_bitrate);
    // The quality shown undoes the constructor's mapping: a rate factor of 22 gives 10 - 2 = 8. It
    // has no meaning under CBR, where the factor is set to 0.
    if (!bUseCBR)
        info += FormattedString("\r\n    buffer size: %d"
                                "\r\n    quality: %d",
                                paramData.rc.i_vbv_buffer_size,
                                10 - static_cast<int>(paramData.rc.f_rf_constant - 20.0f));
    return info;
}

std::unique_ptr<VideoEncoder> CreateX264Encoder(int fps, int width, int height, int quality,
                                                const char* preset, bool use444, int maxBitrate,
                                                int bufferSize) {
    return std::make_unique<X264Encoder>(fps, width, height, quality, preset, use444, maxBitrate,
                                         bufferSize);
}
