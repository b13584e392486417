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

double Seconds(const nlohmann::json& object, const char* key) {
    return object.contains(key) ? std::stod(object[key].get<std::string>()) : -1.0;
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
        // A picture is stamped when its frame begins, and a frame that overruns its budget
        // (a busy machine, a sanitizer build) moves the later ones on: the span is at least
        // the frame rate's and at most the time the session streamed.
        EXPECT_GE(frameSpan, double(expected.encodedFrames) / expected.fps - 0.1)
            << "timestamps run faster than the frame rate";
        if (expected.streamedSeconds > 0) {
            EXPECT_LE(frameSpan, expected.streamedSeconds + 1.0 / expected.fps + 0.1)
                << "timestamps run slower than the session streamed";
        }
    }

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
    // Any later frame, not just the last: the bar comes back to where it started every 75
    // steps, and a recording may end on one of those.
    const std::vector<uint8_t> firstBar = barRow(frames.front());
    EXPECT_TRUE(std::any_of(frames.begin() + 1, frames.end(), [&](const std::vector<uint8_t>& f) {
        return barRow(f) != firstBar;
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
