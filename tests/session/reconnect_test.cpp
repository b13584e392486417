// Going live while recording, to an nginx-rtmp of the test's own that is killed mid-stream
// and started again: the session reconnects and goes on, and the recording made meanwhile
// covers the whole session.
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "e2e_checks.h"

namespace {

// Binds a loopback socket with port 0, left by the zeroed address, so the kernel picks an unused
// port, which getsockname reads back. The socket is closed before returning, so that the server
// can bind that number itself.
int FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    socklen_t len = sizeof(addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

TEST(LiveReconnect, ServerKilledAndBackTheStreamResumesAndTheRecordingIsWhole) {
    if (!std::getenv("DISPLAY") || !std::getenv("PULSE_SERVER"))
        GTEST_SKIP() << "needs the Xvfb and PulseAudio of scripts/with-services";
    ProgramHome home;
    // At 30 frames a second, keyint=30 gives a key frame each second, so a puller joining after
    // the restart soon has something it can decode.
    home.WriteProfile("", "",
                      "[Audio Encoding]\nCodec=AAC\n"
                      "[Video Encoding]\nUseCustomSettings=1\nCustomSettings=keyint=30\n");
    home.WriteScenes(ProgramHome::ScreenSource());
    ScreenPattern screen;
    ASSERT_TRUE(screen.Ok());
    Tone tone(30);
    ASSERT_TRUE(tone.Ok());

    const std::string script = std::string(TIDRA_SOURCE_DIR) + "/scripts/rtmp-server";
    const std::string serverDir = home.Path("server");
    const std::string port = std::to_string(FreePort());
    // Both starts use the same directory and port, so the session's URL stays valid across the
    // restart.
    auto startServer = [&] {
        return RunProcess({script, "start", serverDir, port}, {}, 20).exitCode == 0;
    };
    ASSERT_TRUE(startServer());
    const std::string url = "rtmp://127.0.0.1:" + port + "/live/reconnecting";
    const std::string file = home.Path("live.mp4");
    const int seconds = 16;
    // Runs beside the test thread, which has to kill the server meanwhile. The lambda borrows
    // locals declared before the future; if an ASSERT returns early, the future's destructor waits
    // for the session before they go.
    auto session = std::async(std::launch::async, [&] {
        return home.RunSession(
            {"--seconds", std::to_string(seconds), "--live", url, "--record", file});
    });
    std::this_thread::sleep_for(std::chrono::seconds(5));
    // Stays 0 if the pid file can't be read, and the assert then stops the test: kill with pid 0
    // would signal the test's own process group.
    pid_t pid = 0;
    std::ifstream(serverDir + "/server.pid") >> pid;
    ASSERT_GT(pid, 0);
    kill(pid, SIGKILL);
    // Signal 0 delivers nothing and only tests whether the process still exists.
    while (kill(pid, 0) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ASSERT_TRUE(startServer());
    // The puller waits at the server until the stream is published again.
    const std::string pulled = home.Path("pulled.flv");
    ProcessResult pull = RunProcess({"ffmpeg", "-v", "error", "-rw_timeout", "15000000", "-i", url,
                                     "-t", "3", "-c", "copy", "-f", "flv", pulled},
                                    {}, 30);
    ProcessResult r = session.get();
    // Stopped only after the session has ended, and ahead of the assertions, so a failing one
    // doesn't leave the server running.
    RunProcess({script, "stop", serverDir}, {}, 20);
    ASSERT_FALSE(r.bTimedOut) << r.All();
    EXPECT_EQ(r.exitCode, 0) << "a resumed stream is no failure\n" << r.All();
    EXPECT_NE(r.out.find("reconnecting (attempt 1)"), std::string::npos) << r.All();
    EXPECT_EQ(r.err.find("the live output failed"), std::string::npos) << r.All();

    EXPECT_EQ(pull.exitCode, 0) << pull.All();
    nlohmann::json probe = Probe(pulled);
    ASSERT_TRUE(probe.is_object()) << pull.All();
    ASSERT_NE(StreamOf(probe, "video"), nullptr);
    ASSERT_NE(StreamOf(probe, "audio"), nullptr);
    // Three seconds pulled at 30 fps hold about 90 frames; more than one second's worth must
    // decode.
    EXPECT_GT(DecodeVideoRGB(pulled, kCaptureWidth, kCaptureHeight).size(), 30u)
        << "the stream after the gap does not decode";

    // The recording went on through the gap: as long as the session, and sound throughout.
    Expected expected;
    expected.audioCodec = "aac";
    expected.encodedFrames = EncodedFramesOf(r.out);
    CheckRecording(file, expected);
    nlohmann::json recorded = Probe(file);
    ASSERT_TRUE(recorded.is_object());
    // Accepts 15.5 to 16.5 s: a recording that lost the outage of at least 3 s would last about 13
    // s and fail.
    EXPECT_NEAR(std::atof(recorded["format"]["duration"].get<std::string>().c_str()), seconds, 0.5);
}

} // namespace
