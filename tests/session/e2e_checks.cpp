#include "e2e_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <regex>
#include <sstream>

namespace {

std::vector<double> FrameTimes(const std::string& file) {
    ProcessResult r =
        RunProcess({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                    "frame=best_effort_timestamp_time", "-of", "csv=p=0", file},
                   {}, 60);
    std::vector<double> times;
    std::istringstream lines(r.out);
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
    double end = -1;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        const size_t comma = line.find(',');
        if (line.empty() || line.compare(0, 3, "N/A") == 0)
            continue;
        const double pts = std::stod(line);
        double duration = defaultDuration;
        if (comma != std::string::npos && line.compare(comma + 1, 3, "N/A") != 0)
            duration = std::stod(line.substr(comma + 1));
        end = std::max(end, pts + duration);
    }
    return end;
}

double Seconds(const nlohmann::json& object, const char* key) {
    return object.contains(key) ? std::stod(object[key].get<std::string>()) : -1.0;
}

// Pictures follow the frame rate: no step is shorter than a frame period (the millisecond
// timebase makes 33 and 34 ms of 33.3), so they span at least their number of periods; more
// where a busy machine left slots without a picture, but never more than the session ran
// (the pictures the stop still encodes aside).
void CheckFrameSteps(const std::vector<double>& times, const Expected& expected) {
    const double period = 1.0 / expected.fps;
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_GE(times[i] - times[i - 1], period - 0.0015)
            << "picture " << i << " stamped too soon after the last";
    const double span = times.back() - times.front() + period;
    std::printf("[figures] span %.3f s for %d pictures, session %.1f s\n", span,
                expected.encodedFrames, expected.sessionSeconds);
    if (expected.encodedFrames > 0) {
        EXPECT_GE(span, expected.encodedFrames * period - 0.1)
            << "timestamps do not follow the frame rate";
    }
    if (expected.sessionSeconds > 0) {
        EXPECT_LE(span, expected.sessionSeconds + 0.5)
            << "the pictures span more time than the session ran";
    }
}

} // namespace

void CheckRecording(const std::string& file, const Expected& expected) {
    std::string warnings;
    nlohmann::json probe = Probe(file, &warnings);
    ASSERT_TRUE(probe.is_object()) << "ffprobe cannot read " << file << ": " << warnings;
    std::string unexpected;
    std::istringstream warningLines(warnings);
    for (std::string line; std::getline(warningLines, line);)
        if (std::none_of(expected.toleratedWarnings.begin(), expected.toleratedWarnings.end(),
                         [&](const std::string& t) { return line.find(t) != std::string::npos; }))
            unexpected += line + "\n";
    EXPECT_EQ(unexpected, "") << "ffprobe warns about " << file;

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
    for (size_t i = 1; i < times.size(); ++i)
        ASSERT_GT(times[i], times[i - 1]) << "frame " << i << " of " << file;
    double frameSpan = times.back() - times.front() + 1.0 / expected.fps;
    double duration = Seconds(probe["format"], "duration");
    double videoStart = Seconds(*video, "start_time"), audioStart = Seconds(*audio, "start_time");
    std::printf("[figures] %s: %zu frames, span %.3f s, duration %.3f s, video start %.3f s, "
                "audio start %.3f s\n",
                file.c_str(), times.size(), frameSpan, duration, videoStart, audioStart);
    if (expected.bWholeSecondDuration)
        EXPECT_NEAR(duration, std::floor(frameSpan), 1.0)
            << "the container's duration is not the recording's";
    else
        EXPECT_NEAR(duration, frameSpan, 0.1) << "the container's duration is not the recording's";
    EXPECT_NEAR(videoStart, audioStart, expected.maxStartGap) << "audio and video start apart";
    if (expected.encodedFrames > 0) {
        EXPECT_EQ(int(times.size()), expected.encodedFrames)
            << "the file does not hold every frame the session encoded";
    }
    CheckFrameSteps(times, expected);

    // The sound lasts as long as the pictures: the encoder's last frames are not left in it.
    const double audioFrame = expected.audioCodec == "mp3" ? 1152 / 44100.0 : 1024 / 44100.0;
    const double videoEnd = StreamEnd(file, "v:0", 1.0 / expected.fps);
    const double audioEnd = StreamEnd(file, "a:0", audioFrame);
    std::printf("[figures] %s: video ends at %.3f s, audio at %.3f s\n", file.c_str(), videoEnd,
                audioEnd);
    EXPECT_NEAR(audioEnd, videoEnd, audioFrame + 0.002) << "the sound ends apart from the pictures";

    // Picture: the unchanging rows match the pattern; the bar moves.
    std::vector<std::vector<uint8_t>> frames = DecodeVideoRGB(file, kCaptureWidth, kCaptureHeight);
    ASSERT_EQ(frames.size(), times.size());
    double worst = 99, sum = 0;
    for (const std::vector<uint8_t>& frame : frames) {
        double psnr = PatternPSNR(frame, kCaptureWidth);
        worst = std::min(worst, psnr);
        sum += psnr;
    }
    std::printf("[figures] %s: picture PSNR mean %.2f dB, worst %.2f dB\n", file.c_str(),
                sum / double(frames.size()), worst);
    EXPECT_GT(worst, 40.0) << "decoded frames do not show the screen";
    auto barRow = [&](const std::vector<uint8_t>& frame) {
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
    ASSERT_GT(frames44, size_t(44100 * 2)) << "less than two seconds of sound";
    for (int channel = 0; channel < 2; ++channel) {
        Peak peak = StrongestFrequency(sound, frames44 / 2 - 22050, 44100, channel);
        std::printf("[figures] %s: channel %d peak %.0f Hz holding %.0f%% of the power\n",
                    file.c_str(), channel, peak.frequency, peak.share * 100);
        EXPECT_NEAR(peak.frequency, 1000.0, 10.0) << "channel " << channel;
        EXPECT_GT(peak.share, 0.8) << "channel " << channel;
    }
}
