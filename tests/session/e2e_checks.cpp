/*
 * Measures finished recordings with external tools and turns the figures into gtest assertions.
 * CheckRecording is the full pass: it probes and decodes the file for warnings, then checks the
 * streams, the frame times, the ends of sound and picture, and finally the decoded pixels and
 * samples. The smaller functions each run one tool or check one property, and can be used alone by
 * tests that need only that. Times are in seconds unless a name or message says milliseconds.
 * Lines printed with the [figures] prefix are information only and decide nothing.
 */
#include "e2e_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <regex>
#include <sstream>

namespace {

// Drops each line that contains one of the tolerated texts anywhere in it. The result is empty
// exactly when nothing else was reported, which is what callers compare against; an empty
// tolerated list keeps every line.
std::string WithoutTolerated(const std::string& lines, const std::vector<std::string>& tolerated) {
    std::string kept;
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);)
        if (std::none_of(tolerated.begin(), tolerated.end(),
                         [&](const std::string& t) { return line.find(t) != std::string::npos; }))
            kept += line + "\n";
    return kept;
}

// ffprobe writes these times as JSON strings, hence the parsing. A missing key gives -1, which
// cannot be mistaken for a start at zero.
double Seconds(const nlohmann::json& object, const char* key) {
    return object.contains(key) ? std::stod(object[key].get<std::string>()) : -1.0;
}

// A loaded machine may leave slots of the frame grid empty, so the pictures may span more
// than their number of periods, but never more than the session ran (the pictures the stop
// still encodes aside).
void CheckSpanWithinSession(const std::vector<double>& times, const Expected& expected) {
    // The last picture is shown for one period too, so that period is added: 90 pictures at 30 fps
    // run from 0 to 2.967 s but span 3.0 s. `times` must not be empty.
    const double span = times.back() - times.front() + 1.0 / expected.fps;
    std::printf("[figures] span %.3f s for %d pictures, session %.1f s\n", span,
                expected.encodedFrames, expected.sessionSeconds);
    if (expected.sessionSeconds > 0) {
        // The half second allows for pictures encoded while stopping, up to 15 of them at 30 fps.
        EXPECT_LE(span, expected.sessionSeconds + 0.5)
            << "the pictures span more time than the session ran";
    }
}

} // namespace

// Asks for decoded frames rather than packets, because packets are stored in decode order, which
// differs from the order shown once the encoder reorders pictures.
std::vector<double> FrameTimes(const std::string& file) {
    ProcessResult r =
        RunProcess({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                    "frame=best_effort_timestamp_time", "-of", "csv=p=0", file},
                   {}, 60);
    std::vector<double> times;
    std::istringstream lines(r.out);
    // Frames without a time are skipped, so the result can hold fewer entries than the file has
    // pictures, and it is empty when ffprobe prints nothing usable.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line != "N/A")
            times.push_back(std::stod(line));
    return times;
}

// Where a stream's last packet ends: its latest presentation time plus its duration (ffprobe
// gives none for FLV video, whose pictures last one frame period).
double StreamEnd(const std::string& file, const char* stream, double defaultDuration) {
    ProcessResult r =
        RunProcess({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                    "packet=pts_time,duration_time", "-of", "csv=p=0", file},
                   {}, 60);
    // Stays -1 when no packet carries a time, so a missing stream does not look like one that ends
    // at zero.
    double end = -1;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        const size_t comma = line.find(',');
        if (line.empty() || line.compare(0, 3, "N/A") == 0)
            continue;
        // stod stops at the comma, so the whole line can be passed for the first field. A line
        // "1.500000,N/A" with a default of 1/30 ends at 1.533 s.
        const double pts = std::stod(line);
        double duration = defaultDuration;
        if (comma != std::string::npos && line.compare(comma + 1, 3, "N/A") != 0)
            duration = std::stod(line.substr(comma + 1));
        // The maximum is needed because the packet written last need not be the one shown last
        // when pictures are reordered.
        end = std::max(end, pts + duration);
    }
    return end;
}

std::string DecodeWarnings(const std::string& file, const std::vector<std::string>& tolerated) {
    ProcessResult r = RunProcess(
        {"ffmpeg", "-nostdin", "-v", "warning", "-i", file, "-map", "0", "-f", "null", "-"}, {},
        120);
    // A failed or timed-out decode is returned as text as well, so an empty result means that the
    // decode finished and left no warning beyond the tolerated ones.
    if (r.bTimedOut || r.exitCode != 0)
        return "ffmpeg could not decode " + file + ": " + r.All();
    return WithoutTolerated(r.err, tolerated);
}

void CheckFrameGrid(const std::string& file, int fps) {
    std::vector<double> times = FrameTimes(file);
    // Stops only this function, not the calling test. It also keeps the interval count below from
    // being zero.
    ASSERT_GT(times.size(), 2u) << file;
    double sum = 0, squares = 0, longest = 0, longestAt = 0;
    for (size_t i = 1; i < times.size(); ++i) {
        // The distance is taken from the first frame, not the previous one, so a slow drift adds
        // up and is caught. At 30 fps a frame at 0.067 s lies at 2.01 periods, 0.01 from slot 2,
        // which is 0.33 ms off. An empty slot is no error: the next frame still lands near a whole
        // number.
        const double fromFirst = (times[i] - times[0]) * fps;
        const double offGrid = std::fabs(fromFirst - std::round(fromFirst)) * 1000.0 / fps;
        EXPECT_LE(offGrid, 1.001) << "frame " << i << " of " << file << " at "
                                  << times[i] - times[0] << " s is off the " << fps << " fps grid";
        const double interval = (times[i] - times[i - 1]) * 1000.0;
        if (interval > longest) {
            longest = interval;
            longestAt = times[i - 1] - times[0];
        }
        sum += interval;
        squares += interval * interval;
    }
    const double n = double(times.size() - 1);
    const double mean = sum / n;
    // Equal intervals can make the variance a tiny negative number through rounding; the clamp to
    // zero keeps the square root from giving NaN.
    std::printf("[figures] %s: frame intervals mean %.3f ms, sd %.3f ms, longest %.0f ms at "
                "%.3f s\n",
                file.c_str(), mean, std::sqrt(std::max(0.0, squares / n - mean * mean)), longest,
                longestAt);
}

// Failed EXPECT checks let the rest go on, so one run reports as much as it can. ASSERT guards the
// places where later code would use a null stream or too few frames, and ends the function there.
void CheckRecording(const std::string& file, const Expected& expected) {
    std::string warnings;
    nlohmann::json probe = Probe(file, &warnings);
    ASSERT_TRUE(probe.is_object()) << "ffprobe cannot read " << file << ": " << warnings;
    EXPECT_EQ(WithoutTolerated(warnings, expected.toleratedWarnings), "")
        << "ffprobe warns about " << file;
    EXPECT_EQ(DecodeWarnings(file, expected.toleratedWarnings), "")
        << "decoding " << file << " gives warnings";

    ProcessResult info = RunProcess({"mediainfo", file}, {}, 30);
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_EQ(info.err, "") << "mediainfo warns about " << file;
    EXPECT_NE(info.out.find("AVC"), std::string::npos) << info.out;

    const nlohmann::json* video = StreamOf(probe, "video");
    const nlohmann::json* audio = StreamOf(probe, "audio");
    ASSERT_NE(video, nullptr) << probe.dump(1);
    ASSERT_NE(audio, nullptr) << probe.dump(1);
    EXPECT_EQ((*video)["codec_name"], "h264");
    EXPECT_EQ((*video)["width"], kCaptureWidth);
    EXPECT_EQ((*video)["height"], kCaptureHeight);
    EXPECT_EQ((*audio)["codec_name"], expected.audioCodec);
    EXPECT_EQ((*audio)["sample_rate"], "44100");
    EXPECT_EQ((*audio)["channels"], 2);

    // Timing: frames in presentation order, strictly increasing, spanning the recording.
    std::vector<double> times = FrameTimes(file);
    ASSERT_GT(times.size(), 10u);
    // Strict comparison also rejects two pictures with the same time, which the grid check alone
    // would accept as both lying on a slot.
    for (size_t i = 1; i < times.size(); ++i)
        ASSERT_GT(times[i], times[i - 1]) << "frame " << i << " of " << file;
    CheckFrameGrid(file, expected.fps);
    double frameSpan = times.back() - times.front() + 1.0 / expected.fps;
    double duration = Seconds(probe["format"], "duration");
    double videoStart = Seconds(*video, "start_time"), audioStart = Seconds(*audio, "start_time");
    std::printf("[figures] %s: %zu frames, span %.3f s, duration %.3f s, video start %.3f s, "
                "audio start %.3f s\n",
                file.c_str(), times.size(), frameSpan, duration, videoStart, audioStart);
    // Where the container states only whole seconds, the span is floored and a second is allowed
    // either way: a span of 7.9 s accepts durations from 6 to 8 s.
    if (expected.bWholeSecondDuration)
        EXPECT_NEAR(duration, std::floor(frameSpan), 1.0)
            << "the container's duration is not the recording's";
    else
        EXPECT_NEAR(duration, frameSpan, 0.1) << "the container's duration is not the recording's";
    EXPECT_NEAR(videoStart, audioStart, expected.maxStartGap) << "audio and video start apart";
    // Zero means that the count is unknown, so both checks are skipped. For 90 encoded frames at
    // 30 fps the span must be at least 3.0 s less half a period, about 2.983 s.
    if (expected.encodedFrames > 0) {
        EXPECT_EQ(int(times.size()), expected.encodedFrames)
            << "the file does not hold every frame the session encoded";
        // Each picture has a slot of its own on the frame grid (checked above); a picture
        // the loaded machine could not make in time leaves its slot empty, so the span may
        // exceed the count, never fall short of it.
        EXPECT_GE(frameSpan, double(expected.encodedFrames) / expected.fps - 0.5 / expected.fps)
            << "pictures share slots of the frame grid";
    }
    CheckSpanWithinSession(times, expected);

    // The sound lasts as long as the pictures: the encoder's last frames are not left in it.
    const double audioFrame = expected.audioCodec == "mp3" ? 1152 / 44100.0 : 1024 / 44100.0;
    // The default duration is one picture period here and one codec frame for the sound, about
    // 23.2 ms for AAC and 26.1 ms for MP3.
    const double videoEnd = StreamEnd(file, "v:0", 1.0 / expected.fps);
    const double audioEnd = StreamEnd(file, "a:0", audioFrame);
    std::printf("[figures] %s: video ends at %.3f s, audio at %.3f s\n", file.c_str(), videoEnd,
                audioEnd);
    // Sound comes in whole codec frames, so its end can miss the last picture's end by up to one
    // frame; 2 ms are added for rounded times.
    EXPECT_NEAR(audioEnd, videoEnd, audioFrame + 0.002) << "the sound ends apart from the pictures";

    // Picture: the unchanging rows match the pattern; the bar moves.
    std::vector<std::vector<uint8_t>> frames = DecodeVideoRGB(file, kCaptureWidth, kCaptureHeight);
    // Equal counts show that both decodes saw the same pictures, and since there are more than ten
    // times, `frames.front()` below is valid.
    ASSERT_EQ(frames.size(), times.size());
    double worst = 99, sum = 0;
    for (const std::vector<uint8_t>& frame : frames) {
        double psnr = PatternPSNR(frame, kCaptureWidth);
        // The worst picture is judged instead of the mean, so a single damaged frame among
        // hundreds still fails.
        worst = std::min(worst, psnr);
        sum += psnr;
    }
    std::printf("[figures] %s: picture PSNR mean %.2f dB, worst %.2f dB\n", file.c_str(),
                sum / double(frames.size()), worst);
    EXPECT_GT(worst, 40.0) << "decoded frames do not show the screen";
    auto barRow = [&](const std::vector<uint8_t>& frame) {
        // The row halfway down the moving area, cut out as three bytes per pixel.
        size_t row = size_t(kMovingTop + (kCaptureHeight - kMovingTop) / 2);
        return std::vector<uint8_t>(frame.begin() + long(row * kCaptureWidth * 3),
                                    frame.begin() + long((row + 1) * kCaptureWidth * 3));
    };
    // Any later picture, not the last: the bar comes round to where it started.
    EXPECT_TRUE(std::any_of(frames.begin() + 1, frames.end(), [&](const auto& f) {
        return barRow(f) != barRow(frames.front());
    })) << "the moving bar stood still";

    // Sound: the tone, on both channels, through the middle of the recording.
    std::vector<float> sound = DecodeAudioStereo(file);
    size_t frames44 = sound.size() / 2;
    // Besides asking for enough sound, this keeps the subtraction below from wrapping, as
    // `frames44 / 2` is then at least 44100.
    ASSERT_GT(frames44, size_t(44100 * 2)) << "less than two seconds of sound";
    for (int channel = 0; channel < 2; ++channel) {
        // One second from the middle, away from the start and the stop: with 4 s of sound it
        // covers samples 66150 to 110250.
        Peak peak = StrongestFrequency(sound, frames44 / 2 - 22050, 44100, channel);
        std::printf("[figures] %s: channel %d peak %.0f Hz holding %.0f%% of the power\n",
                    file.c_str(), channel, peak.frequency, peak.share * 100);
        EXPECT_NEAR(peak.frequency, 1000.0, 10.0) << "channel " << channel;
        EXPECT_GT(peak.share, 0.8) << "channel " << channel;
    }
}
