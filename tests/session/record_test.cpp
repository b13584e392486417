// Recording a known screen and a known tone through the real session tool, to each container
// and audio codec, and reading the result back with the independent decoders.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

#include "e2e_checks.h"

namespace {

struct RecordCase {
    const char* name;
    const char* file;
    const char* codec; // the profile's "Codec"
    const char* probedCodec;
    bool bFlv;
    // TIDRA_RENDERER for the session: the CPU and GL renderers must record the same picture.
    const char* renderer = "cpu";
    // With no EGL to load at all: "auto" must fall back to the CPU renderer and still record.
    bool bBrokenEGL = false;
};

void PrintTo(const RecordCase& c, std::ostream* os) {
    *os << c.name;
}

class Record : public testing::TestWithParam<RecordCase> {};

TEST_P(Record, TheScreenAndTheToneArriveInAPlayableFile) {
    if (!std::getenv("DISPLAY") || !std::getenv("PULSE_SERVER"))
        GTEST_SKIP() << "needs the Xvfb and PulseAudio of scripts/with-services";
    const RecordCase& c = GetParam();
    ProgramHome home;
    home.WriteProfile("", "", std::string("[Audio Encoding]\nCodec=") + c.codec + "\n");
    home.WriteScenes(ProgramHome::ScreenSource());
    ScreenPattern screen;
    ASSERT_TRUE(screen.Ok()) << "cannot paint the test pattern on " << std::getenv("DISPLAY");
    Tone tone(20);
    ASSERT_TRUE(tone.Ok()) << "cannot play the tone with pacat";
    // The null sink hands the tone to its monitor only after its own latency.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));

    const std::string file = home.Path(c.file);
    EnvChanges env{{"TIDRA_RENDERER", c.renderer}};
    if (c.bBrokenEGL)
        env["__EGL_VENDOR_LIBRARY_FILENAMES"] = "/nonexistent.json";
    ProcessResult r = home.RunSession({"--seconds", "5", "--record", file}, env);
    ASSERT_FALSE(r.bTimedOut) << r.All();
    ASSERT_EQ(r.exitCode, 0) << r.All();
    ASSERT_TRUE(std::filesystem::exists(file)) << r.All();
    if (c.bBrokenEGL) {
        // The run's log says which renderer it took and why.
        std::string log;
        for (const auto& entry : std::filesystem::directory_iterator(home.Path("logs")))
            log += ReadAll(entry.path().string());
        EXPECT_NE(log.find("Renderer: cpu (auto: no usable OpenGL 3.3:"), std::string::npos) << log;
    }
    Expected expected;
    expected.audioCodec = c.probedCodec;
    expected.encodedFrames = EncodedFramesOf(r.out);
    expected.sessionSeconds = 5;
    if (c.bFlv) {
        // FLV keeps the encoder's composition delay (the first picture is shown two frames
        // after its decode time; the sound is stamped to match), and the metadata holds
        // whole seconds.
        expected.bWholeSecondDuration = true;
        // The sequence-header tag carries the encoder's SEI after the parameter sets, which
        // ffprobe's parser takes for a picture-less access unit.
        expected.toleratedWarnings = {"missing picture in access unit", "no frame!"};
    }
    CheckRecording(file, expected);
}

// The encoder holds the first pictures for its look-ahead and frame threads, and the sound
// device may be slow with its first data: a session of one second must still give a file
// that plays, holds every picture encoded and covers most of the second.
TEST(ShortRecord, AOneSecondSessionGivesAPlayableSecond) {
    if (!std::getenv("DISPLAY") || !std::getenv("PULSE_SERVER"))
        GTEST_SKIP() << "needs the Xvfb and PulseAudio of scripts/with-services";
    ProgramHome home;
    home.WriteProfile("", "", "[Audio Encoding]\nCodec=AAC\n");
    home.WriteScenes(ProgramHome::ScreenSource());
    ScreenPattern screen;
    ASSERT_TRUE(screen.Ok());
    const std::string file = home.Path("short.mp4");
    ProcessResult r = home.RunSession({"--seconds", "1", "--record", file});
    ASSERT_FALSE(r.bTimedOut) << r.All();
    ASSERT_EQ(r.exitCode, 0) << r.All();
    std::string warnings;
    nlohmann::json probe = Probe(file, &warnings);
    ASSERT_TRUE(probe.is_object()) << "ffprobe cannot read " << file << ": " << warnings << r.All();
    EXPECT_EQ(warnings, "");
    EXPECT_EQ(DecodeWarnings(file), "");
    const nlohmann::json* video = StreamOf(probe, "video");
    ASSERT_NE(video, nullptr) << probe.dump(1);
    EXPECT_NE(StreamOf(probe, "audio"), nullptr) << probe.dump(1);
    ProcessResult counted =
        RunProcess({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames",
                    "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", file},
                   {}, 30);
    const int frames = std::atoi(counted.out.c_str());
    const int encoded = EncodedFramesOf(r.out);
    std::printf("[figures] 1 s session: %d frames encoded, %d in the file, duration %s s\n",
                encoded, frames, probe["format"].value("duration", "?").c_str());
    EXPECT_EQ(frames, encoded) << "pictures still in the encoder at the stop were lost\n"
                               << r.All();
    // A session that waited for the first sound gave nothing here on the test server.
    EXPECT_GT(frames, 0) << r.All();
    CheckFrameGrid(file, 30);
}

INSTANTIATE_TEST_SUITE_P(
    Session, Record,
    testing::Values(RecordCase{"Mp4Aac", "take.mp4", "AAC", "aac", false},
                    RecordCase{"Mp4Mp3", "take.mp4", "MP3", "mp3", false},
                    RecordCase{"FlvAac", "take.flv", "AAC", "aac", true},
                    RecordCase{"Mp4AacOnGL", "take.mp4", "AAC", "aac", false, "gl"},
                    RecordCase{"Mp4AacWithoutGL", "take.mp4", "AAC", "aac", false, "auto", true}),
    [](const testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

} // namespace
