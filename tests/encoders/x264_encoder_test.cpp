/*
 * Checks the x264 encoder from its parameters down to the bytes of its packets, which are laid out
 * as FLV video tag bodies. Each fixture test starts with a fresh profile, writes the settings it
 * needs, and then constructs the encoder, so that order matters. One reusable picture, refilled
 * with the moving pattern, supplies the input, and packets and types come back in parallel lists.
 * The longest test plays the video loop's part, rebuilds access units from the packets and has a
 * real decoder confirm times and picture quality. The thread-count rule and the null encoder are
 * tested at the end without a profile.
 */
#include "video/x264/x264_encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <map>
#include <memory>

#include "base/log.h"
#include "media_check.h"
#include "profile_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// libx264 leaks what it allocated when it refuses parameters at open or a picture at encode
// (its failure paths skip the clean-up); the program ends or goes on without it, so these
// leaks are not ours to report.
class ForeignLeaksIgnored {
public:
#if defined(__SANITIZE_ADDRESS__)
    // Allocations made by this thread until the matching enable are left out of the leak report.
    // Keep the guarded scope down to the failing call, or leaks of our own code are hidden too.
    ForeignLeaksIgnored() {
        __lsan_disable();
    }
    ~ForeignLeaksIgnored() {
        __lsan_enable();
    }
#else
    // The deleted copy constructor below suppresses the implicit default constructor, so without
    // this line the guard could not be declared in a build without the sanitizer.
    ForeignLeaksIgnored() {}
#endif
    // A copy would run the destructor once more than the constructor and unbalance the
    // disable/enable pair.
    ForeignLeaksIgnored(const ForeignLeaksIgnored&) = delete;
    ForeignLeaksIgnored& operator=(const ForeignLeaksIgnored&) = delete;
};

// An x264 input picture owned for the length of a test.
class Picture {
public:
    // `ok` records whether libx264 allocated the planes. Tests assert it before calling Frame,
    // which writes through the plane pointers, and the destructor cleans up only when it is set.
    Picture(int width, int height, int csp = X264_CSP_I420) : width(width), height(height) {
        x264_picture_init(&pic);
        ok = x264_picture_alloc(&pic, csp, width, height) == 0;
    }
    ~Picture() {
        if (ok)
            x264_picture_clean(&pic);
    }
    // Two copies would free the same planes twice.
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    // Refills the same buffers and returns the same address each time, so a second call overwrites
    // the first picture. That works because libx264 copies the input during the encode call. The
    // fill assumes I420 planes. The type is reset so that libx264 chooses the frame type itself.
    x264_picture_t* Frame(int index, int64_t pts) {
        FillPatternI420(index, width, height, pic.img.plane[0], pic.img.i_stride[0],
                        pic.img.plane[1], pic.img.i_stride[1], pic.img.plane[2],
                        pic.img.i_stride[2]);
        pic.i_pts = pts;
        pic.i_type = X264_TYPE_AUTO;
        return &pic;
    }

    x264_picture_t pic;
    int width, height;
    bool ok = false;
};

// Reads the 24-bit big-endian composition time at bytes 2 to 4. The result is unsigned: 00 00 28
// gives 40, but a negative time of -40 (FF FF D8) reads as 16777176 until the caller extends the
// sign.
uint32_t CompositionTimeOf(const DataPacket& p) {
    return (uint32_t{p.data[2]} << 16) | (uint32_t{p.data[3]} << 8) | p.data[4];
}

// A NAL packet has 5 tag bytes and a 4-byte length ahead of the NAL header at byte 9, whose low
// five bits are the type: 0x65 gives 5, an IDR slice. A sequence header has no NAL there, so it is
// reported as 7, the SPS type.
int NalTypeOf(const DataPacket& p) {
    return p.data[1] == 0x01 ? (p.data[9] & 0x1F) : 7;
}

class X264EncoderTest : public ProfileFixture {
protected:
    // The profile must hold the wanted settings before this is called. The preset is fixed, so a
    // test of another preset constructs the encoder directly.
    std::unique_ptr<X264Encoder> Make(int fps = 30, int width = 320, int height = 240,
                                      int quality = 8, bool use444 = false, int maxBitrate = 1000,
                                      int bufferSize = 1000) {
        return std::make_unique<X264Encoder>(fps, width, height, quality, "veryfast", use444,
                                             maxBitrate, bufferSize);
    }
};

// One row of the settings table: a label for failure messages, the inputs, then what the
// constructed encoder must show.
struct SettingsCase {
    const char* what;
    int quality;
    bool cbr;
    const char* custom; // null: custom settings off
    bool use444;
    int maxBitrate, bufferSize;
    // expected
    int rcMethod;
    float crf;
    // bitrate is compared in CBR rows only; the CRF rows carry 0 as a filler.
    int bitrate, keyint, fpsNum, csp, nalHrd;
    // Compared with the end of the info string, so a row can list just the lines it cares about.
    const char* infoTail;
};

// Runs each row through a new encoder. The expected CRF is 30 minus the quality, so quality 8
// gives 22 and quality 0 gives 30. The default key interval is five seconds of frames, 5 * 30 =
// 150.
TEST_F(X264EncoderTest, ConstructionAppliesRateControlKeyintTimebaseAndCustomSettings) {
    const SettingsCase cases[] = {
        {"quality 8 is CRF 22", 8, false, nullptr, false, 1000, 1000, X264_RC_CRF, 22.0f, 0, 150,
         30, X264_CSP_I420, X264_NAL_HRD_NONE,
         "\r\n    CBR: no\r\n    max bitrate: 1000\r\n    buffer size: 1000\r\n    quality: 8"},
        {"quality 10 is CRF 20", 10, false, nullptr, false, 1000, 1000, X264_RC_CRF, 20.0f, 0, 150,
         30, X264_CSP_I420, X264_NAL_HRD_NONE, "\r\n    quality: 10"},
        {"quality 0 is CRF 30", 0, false, nullptr, false, 800, 1600, X264_RC_CRF, 30.0f, 0, 150, 30,
         X264_CSP_I420, X264_NAL_HRD_NONE,
         "\r\n    max bitrate: 800\r\n    buffer size: 1600\r\n    quality: 0"},
        {"CBR uses the maximum as the target", 8, true, nullptr, false, 2500, 3000, X264_RC_ABR,
         0.0f, 2500, 150, 30, X264_CSP_I420, X264_NAL_HRD_CBR,
         "\r\n    CBR: yes\r\n    max bitrate: 2500"},
        {"custom fps is skipped, keyint applies, a bare token is ignored", 8, false,
         "  fps=60 keyint=120 keyint  ", false, 1000, 1000, X264_RC_CRF, 22.0f, 0, 120, 30,
         X264_CSP_I420, X264_NAL_HRD_NONE, "\r\n    quality: 8"},
        {"custom names compare without case", 8, false, "FPS=60 Fps=25 threads=2", false, 1000,
         1000, X264_RC_CRF, 22.0f, 0, 150, 30, X264_CSP_I420, X264_NAL_HRD_NONE,
         "\r\n    quality: 8"},
        {"4:4:4 on request", 8, false, nullptr, true, 1000, 1000, X264_RC_CRF, 22.0f, 0, 150, 30,
         X264_CSP_I444, X264_NAL_HRD_NONE, "\r\n    quality: 8"},
    };
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share one profile, so all three keys are written every time; otherwise a row
        // would inherit the settings of the one before.
        AppConfig().SetInt("Video Encoding", "UseCBR", c.cbr ? 1 : 0);
        AppConfig().SetInt("Video Encoding", "UseCustomSettings", c.custom ? 1 : 0);
        AppConfig().SetString("Video Encoding", "CustomSettings", c.custom ? c.custom : "");
        // Must exist before the encoder does, because the messages checked below are logged during
        // construction.
        LogCapture log;
        auto enc = Make(30, 320, 240, c.quality, c.use444, c.maxBitrate, c.bufferSize);
        const x264_param_t& p = enc->GetParams();
        EXPECT_EQ(p.rc.i_rc_method, c.rcMethod);
        EXPECT_FLOAT_EQ(p.rc.f_rf_constant, c.crf);
        if (c.cbr) {
            EXPECT_EQ(p.rc.i_bitrate, c.bitrate);
        }
        EXPECT_EQ(p.rc.i_vbv_max_bitrate, c.maxBitrate);
        EXPECT_EQ(p.rc.i_vbv_buffer_size, c.bufferSize);
        EXPECT_EQ(p.i_nal_hrd, c.nalHrd);
        EXPECT_EQ(p.i_keyint_max, c.keyint);
        EXPECT_EQ(p.i_fps_num, c.fpsNum);
        EXPECT_EQ(p.i_fps_den, 1);
        // A timebase of 1/1000 with variable frame rate input means picture times are given in
        // milliseconds, which is how the tests below stamp their frames.
        EXPECT_EQ(p.i_timebase_num, 1);
        EXPECT_EQ(p.i_timebase_den, 1000);
        EXPECT_EQ(p.b_vfr_input, 1);
        EXPECT_EQ(p.vui.b_fullrange, 0);
        EXPECT_EQ(p.i_csp, c.csp);
        // The reported bit rate is the VBV maximum, in CRF rows as well, where no target bit rate
        // is checked.
        EXPECT_EQ(enc->GetBitRate(), c.maxBitrate);
        String info = enc->GetInfoString();
        // Stops the test if the string is too short; the subtraction below would wrap around and
        // substr would throw.
        ASSERT_GE(info.size(), strlen(c.infoTail));
        EXPECT_EQ(info.substr(info.size() - strlen(c.infoTail)), c.infoTail);
        if (c.custom) {
            EXPECT_TRUE(log.Contains(
                FormattedString("Using custom x264 settings: \"%s\"", Trim(c.custom).c_str())));
        } else {
            EXPECT_FALSE(log.Contains("Using custom x264 settings"));
        }
        // The info string is logged between two dashed lines.
        EXPECT_EQ(log.Count(std::string(42, '-')), 2);
        EXPECT_TRUE(log.Contains("Video Encoding: x264"));
    }
}

// The text alone has no effect: UseCustomSettings is not set in the fresh profile, so the key
// interval stays at 150 rather than 120.
TEST_F(X264EncoderTest, CustomSettingsAreIgnoredWhileSwitchedOff) {
    AppConfig().SetString("Video Encoding", "CustomSettings", "keyint=120");
    EXPECT_EQ(Make()->GetParams().i_keyint_max, 150);
}

// Compares the complete string. The thread count is filled in from the encoder, so the test does
// not rely on a particular number.
TEST_F(X264EncoderTest, InfoStringNamesEverySettingAndTheThreads) {
    auto enc = Make(30, 640, 360);
    EXPECT_EQ(enc->GetInfoString(), FormattedString("Video Encoding: x264\r\n    fps: 30\r\n    "
                                                    "width: 640, height: 360\r\n    preset: "
                                                    "veryfast\r\n    threads: %d\r\n    CBR: "
                                                    "no\r\n    max bitrate: 1000\r\n    buffer "
                                                    "size: 1000\r\n    quality: 8",
                                                    enc->GetThreads()));
    EXPECT_GE(enc->GetThreads(), 1);
}

// An unknown preset must not stop construction: the rate control is still applied (CRF 22 for
// quality 8), and the info string keeps the name as it was given.
TEST_F(X264EncoderTest, UnknownPresetWarnsAndStillEncodes) {
    LogCapture log;
    X264Encoder enc(30, 320, 240, 8, "nosuchpreset", false, 1000, 1000);
    EXPECT_TRUE(log.Contains("unknown x264 preset 'nosuchpreset'"));
    EXPECT_NE(enc.GetInfoString().find("preset: nosuchpreset"), String::npos);
    EXPECT_EQ(enc.GetParams().rc.f_rf_constant, 22.0f);
}

// 4:2:0 halves the chroma width, which an odd luma width such as 321 does not allow.
TEST_F(X264EncoderTest, OddWidthFor420IsRefusedFatally) {
    // With this in scope the fatal error surfaces as a CrashException the test can catch, instead
    // of ending the program.
    ScopedCrashThrows crashes;
    EXPECT_THROW(
        {
            try {
                ForeignLeaksIgnored libx264Leaks;
                Make(30, 321, 240);
            } catch (const CrashException& e) {
                EXPECT_STREQ(e.what(), "Could not initialize x264");
                // Rethrown after the message check so that the surrounding EXPECT_THROW still sees
                // the exception.
                throw;
            }
        },
        CrashException);
}

// Walks the header by its own length fields. After 5 tag bytes comes the AVC configuration record,
// with the SPS at offset 13 and the PPS at 16 plus the SPS length. With a 24-byte SPS, the PPS
// count is at 37, its length at 38 and 39, and the PPS starts at 40.
TEST_F(X264EncoderTest, HeaderIsADecoderConfigRecordOfTheStreamsParameterSets) {
    auto enc = Make();
    DataPacket header;
    enc->GetHeaders(header);
    ASSERT_GT(header.size, 16u);
    const uint8_t* h = header.data;
    EXPECT_EQ(h[0], 0x17);
    EXPECT_EQ(h[1], 0x00);
    EXPECT_EQ(h[2] | h[3] | h[4], 0);
    EXPECT_EQ(h[5], 0x01);
    // The low two bits hold the NAL length size minus one, so 0xFF means 4-byte lengths, the size
    // used in the frame packets.
    EXPECT_EQ(h[9], 0xFF);
    EXPECT_EQ(h[10], 0xE1);
    size_t spsLength = (size_t{h[11]} << 8) | h[12];
    // Keeps the PPS count, its length and its first byte, all read below, inside the packet.
    ASSERT_LT(13 + spsLength + 3, header.size);
    const uint8_t* sps = h + 13;
    EXPECT_EQ(sps[0] & 0x1F, 7);
    // Profile, compatibility flags and level are the three bytes after the NAL header.
    EXPECT_EQ(h[6], sps[1]);
    EXPECT_EQ(h[7], sps[2]);
    EXPECT_EQ(h[8], sps[3]);
    EXPECT_EQ(h[13 + spsLength], 0x01);
    size_t ppsLength = (size_t{h[14 + spsLength]} << 8) | h[15 + spsLength];
    // An exact match shows that one PPS ends the record and nothing trails it.
    EXPECT_EQ(16 + spsLength + ppsLength, header.size);
    EXPECT_EQ(h[16 + spsLength] & 0x1F, 8);

    // The same buffer for the encoder's whole life.
    DataPacket again;
    enc->GetHeaders(again);
    EXPECT_EQ(again.data, header.data);
    EXPECT_EQ(again.size, header.size);
}

// Frames one second apart make libx264's first decode time -2000 ms (two frames of B-frame
// delay), which must become the session's delayOffset; stamping that frame 40 ms later than
// delayOffset + pts would give a composition time of -40.
TEST_F(X264EncoderTest, DelayedStartTouchesNothingThenSetsDelayAndCompositionOffsets) {
    auto enc = Make();
    Picture picture(320, 240);
    ASSERT_TRUE(picture.ok);
    int32_t ctsOffset = 0;
    List<DataPacket> packets;
    List<PacketType> types;
    int frame = 0;
    // The stamp stays at 2040 because the first frame to come out is frame 0: time 0 + delay 2000
    // + 40 late. Calls without output must leave the offsets and lists untouched.
    for (; frame < 100; ++frame) {
        ASSERT_TRUE(
            enc->Encode(picture.Frame(frame, frame * 1000), packets, types, 2040, ctsOffset));
        if (!packets.empty())
            break;
        EXPECT_TRUE(types.empty());
        EXPECT_EQ(ctsOffset, 0) << "frame " << frame;
        EXPECT_EQ(enc->GetDelayOffset(), 0);
    }
    ASSERT_FALSE(packets.empty()) << "no output within 100 frames";
    EXPECT_GT(frame, 0) << "libx264 always delays the first output with B-frames";
    // The composition time is pts + delayOffset + ctsOffset - stamp. With ctsOffset grown to 40
    // that is 0 + 2000 + 40 - 2040 = 0, where it would have been -40.
    EXPECT_EQ(enc->GetDelayOffset(), 2000);
    EXPECT_EQ(ctsOffset, 40);
    for (const DataPacket& p : packets)
        EXPECT_EQ(CompositionTimeOf(p), 0u);

    // The first output is the IDR frame: sequence header, SEI, slice, each with its unit's
    // i_ref_idc (parameter sets and IDR slices highest, the SEI disposable).
    ASSERT_EQ(packets.size(), 3u);
    ASSERT_EQ(types.size(), 3u);
    EXPECT_EQ(packets[0].data[0], 0x17);
    EXPECT_EQ(packets[0].data[1], 0x00);
    EXPECT_EQ(packets[1].data[0], 0x17);
    EXPECT_EQ(packets[1].data[1], 0x01);
    EXPECT_EQ(NalTypeOf(packets[1]), 6);
    EXPECT_EQ(packets[2].data[0], 0x17);
    EXPECT_EQ(packets[2].data[1], 0x01);
    EXPECT_EQ(NalTypeOf(packets[2]), 5);
    EXPECT_EQ(types[0], PacketType_VideoHighest);
    EXPECT_EQ(types[1], PacketType_VideoDisposable);
    EXPECT_EQ(types[2], PacketType_VideoHighest);
    // Starts at 1 because the sequence header has no NAL length. Each other packet holds exactly
    // one NAL: 5 tag bytes, 4 length bytes, then the payload, hence the 9.
    for (size_t i = 1; i < packets.size(); ++i) {
        uint32_t length = (uint32_t{packets[i].data[5]} << 24) |
                          (uint32_t{packets[i].data[6]} << 16) |
                          (uint32_t{packets[i].data[7]} << 8) | packets[i].data[8];
        EXPECT_EQ(length + 9, packets[i].size);
    }
    // The repeated sequence header carries the same record as GetHeaders.
    DataPacket header;
    enc->GetHeaders(header);
    // Sizes are asserted first because std::equal takes its length from one range only and could
    // run past the other.
    ASSERT_EQ(packets[0].size, header.size);
    EXPECT_TRUE(std::equal(header.data + 5, header.data + header.size, packets[0].data + 5));

    // The grown offset is kept: the next frame, stamped a second later, has CT 0 + 40 - 40.
    ASSERT_TRUE(
        enc->Encode(picture.Frame(frame + 1, (frame + 1) * 1000), packets, types, 3040, ctsOffset));
    EXPECT_EQ(enc->GetDelayOffset(), 2000);
    // A lower bound only: the offset may grow on a later call but must not fall back.
    EXPECT_GE(ctsOffset, 40);
}

// The video loop's side of the contract: each call is stamped with the time of the oldest
// frame not yet out, every packet of the call with the same time. A real decoder must then
// show every input frame once, in order, at input time + delayOffset + ctsOffset.
TEST_F(X264EncoderTest, EveryFrameDecodesAtItsOwnTimeAndMatchesTheInput) {
    const int width = 640, height = 360, frames = 90;
    auto enc = Make(30, width, height);
    Picture picture(width, height);
    ASSERT_TRUE(picture.ok);
    DataPacket header;
    enc->GetHeaders(header);
    std::vector<uint8_t> record(header.data + 5, header.data + header.size);

    // Input times of the frames still inside the encoder, oldest first. The front is the stamp of
    // the next call and is removed once per call that gave output.
    std::deque<int64_t> bufferedTimes;
    std::vector<AccessUnit> units;
    // ctsOffset may grow while the stream runs (libx264's decode times and the caller's
    // stamps round differently); each frame is shown at the offset of its own call.
    std::map<int64_t, int32_t> ctsOffsetAt;
    int32_t ctsOffset = 0;
    int keyFrames = 0;
    std::map<PacketType, int> typeCounts;
    // Turns the packets of one call into one access unit. The ASSERT inside leaves only this
    // lambda, not the test.
    auto collect = [&](const List<DataPacket>& packets, const List<PacketType>& types,
                       uint32_t stamp) {
        ASSERT_EQ(packets.size(), types.size());
        if (packets.empty())
            return;
        AccessUnit unit;
        unit.dts = stamp;
        bool first = true;
        for (size_t i = 0; i < packets.size(); ++i) {
            const DataPacket& p = packets[i];
            ++typeCounts[types[i]];
            // A repeated sequence header must equal the one fetched up front. It is not a NAL
            // unit, so it stays out of the access unit.
            if (p.data[1] == 0x00) {
                EXPECT_TRUE(std::equal(record.begin(), record.end(), p.data + 5));
                continue;
            }
            // The first NAL packet sets the unit's presentation time. Shifting up and back by 8
            // extends the sign, so 0xFFFFD8 becomes -40 and the check can catch it.
            if (first) {
                // Composition times are 24-bit signed and never negative.
                int32_t ct = static_cast<int32_t>(CompositionTimeOf(p) << 8) >> 8;
                EXPECT_GE(ct, 0);
                unit.pts = stamp + ct;
                ctsOffsetAt[unit.pts] = ctsOffset;
                first = false;
            }
            if (p.data[0] == 0x17 && NalTypeOf(p) == 5)
                ++keyFrames;
            // Only the 5 tag bytes are dropped; the 4-byte length stays, as the decoder set up
            // with the AVC record expects length-prefixed units.
            unit.nals.insert(unit.nals.end(), p.data + 5, p.data + p.size);
        }
        if (!units.empty()) {
            EXPECT_GT(unit.dts, units.back().dts);
        }
        units.push_back(std::move(unit));
    };

    List<DataPacket> packets;
    List<PacketType> types;
    for (int f = 0; f < frames; ++f) {
        // Whole milliseconds, rounded down: 0, 33, 66, 100 and so on. The check after decoding
        // repeats this formula.
        int64_t pts = f * 1000 / 30;
        bufferedTimes.push_back(pts);
        uint32_t stamp = static_cast<uint32_t>(bufferedTimes.front());
        ASSERT_TRUE(enc->Encode(picture.Frame(f, pts), packets, types, stamp, ctsOffset));
        collect(packets, types, stamp);
        if (!packets.empty())
            bufferedTimes.pop_front();
    }
    // Drained as the session does: a call may come back empty while the codec's threads
    // still hold pictures, so the count of delayed frames says when it is done.
    EXPECT_GT(enc->DelayedFrames(), 0);
    // A null picture asks for delayed frames. An empty answer keeps the same stamp for the next
    // try, since no frame has left the encoder. Both conditions are needed to end the loop if the
    // two counts disagree.
    while (!bufferedTimes.empty() && enc->DelayedFrames() > 0) {
        uint32_t stamp = static_cast<uint32_t>(bufferedTimes.front());
        ASSERT_TRUE(enc->Encode(nullptr, packets, types, stamp, ctsOffset));
        if (packets.empty())
            continue;
        collect(packets, types, stamp);
        bufferedTimes.pop_front();
    }
    EXPECT_TRUE(bufferedTimes.empty());
    EXPECT_EQ(enc->DelayedFrames(), 0);
    ASSERT_EQ(units.size(), static_cast<size_t>(frames));
    // 90 frames fit within one key interval of 150, so the opening IDR frame is the only one.
    EXPECT_EQ(keyFrames, 1);
    EXPECT_GT(typeCounts[PacketType_VideoDisposable], 0); // non-reference B-frames
    EXPECT_GT(typeCounts[PacketType_VideoHigh], 0);       // P-frames and reference B-frames

    std::string error;
    std::vector<DecodedPicture> decoded = DecodeH264(record, units, error);
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_EQ(decoded.size(), static_cast<size_t>(frames));
    // The map is keyed by presentation time, so two frames shown at the same time would leave it
    // with fewer than 90 entries.
    ASSERT_EQ(ctsOffsetAt.size(), static_cast<size_t>(frames)) << "two frames share a time";
    double worst = 99.0;
    for (size_t i = 0; i < decoded.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(decoded[i].width, width);
        EXPECT_EQ(decoded[i].height, height);
        ASSERT_EQ(ctsOffsetAt.count(decoded[i].pts), 1u);
        // Taking both offsets off the decoded time must give back the input time; index i works as
        // the frame number because pictures arrive in display order. Frame 3, for example, must
        // land on 100 ms.
        EXPECT_EQ(decoded[i].pts - enc->GetDelayOffset() - ctsOffsetAt[decoded[i].pts],
                  static_cast<int64_t>(i) * 1000 / 30);
        double psnr = PsnrLuma(decoded[i].luma, PatternLuma(static_cast<int>(i), width, height));
        worst = std::min(worst, psnr);
        if (i == 0) {
            EXPECT_GT(psnr, 35.0) << "first frame";
        }
    }
    // CRF 22 on this pattern: every frame well above the point where it is recognisable.
    EXPECT_GT(worst, 30.0);
}

// With CBR, libx264 writes a timing SEI ahead of every frame. Only key frames may start with
// the key-frame marker, or the outputs would index every frame as a key frame.
TEST_F(X264EncoderTest, TimingSeiOfCbrFramesIsMarkedLikeItsFrame) {
    AppConfig().SetInt("Video Encoding", "UseCBR", 1);
    auto enc = Make();
    Picture picture(320, 240);
    ASSERT_TRUE(picture.ok);
    int32_t ctsOffset = 0;
    List<DataPacket> packets;
    List<PacketType> types;
    int framesOut = 0, seiSeen = 0;
    for (int f = 0; f < 60; ++f) {
        // The stamp stays 0 throughout, as this test looks at packet markers and not at times.
        ASSERT_TRUE(enc->Encode(picture.Frame(f, f * 33), packets, types, 0, ctsOffset));
        if (packets.empty())
            continue;
        // The SEI comes ahead of the slice that tells the frame type, so one pass finds out
        // whether this is an IDR frame before a second pass checks the markers.
        bool idr = false;
        for (const DataPacket& p : packets)
            idr = idr || (p.data[1] == 0x01 && NalTypeOf(p) == 5);
        for (const DataPacket& p : packets) {
            // In FLV the high four bits are the frame type, 1 for key and 2 for inter; the low
            // four, 7, mean AVC.
            EXPECT_EQ(p.data[0], idr ? 0x17 : 0x27) << "output frame " << framesOut;
            seiSeen += p.data[1] == 0x01 && NalTypeOf(p) == 6;
        }
        ++framesOut;
    }
    EXPECT_GT(framesOut, 20);
    // Strictly more, because the first output has an SEI even without CBR, and the timing SEIs
    // come on top of it.
    EXPECT_GT(seiSeen, framesOut);
}

TEST_F(X264EncoderTest, AFailedEncodeWarnsAndTheNextFramesGoOn) {
    auto enc = Make();
    Picture picture(320, 240);
    ASSERT_TRUE(picture.ok);
    int32_t ctsOffset = 0;
    // The lists start with an entry each so that the checks below prove a failed call empties
    // them.
    List<DataPacket> packets{DataPacket{}};
    List<PacketType> types{PacketType_Audio};
    {
        LogCapture log;
        x264_picture_t* bad = picture.Frame(0, 0);
        bad->img.i_csp = X264_CSP_NONE;
        {
            ForeignLeaksIgnored libx264Leaks;
            EXPECT_FALSE(enc->Encode(bad, packets, types, 0, ctsOffset));
        }
        EXPECT_TRUE(packets.empty());
        EXPECT_TRUE(types.empty());
        EXPECT_TRUE(log.Contains("x264 encode failed"));
        // Frame resets the planes, time and type but not the colour space, so without this the
        // following frames would be refused as well.
        bad->img.i_csp = X264_CSP_I420;
    }
    bool output = false;
    // Frames may be delayed, so the loop goes on until the first output and fails only if 59
    // frames bring none.
    for (int f = 1; f < 60 && !output; ++f) {
        ASSERT_TRUE(enc->Encode(picture.Frame(f, f * 33), packets, types, 0, ctsOffset));
        output = !packets.empty();
    }
    EXPECT_TRUE(output);
}

TEST_F(X264EncoderTest, SetBitRateReconfiguresTheRunningEncoder) {
    auto enc = Make();
    EXPECT_TRUE(enc->CanChangeBitRate());
    Picture picture(320, 240);
    ASSERT_TRUE(picture.ok);
    int32_t ctsOffset = 0;
    List<DataPacket> packets;
    List<PacketType> types;
    // Ten frames go in first so that the change hits an encoder already at work; the second loop
    // continues at frame 10 with times that keep rising.
    for (int f = 0; f < 10; ++f)
        ASSERT_TRUE(enc->Encode(picture.Frame(f, f * 33), packets, types, 0, ctsOffset));
    EXPECT_TRUE(enc->SetBitRate(600, 1200));
    EXPECT_EQ(enc->GetBitRate(), 600);
    // The second argument of SetBitRate is the VBV buffer size, the first the maximum bit rate.
    EXPECT_EQ(enc->GetParams().rc.i_vbv_buffer_size, 1200);
    EXPECT_NE(enc->GetInfoString().find("max bitrate: 600"), String::npos);
    for (int f = 10; f < 20; ++f)
        ASSERT_TRUE(enc->Encode(picture.Frame(f, f * 33), packets, types, 0, ctsOffset));
}

// libx264 cannot change the VBV of a stream that signals CBR timing, yet answers 0.
TEST_F(X264EncoderTest, SetBitRateThatLibx264IgnoresIsReportedAsFailed) {
    AppConfig().SetInt("Video Encoding", "UseCBR", 1);
    auto enc = Make();
    LogCapture log;
    // Since libx264 reports success here, a false result shows that the encoder does not rely on
    // that return code alone.
    EXPECT_FALSE(enc->SetBitRate(600, 1200));
    EXPECT_TRUE(log.Contains("Could not set new encoder bitrate"));
    // As with any refused change, the parameters hold the values asked for.
    EXPECT_EQ(enc->GetParams().rc.i_bitrate, 600);
    EXPECT_EQ(enc->GetBitRate(), 600);
}

TEST_F(X264EncoderTest, CreateGivesAnX264EncoderBehindTheInterface) {
    std::unique_ptr<VideoEncoder> enc =
        CreateX264Encoder(25, 320, 240, 8, "veryfast", false, 1000, 1000);
    ASSERT_NE(dynamic_cast<X264Encoder*>(enc.get()), nullptr);
    // Five seconds at 25 fps are 125 frames, which shows the frame rate reached the encoder
    // through the factory.
    EXPECT_EQ(dynamic_cast<X264Encoder*>(enc.get())->GetParams().i_keyint_max, 125);
}

// Sizes rise in area, so for a given core count the thread count must never drop from one size to
// the next. The bounds leave no choice for few cores: 1 core gives 1 thread and 2 cores give 2;
// with 64 the limit is 8.
TEST(ChooseX264Threads, GrowsWithTheOutputAndStaysWithinTheCores) {
    const std::pair<int, int> sizes[] = {{320, 240}, {1280, 720}, {1920, 1080}, {3840, 2160}};
    for (int cores : {1, 2, 4, 15, 64}) {
        // Restarted for each core count, as the growth check holds only between sizes on the same
        // number of cores.
        int previous = 0;
        for (auto [width, height] : sizes) {
            SCOPED_TRACE(testing::Message() << cores << " cores, " << width << "x" << height);
            int threads = ChooseX264Threads(width, height, 30, cores);
            EXPECT_GE(threads, cores >= 2 ? 2 : 1) << "the video thread must not encode itself";
            EXPECT_LE(threads, std::min(cores, 8));
            EXPECT_GE(threads, previous);
            previous = threads;
        }
    }
    // Frame rate counts like pixels: 1080p at 60 fps needs what 4K at 15 needs.
    EXPECT_EQ(ChooseX264Threads(1920, 1080, 60, 15), ChooseX264Threads(3840, 2160, 15, 15));
}

TEST(NullVideoEncoder, AnswersWithoutOutput) {
    NullVideoEncoder enc;
    // Filled beforehand to show that Encode empties both lists, while ctsOffset must keep its 5.
    List<DataPacket> packets{DataPacket{}};
    List<PacketType> types{PacketType_VideoHigh};
    int32_t ctsOffset = 5;
    EXPECT_TRUE(enc.Encode(nullptr, packets, types, 100, ctsOffset));
    EXPECT_TRUE(packets.empty());
    EXPECT_TRUE(types.empty());
    EXPECT_EQ(ctsOffset, 5);
    EXPECT_EQ(enc.GetBitRate(), 0);
    EXPECT_FALSE(enc.CanChangeBitRate());
    EXPECT_FALSE(enc.SetBitRate(1000, 1000));
    // A packet pointing at a known byte shows that GetHeaders leaves it as it was, unlike the
    // lists passed to Encode.
    uint8_t byte = 0;
    DataPacket header{&byte, 1};
    enc.GetHeaders(header);
    EXPECT_EQ(header.data, &byte);
    EXPECT_EQ(header.size, 1u);
    EXPECT_EQ(enc.GetInfoString(), "");
}

} // namespace
