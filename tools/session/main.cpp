// tidra-session: runs one session of the engine without the GUI, from a program directory's
// profile and scene file: record for N seconds, or go live to an RTMP address for N seconds
// (optionally recording at the same time), with an optional preview window on X.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "app/app_paths.h"
#include "app/settings.h"
#include "app/startup.h"
#include "base/diag_log.h"
#include "base/log.h"
#include "base/os.h"
#include "base/paths.h"
#include "base/strings.h"
#include "base/text_convert.h"
#include "console_window.h"
#include "core/zundra.h"
#include "output/recording_repair.h"
#include "preview_window.h"
#include "sources/source_classes.h"

namespace {

// Filled by ParseOptions; an empty string means the option was not given.
struct Options {
    std::string home;
    std::string liveUrl;
    std::string recordFile; // explicit path; empty: the dated name in SavePath
    bool bRecord = false;
    bool bPreview = false;
    bool bTestRun = false;
    double seconds = 10;
    std::string scene;
    std::string repairFile; // --repair: finish this recording and do nothing else
};

void Usage() {
    std::fprintf(
        stderr, "usage: tidra-session [--home DIR] [--seconds N] [--record [FILE]] [--live URL]\n"
                "                     [--scene NAME] [--preview] [--test-run]\n"
                "       tidra-session --repair FILE\n"
                "  --home DIR     program directory (profiles, scenes.xconfig, savefiles);\n"
                "                 default: $TIDRA_HOME or the program's folder\n"
                "  --seconds N    length of the session (default 10)\n"
                "  --record FILE  record to FILE (.mp4 or .flv); without FILE: the dated name\n"
                "                 in the profile's save path. The default when --live is absent\n"
                "  --live URL     publish to URL (rtmp://host[:port]/app/stream); add --record to\n"
                "                 record at the same time\n"
                "  --scene NAME   scene to show (default: the first)\n"
                "  --preview      show the preview in a window (needs X)\n"
                "  --test-run     compose and encode, send and record nothing\n"
                "  --repair FILE  finish a recording the program did not close (it crashed or\n"
                "                 was killed); every session start does so in the save folders\n");
}

// Returns false for an unknown option, a missing value or a length that is not positive; main then
// prints the usage and exits with 64.
bool ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Steps i onto the value it takes, so the loop does not go on to read that value as an
        // option.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc)
                return false;
            out = argv[++i];
            return true;
        };
        if (a == "--home") {
            if (!value(o.home))
                return false;
        } else if (a == "--live") {
            if (!value(o.liveUrl))
                return false;
        } else if (a == "--record") {
            o.bRecord = true;
            // The file name is optional, so the next argument is taken only if it does not look
            // like an option: in "--record --live URL" recordFile stays empty and --live is parsed
            // as usual. The bounds test comes first because argv[argc] is null.
            if (i + 1 < argc && argv[i + 1][0] != '-')
                o.recordFile = argv[++i];
        } else if (a == "--seconds") {
            std::string v;
            if (!value(v))
                return false;
            o.seconds = StringToFloat(v.c_str());
            if (o.seconds <= 0)
                return false;
        } else if (a == "--scene") {
            if (!value(o.scene))
                return false;
        } else if (a == "--preview") {
            o.bPreview = true;
        } else if (a == "--test-run") {
            o.bTestRun = true;
        } else if (a == "--repair") {
            if (!value(o.repairFile))
                return false;
        } else {
            return false;
        }
    }
    // Runs after the loop because the order of options is free. A bare --test-run sets bRecord
    // too, which is why main tests bTestRun again before it complains about a missing recording.
    if (o.liveUrl.empty())
        o.bRecord = true;
    return true;
}

std::string ToUtf8(const std::string& ansi) {
    return AnsiToUtf8(ansi);
}

} // namespace

int main(int argc, char** argv) {
    Options opt;
    if (!ParseOptions(argc, argv, opt)) {
        Usage();
        return 64;
    }
    // Passed on through the environment, replacing an inherited value, and set before InitAppPath
    // and the other path set-up run.
    if (!opt.home.empty())
        setenv("TIDRA_HOME", opt.home.c_str(), 1);
    // Installed before the engine's own set-up so that a crash there is reported too. The flush
    // pushes the text out before the process ends.
    SetCrashHandler([](const std::string& message) {
        std::fprintf(stderr, "tidra-session: fatal: %s\n", AnsiToUtf8(message).c_str());
        std::fflush(stderr);
    });

    InitXT("", "DebugAlloc");
    // Repair mode returns before a profile, a log or the engine is set up. Only a refused file
    // gives exit code 1 and a message on stderr; the other results go to stdout with 0.
    if (!opt.repairFile.empty()) {
        RepairReport r = RepairRecording(opt.repairFile);
        std::fprintf(r.result == RepairResult::Refused ? stderr : stdout, "tidra-session: %s\n",
                     r.message.c_str());
        return r.result == RepairResult::Refused ? 1 : 0;
    }
    InitAppPath();
    CreateProgramDirectories();
    OpenGlobalSettings();
    // Nobody can answer the question about a missing save path: the default folder it
    // offers is what a host would choose.
    SetSavePathQuestion([](const std::string&, const std::string&) { return true; });
    ChooseProfile();
    std::time_t startWall = std::time(nullptr);
    std::tm local{};
    localtime_r(&startWall, &local);
    InitXTLog(RunLogPath(local));
    WriteLog("Start Running\r\n");
    // Done before the engine exists, so a recording that this run creates cannot be among the
    // unfinished ones.
    for (const RepairReport& r : RepairUnfinishedRecordings())
        std::printf("tidra-session: %s\n", r.message.c_str());

    // Both windows are declared outside the engine's block because the engine holds a pointer to
    // one and the id of the other. It is destroyed at the end of the block, or on an early return
    // from it, while both still exist.
    ConsoleWindow window;
    PreviewWindow preview;
    int exitCode = 0;
    {
        Zundra engine(BuiltInSourceClasses());
        engine.SetMainWindow(&window);

        if (opt.bPreview) {
            uint32_t w = 0, h = 0;
            // The preview gets half the base size in each direction, so a 1280x720 base gives a
            // 640x360 window. It has to be created first, since its id is what the engine is given
            // to render into.
            engine.GetBaseSize(w, h);
            std::string error;
            if (!preview.Create(w / 2, h / 2, error)) {
                std::fprintf(stderr, "tidra-session: %s\n", error.c_str());
                return 1;
            }
            engine.SetRenderWindow(preview.Id(), &window);
        }
        if (!opt.scene.empty() && !engine.SetScene(opt.scene)) {
            std::fprintf(stderr, "tidra-session: no scene named '%s' in %s\n", opt.scene.c_str(),
                         AppFile("scenes.xconfig").c_str());
            return 1;
        }

        // The engine starts every run in recording mode; the session says what it wants.
        ConfigFile& profile = AppConfig();
        // The mode, address and recording choices are written into the profile before StartStream,
        // so they take the place of what the profile held. Mode 0 is the live case and Mode 1 the
        // one that only records.
        if (!opt.liveUrl.empty()) {
            size_t slash = opt.liveUrl.find_last_of('/');
            if (slash == std::string::npos || slash + 1 >= opt.liveUrl.size() ||
                opt.liveUrl.compare(0, 7, "rtmp://") != 0) {
                std::fprintf(stderr, "tidra-session: '%s' is not rtmp://host/app/stream\n",
                             opt.liveUrl.c_str());
                return 64;
            }
            profile.SetInt("Publish", "Mode", 0);
            profile.SetString("Publish", "URL", opt.liveUrl.substr(0, slash));
            profile.SetString("Publish", "PlayPath", opt.liveUrl.substr(slash + 1));
            // Written in both cases, so a value left in the profile from earlier cannot switch
            // recording on or off against the command line.
            profile.SetInt("Publish", "SaveToFile", opt.bRecord ? 1 : 0);
        } else {
            profile.SetInt("Publish", "Mode", 1);
        }
        if (!opt.recordFile.empty()) {
            std::error_code ec;
            engine.SetRecordingFile(std::filesystem::absolute(opt.recordFile, ec).string());
        }
        engine.SetPreviewOnly(opt.bTestRun);

        std::printf("tidra-session: profile '%s' in %s\n", CurrentProfileName().c_str(),
                    lpAppPath.c_str());
        if (!engine.StartStream()) {
            std::fprintf(stderr, "tidra-session: the session could not start\n");
            return 1;
        }
        uint32_t ocx = 0, ocy = 0;
        engine.GetOutputSize(ocx, ocy);
        // An empty path after the start means that no recording file is open.
        bool bRecording = !engine.GetRecordingPath().empty();
        std::printf("tidra-session: %ux%u at %u fps%s%s%s%s\n", ocx, ocy, engine.GetMaxFPS(),
                    opt.liveUrl.empty() ? "" : ", live to ",
                    opt.liveUrl.empty() ? "" : opt.liveUrl.c_str(),
                    bRecording ? ", recording to " : "",
                    bRecording ? ToUtf8(engine.GetRecordingPath()).c_str() : "");
        std::fflush(stdout);
        // StartStream can succeed without a recording, so a session that was asked for one is
        // stopped here instead of running to its end with no file. A test run records nothing by
        // intent and is let through.
        if (opt.bRecord && !opt.bTestRun && !bRecording) {
            std::fprintf(stderr, "tidra-session: the recording could not be created\n");
            engine.StopStream();
            return 1;
        }

        auto start = std::chrono::steady_clock::now();
        auto nextReport = start + std::chrono::seconds(1);
        bool bOutputFailed = false;
        // Ends when the time is up or when an OutputFailed message has arrived. Each round sleeps
        // 50 ms, which bounds how late a failure is noticed and keeps the preview's event queue
        // drained.
        while (std::chrono::steady_clock::now() - start <
               std::chrono::duration<double>(opt.seconds)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            preview.Pump();
            for (const ConsoleWindow::Message& m : window.TakeMessages())
                if (m.id == WindowMessage::OutputFailed)
                    bOutputFailed = true;
            if (bOutputFailed)
                break;
            if (std::chrono::steady_clock::now() >= nextReport) {
                // Counting on from the previous mark, not from now, keeps the reports one second
                // apart on average although each round may wake up to 50 ms late.
                nextReport += std::chrono::seconds(1);
                StreamStatistics s = engine.GetStreamStatistics();
                std::printf("time %6.1f s  fps %3u  dropped %4u  %6.0f kbit/s  encoded %6u",
                            double(s.elapsedMs) / 1000.0, s.framesPerSec, s.droppedFrames,
                            double(s.bytesPerSec) * 8.0 / 1000.0, s.framesEncoded);
                if (s.reconnectAttempt)
                    std::printf("  reconnecting (attempt %u)", s.reconnectAttempt);
                std::printf("\n");
                std::fflush(stdout);
            }
        }

        // The failure texts and the path are copied out while the stream still runs; the
        // statistics are fetched only after the stop.
        String report = engine.GetStreamReport();
        std::string failureDetail = engine.GetStreamFailureDetail();
        std::string recording = engine.GetRecordingPath();
        engine.StopStream();
        // Read after the stop: the video thread may still encode a frame (and the encoder's
        // last frames) before it ends, and the summary must count what the recording holds.
        StreamStatistics s = engine.GetStreamStatistics();

        std::printf(
            "tidra-session: %.1f s, %u frames rendered (%u lagged), %u encoded, %u dropped, "
            "%llu bytes sent\n",
            double(s.elapsedMs) / 1000.0, s.framesRendered, s.framesLagged, s.framesEncoded,
            s.droppedFrames, (unsigned long long)s.bytesSent);
        if (!recording.empty()) {
            std::error_code ec;
            // The error_code overload reports a missing file through ec instead of throwing, and
            // any error here is taken to mean that no recording was kept.
            auto size = std::filesystem::file_size(recording, ec);
            if (ec)
                std::printf("tidra-session: no recording kept: nothing was encoded into %s\n",
                            ToUtf8(recording).c_str());
            else
                std::printf("tidra-session: recording %s (%llu bytes)\n", ToUtf8(recording).c_str(),
                            (unsigned long long)size);
        }
        // A lost output gives exit code 2 even if a recording was kept. The engine's report is
        // used when there is one, with the detail in brackets, such as "connection lost (detail)"
        // when only the detail is known.
        if (bOutputFailed) {
            std::string what = report.empty() ? "connection lost" : ToUtf8(report);
            if (!failureDetail.empty())
                what += " (" + failureDetail + ")";
            std::fprintf(stderr, "tidra-session: the live output failed: %s\n", what.c_str());
            exitCode = 2;
        }
        // Tested after the output failure, so a session that failed before its first frame keeps
        // code 2 and its more precise message. Code 3 is left for a run that ended normally with
        // nothing encoded.
        if (s.framesEncoded == 0 && exitCode == 0) {
            std::fprintf(stderr, "tidra-session: no frame was encoded (no audio arrived?)\n");
            exitCode = 3;
        }
    }
    // Reached once the engine is gone; the version has to be set before CloseSettings ends the use
    // of the settings.
    GlobalConfig().SetInt("General", "LastAppVersion", kAppVersion);
    CloseSettings();
    WriteLog("Stop Running\r\n");
    return exitCode;
}
