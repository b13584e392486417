// Whole sessions inside the test process: the engine's video and audio threads start, record
// for a few seconds and stop, so ThreadSanitizer sees every thread of a session.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>
#include <typeinfo>

#include "audio/capture/audio_capture.h"
#include "e2e_checks.h"
#include "engine_fixture.h"
#include "output/output.h"
#include "session_support.h"
#include "sources/source_classes.h"

namespace {

// A source that draws nothing and, when asked, holds up the next frame it is drawn in: a
// frame late by more than a slot, as on a loaded machine, at a moment the test chooses.
std::atomic<int> gStallNextRenderMs{0};

class StallSource : public ImageSource {
public:
    void Render(const Vect2&, const Vect2&) override {
        // The exchange takes the request and clears it in one step, so one setting delays one
        // render and later frames run at normal speed. It has to be atomic because the test thread
        // sets it while the engine is drawing.
        if (const int ms = gStallNextRenderMs.exchange(0); ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    Vect2 GetSize() const override { return {16, 16}; }
};

// Has the shape the source class table expects of a factory; the scene's data element is not
// needed, since the delay comes from the global.
std::unique_ptr<ImageSource> CreateStallSource(XElement*) {
    return std::make_unique<StallSource>();
}

// Opens the engine's inherited `network` member to the tests, which have no other view here of the
// kind of output a stream was given.
class SessionEngine : public TestZundra {
public:
    using TestZundra::TestZundra;
    bool HasNullNetwork() const {
        // The null check comes first because typeid on a dereferenced null pointer throws. The
        // name may be mangled, but it still contains the class name, so a substring search is
        // enough.
        return network &&
               std::string(typeid(*network).name()).find("NullNetwork") != std::string::npos;
    }
    bool HasNetwork() const { return network != nullptr; }
};

class EngineSession : public EngineHome {
protected:
    // The base class has to prepare its home first. A skip returns from here, so neither
    // WithDisplay nor the test body runs without the servers.
    void SetUp() override {
        EngineHome::SetUp();
        if (!Display() || !std::getenv("PULSE_SERVER"))
            GTEST_SKIP() << "needs the Xvfb and PulseAudio of scripts/with-services";
        WithDisplay();
    }
    // Writes the settings and scene, loads them and builds the engine, but does not start a
    // stream: tests still call StartStream after setting their options. `publish` must end with a
    // newline, because the SavePath line is appended directly to it. The fixture keeps ownership
    // of the returned engine.
    SessionEngine& StartEngine(const std::string& publish) {
        WriteProgFile("profiles/Test.ini",
                      "[Video]\nFPS=30\nBaseWidth=320\nBaseHeight=180\n[Publish]\n" + publish +
                          "SavePath=" + Prog("save") + "\n");
        WriteProgFile("global.ini", "[General]\nProfile=Test\nLastAppVersion=1106\n");
        WriteProgFile("scenes.xconfig",
                      "scenes : {\nMain : { class : Scene sources : {\n"
                      "screen : { class : DesktopImageSource data : { captureType : 0 "
                      "captureCX : 320 captureCY : 180 } x : 0 y : 0 cx : 320 cy : 180 }\n"
                      "stall : { class : StallSource x : 0 y : 0 cx : 16 cy : 16 }\n"
                      "} }\n}\n");
        // The files above must be in place by now, since the settings and the profile are loaded
        // from here on.
        OpenGlobalSettings();
        ChooseProfile();
        List<ImageSourceClassInfo> classes = BuiltInSourceClasses();
        // The scene names StallSource, which is not a built-in class, so it joins the table before
        // the table is moved into the engine.
        classes.push_back({"StallSource", "Stall", CreateStallSource, nullptr});
        engine = std::make_unique<SessionEngine>(std::move(classes));
        engine->SetMainWindow(&window);
        // The cast is valid because the object was created as a SessionEngine just above.
        return static_cast<SessionEngine&>(*engine);
    }
};

TEST_F(EngineSession, RecordsAndStopsCleanlyTwiceInARow) {
    SessionEngine& zundra = StartEngine("Mode=1\n");
    // Both takes use the same engine, so anything a stop leaves behind would show in the second
    // one.
    for (int take = 0; take < 2; ++take) {
        SCOPED_TRACE("take " + std::to_string(take));
        const std::string file = home / ("take" + std::to_string(take) + ".mp4");
        zundra.SetRecordingFile(file);
        ASSERT_TRUE(zundra.StartStream());
        EXPECT_TRUE(zundra.HasNullNetwork()) << "recording only";
        EXPECT_EQ(zundra.GetRecordingPath(), file);
        std::this_thread::sleep_for(std::chrono::seconds(3));
        zundra.StopStream();
        EXPECT_FALSE(zundra.HasNetwork());
        StreamStatistics s = zundra.GetStreamStatistics();
        EXPECT_GT(s.framesEncoded, 0u);

        nlohmann::json probe = Probe(file);
        ASSERT_TRUE(probe.is_object());
        const nlohmann::json* video = StreamOf(probe, "video");
        ASSERT_NE(video, nullptr);
        EXPECT_EQ((*video)["width"], 320);
        EXPECT_EQ((*video)["height"], 180);
        // Each picture the engine counted must be in the file. ffprobe gives the number as a
        // string, and the statistics were read after the stop, when the count no longer grows.
        EXPECT_EQ(std::stoul((*video)["nb_frames"].get<std::string>()), s.framesEncoded);
        EXPECT_NE(StreamOf(probe, "audio"), nullptr);
    }
    // One message for each of the two starts.
    EXPECT_TRUE(window.Messages(WindowMessage::StreamRunning).size() == 2u);
}

// Pictures after a late frame's empty slots are shown longer after their decode times than
// the first picture is, for as many pictures as the encoder reorders. A stop among them
// must still take the sound on to the last picture's end, wherever the stop falls.
TEST_F(EngineSession, TheSoundReachesTheLastPictureWhenTheStopFollowsALateFrame) {
    SessionEngine& zundra = StartEngine("Mode=1\n");
    // How many of the takes end with the late frame's gap among their last three intervals,
    // where the stop falls among the reordered pictures.
    int takesStoppedAmongThem = 0;
    for (int framesAfterStall : {1, 2, 3, 4}) {
        SCOPED_TRACE("stopped " + std::to_string(framesAfterStall) + " frames after the stall");
        const std::string file = home / ("late" + std::to_string(framesAfterStall) + ".mp4");
        zundra.SetRecordingFile(file);
        ASSERT_TRUE(zundra.StartStream());
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        // At 30 fps a slot lasts about 33 ms, so 120 ms covers more than three of them and leaves
        // a clear gap in the times.
        gStallNextRenderMs = 120;
        // Waits out the stall and then about the wanted number of frames: 153 ms for one, 252 ms
        // for four. Scheduling decides the exact frame, hence several takes.
        std::this_thread::sleep_for(std::chrono::milliseconds(120 + 33 * framesAfterStall));
        zundra.StopStream();

        const std::vector<double> times = FrameTimes(file);
        ASSERT_GT(times.size(), 10u) << file;
        size_t gapFromEnd = 0;
        // Looks back over the last seven intervals; with 50 times, i runs from 49 down to 43.
        // Adding 8 on the left avoids unsigned wrap-around. A normal interval is 0.033 s and two
        // slots make 0.067 s, so only a gap of three slots or more passes 0.09. The result counts
        // the pictures after the gap: i = 49 gives 1.
        for (size_t i = times.size() - 1; i + 8 > times.size(); --i)
            if (times[i] - times[i - 1] > 0.09)
                gapFromEnd = times.size() - i;
        takesStoppedAmongThem += gapFromEnd > 0 && gapFromEnd <= 3;
        const double audioFrame = 1024 / 44100.0;
        const double videoEnd = StreamEnd(file, "v:0", 1.0 / 30);
        const double audioEnd = StreamEnd(file, "a:0", audioFrame);
        std::printf("[figures] %s: late frame's gap %zu pictures before the end, video ends at "
                    "%.3f s, audio at %.3f s\n",
                    file.c_str(), gapFromEnd, videoEnd, audioEnd);
        EXPECT_NEAR(audioEnd, videoEnd, audioFrame + 0.002)
            << "the sound ends apart from the pictures";
    }
    // Without this the test could pass although no stop ever fell where the sound is at risk.
    EXPECT_GT(takesStoppedAmongThem, 0) << "no take stopped just after the late frame";
}

TEST_F(EngineSession, ATestRunInLiveModeMakesANullNetworkAndNoRecording) {
    SessionEngine& zundra = StartEngine("Mode=0\nSaveToFile=1\nURL=rtmp://127.0.0.1:1/live\n"
                                        "PlayPath=never\n");
    // The profile asks for both a live stream and a saved file, so the null network and the empty
    // recording path below come from this setting.
    zundra.SetPreviewOnly(true);
    ASSERT_TRUE(zundra.StartStream());
    EXPECT_TRUE(zundra.HasNullNetwork());
    EXPECT_EQ(zundra.GetRecordingPath(), "");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    zundra.StopStream();
    EXPECT_EQ(zundra.GetStreamStatistics().bytesSent, 0u);
    // The folder may be missing or may exist empty; only a file in it is a failure.
    EXPECT_FALSE(std::filesystem::exists(Prog("save")) && !std::filesystem::is_empty(Prog("save")));
}

TEST_F(EngineSession, WithoutASoundServerAWindowsStreamCarriesSilence) {
    // Copied into a string, because the pointer from getenv may no longer be valid once setenv
    // changes the variable.
    const std::string server = std::getenv("PULSE_SERVER");
    setenv("PULSE_SERVER", ("unix:" + (home / "no-sound-server")).c_str(), 1);
    // The destructor puts the address back on every way out, including a failed ASSERT. The
    // environment belongs to the whole process, so later tests would otherwise find no sound
    // server.
    struct Restore {
        std::string value;
        ~Restore() { setenv("PULSE_SERVER", value.c_str(), 1); }
    } restore{server};
    SessionEngine& zundra = StartEngine("Mode=1\n");
    zundra.SetSilenceWithoutDesktopSound(true);
    const std::string file = home / "silent.mp4";
    zundra.SetRecordingFile(file);
    ASSERT_TRUE(zundra.StartStream());
    EXPECT_TRUE(zundra.IsDesktopSoundMissing());
    EXPECT_FALSE(SilentRenderStreamRunning()) << "no server to keep a sink running on";
    // The window's meter reads the peaks while the audio thread mixes the silence.
    bool heardDesktop = false;
    float loudest = 0.0f;
    // Sixty reads 50 ms apart also set the length of the recording, about three seconds.
    for (int i = 0; i < 60; ++i) {
        Zundra::AudioPeaks peaks = zundra.TakeAudioPeaks();
        heardDesktop = heardDesktop || peaks.bHaveDesktop;
        // Peaks are gathered over the whole run, so a single sample above zero at any moment fails
        // the check after the stop.
        loudest = std::max(loudest, peaks.desktop);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    zundra.StopStream();
    EXPECT_FALSE(heardDesktop);
    EXPECT_EQ(loudest, 0.0f);

    nlohmann::json probe = Probe(file);
    ASSERT_TRUE(probe.is_object()) << file;
    const nlohmann::json* video = StreamOf(probe, "video");
    const nlohmann::json* audio = StreamOf(probe, "audio");
    ASSERT_TRUE(video && audio);
    // The silence has to be written for the whole take: a sound track that is present but stops
    // early would differ by more than half a second.
    EXPECT_NEAR(std::stod((*audio)["duration"].get<std::string>()),
                std::stod((*video)["duration"].get<std::string>()), 0.5);
}

} // namespace
