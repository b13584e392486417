#include "audio/capture/audio_capture.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "pulse_fixture.h"

namespace {

using namespace pulse_test;

// Only this process's streams count: sessions in other suites keep their own alive on the
// same sound server.
int KeepAliveStreams() {
    const std::string out = RunCommand("pactl list sink-inputs");
    const std::string ours = "application.process.id = \"" + std::to_string(getpid()) + "\"";
    int count = 0;
    for (size_t at = out.find("Sink Input #"); at != std::string::npos;) {
        const size_t next = out.find("Sink Input #", at + 1);
        const std::string block = out.substr(at, next == std::string::npos ? next : next - at);
        if (block.find("media.name = \"Tidra keep-alive\"") != std::string::npos &&
            block.find(ours) != std::string::npos)
            count++;
        at = next;
    }
    return count;
}

// The keep-alive stream plays into the default sink until stopped, for longer than the
// one second of zeros it starts with, and starting it twice keeps one stream.
TEST(SilentRenderStream, PlaysIntoTheDefaultSinkUntilStopped) {
    REQUIRE_PULSE();
    ASSERT_EQ(KeepAliveStreams(), 0);
    StartSilentRenderStream();
    StartSilentRenderStream();
    EXPECT_TRUE(SilentRenderStreamRunning());
    EXPECT_EQ(KeepAliveStreams(), 1);
    std::string inputs = RunCommand("pactl list sink-inputs");
    EXPECT_NE(inputs.find("Corked: no"), std::string::npos) << inputs;

    // Desktop capture meanwhile hears the zeros.
    std::unique_ptr<AudioSource> desktop = CreateAudioSource(false, "", false);
    ASSERT_TRUE(desktop);
    desktop->StartCapture();
    Capture capture;
    CaptureWhile(*desktop, capture, [&] { return capture.timestamps.size() < 250; });
    EXPECT_GE(capture.timestamps.size(), 250u);
    EXPECT_EQ(KeepAliveStreams(), 1) << "still playing after 2.5 s";

    StopSilentRenderStream();
    EXPECT_FALSE(SilentRenderStreamRunning());
    EXPECT_EQ(KeepAliveStreams(), 0);
    StopSilentRenderStream(); // stopping again is harmless
}

} // namespace
