// Sessions that cannot do what they were asked: each says why, ends with the documented
// exit code and leaves no file that claims to be a recording.
#include <arpa/inet.h>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "session_support.h"

namespace fs = std::filesystem;

namespace {

// A loopback port nobody listens on (taken from the kernel, then given back).
int ClosedPort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = -1;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

// Every regular file under `dir` (none when it does not exist).
std::vector<std::string> FilesUnder(const std::string& dir) {
    std::vector<std::string> files;
    std::error_code ec;
    if (!fs::is_directory(dir, ec))
        return files;
    for (const auto& e : fs::recursive_directory_iterator(dir, ec))
        if (e.is_regular_file())
            files.push_back(e.path().string());
    return files;
}

class BadInput : public testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY") || !std::getenv("PULSE_SERVER"))
            GTEST_SKIP() << "needs the Xvfb and PulseAudio of scripts/with-services";
        home.WriteProfile();
        home.WriteScenes(ProgramHome::ScreenSource());
    }
    ProgramHome home;
};

TEST_F(BadInput, FatalSetUpErrorsNameTheCauseAndLeaveNoRecording) {
    struct Case {
        const char* name;
        std::string profileExtra;
        EnvChanges env;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"no sound server",
         "",
         {{"PULSE_SERVER", "unix:/nonexistent/tidra-no-pulse"}},
         "tidra-session: fatal: Cannot initialize desktop audio sound, more info in the log "
         "file."},
        {"unknown downscale",
         "Downscale=1.25\n",
         {},
         "tidra-session: fatal: Invalid downscale value (must be either 1.0, 1.5, 2.0, 2.25, or "
         "3.0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        home.WriteProfile(c.profileExtra);
        const std::string file = home.Path("take.mp4");
        ProcessResult r = home.RunSession({"--seconds", "2", "--record", file}, c.env);
        EXPECT_FALSE(r.bTimedOut);
        EXPECT_EQ(r.exitCode, 1) << r.All();
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.All();
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(FilesUnder(home.Path("save")), std::vector<std::string>());
    }
}

TEST_F(BadInput, ARecordingThatCannotBeCreatedStopsTheSessionBeforeItRuns) {
    // A file stands where the folder of an explicit recording file should be.
    home.Write("blocked", "not a folder\n");
    ProcessResult r =
        home.RunSession({"--seconds", "2", "--record", home.Path("blocked/take.mp4")});
    EXPECT_EQ(r.exitCode, 1) << r.All();
    EXPECT_NE(r.err.find("无法创建录制文件"), std::string::npos) << r.All();
    EXPECT_NE(r.err.find("the recording could not be created"), std::string::npos) << r.All();
    EXPECT_EQ(fs::file_size(home.Path("blocked")), 13u) << "the file in the way is untouched";
}

TEST_F(BadInput, AProfileSavePathThatIsNoFolderRecordsIntoTheProgramsSaveFolder) {
    // The session tool cannot ask whether to use the program's own folder instead, so it
    // takes the answer Yes; the file in the way is left as it is.
    home.Write("blocked", "not a folder\n");
    home.WriteProfile("", "SavePath=" + home.Path("blocked") + "\n");
    ProcessResult r = home.RunSession({"--seconds", "2", "--record"});
    EXPECT_EQ(r.exitCode, 0) << r.All();
    EXPECT_EQ(fs::file_size(home.Path("blocked")), 13u) << "the file in the way is untouched";
    const std::vector<std::string> saved = FilesUnder(home.Path("savefiles"));
    ASSERT_EQ(saved.size(), 1u) << r.All();
    EXPECT_NE(saved[0].find(".MP4"), std::string::npos) << saved[0];
}

TEST_F(BadInput, ShaderFilesComeFromTheProgramFolderBeforeTheBuiltInOnes) {
    // The program folder's own shaders folder, with one file missing or broken. A missing
    // file is found among the built-in data (the session runs); a broken one is what the
    // session loads, and it cannot start.
    struct Case {
        const char* name;
        bool bBroken;
        int exitCode;
        const char* message;
    };
    for (Case c :
         {Case{"missing", false, 0, ""}, Case{"broken", true, 1,
                                              "tidra-session: fatal: Compilation of pixel shader "
                                              "'shaders/DrawSolid.pShader' failed"}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(home.Path("shaders"));
        fs::copy(std::string(TIDRA_DATA_DIR) + "/shaders", home.Path("shaders"));
        fs::remove(home.Path("shaders/DrawSolid.pShader"));
        if (c.bBroken)
            home.Write("shaders/DrawSolid.pShader", "this is not a shader {\n");
        const std::string file = home.Path(std::string(c.name) + ".mp4");
        ProcessResult r = home.RunSession({"--seconds", "2", "--record", file});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.All();
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.All();
        EXPECT_EQ(fs::exists(file), c.exitCode == 0) << r.All();
    }
}

TEST_F(BadInput, AnRtmpServerThatRefusesEndsTheSessionWithCode2) {
    const std::string url = "rtmp://127.0.0.1:" + std::to_string(ClosedPort()) + "/live/refused";
    const std::string file = home.Path("take.mp4");
    ProcessResult r = home.RunSession({"--seconds", "8", "--live", url});
    EXPECT_EQ(r.exitCode, 2) << r.All();
    EXPECT_NE(r.err.find("无法连接到服务器"), std::string::npos)
        << "the localised Connection.CouldNotConnect text\n"
        << r.All();
    EXPECT_EQ(FilesUnder(home.Path("save")), std::vector<std::string>());
}

TEST_F(BadInput, ATestRunComposesAndEncodesButSendsAndWritesNothing) {
    // Live mode to a port where nothing listens: a real publisher would fail (code 2); the
    // test run's null output does not even try.
    const std::string url = "rtmp://127.0.0.1:" + std::to_string(ClosedPort()) + "/live/test";
    home.WriteProfile("", "Mode=0\nSaveToFile=1\n");
    ProcessResult r = home.RunSession({"--seconds", "3", "--live", url, "--record", "--test-run"});
    EXPECT_EQ(r.exitCode, 0) << r.All();
    EXPECT_NE(r.out.find(" 0 bytes sent"), std::string::npos) << r.All();
    EXPECT_GT(EncodedFramesOf(r.out), 0) << r.All();
    EXPECT_EQ(r.out.find("recording "), std::string::npos) << r.All();
    EXPECT_EQ(FilesUnder(home.Path("save")), std::vector<std::string>());
}

TEST_F(BadInput, WithoutADisplayTheSessionStillRecords) {
    const std::string file = home.Path("take.mp4");
    ProcessResult r =
        home.RunSession({"--seconds", "3", "--record", file}, {{"DISPLAY", std::nullopt}});
    EXPECT_EQ(r.exitCode, 0) << r.All();
    nlohmann::json probe = Probe(file);
    ASSERT_TRUE(probe.is_object()) << r.All();
    const nlohmann::json* video = StreamOf(probe, "video");
    ASSERT_NE(video, nullptr);
    EXPECT_EQ((*video)["width"], kCaptureWidth);
    // The screen source has nothing to capture: it shows black and says so in the log once.
    std::string log;
    for (const std::string& f : FilesUnder(home.Path("logs")))
        log += ReadAll(f);
    EXPECT_NE(log.find("no X display to capture from"), std::string::npos) << log;
}

} // namespace
