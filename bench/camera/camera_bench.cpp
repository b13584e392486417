// What a camera adds to a session: the same 1280x720 30 fps recording session with and
// without a camera source fed by a stand-in camera streaming 1280x720 at 30 fps, in YUYV and
// in MJPEG, drawn in a corner (320x180) and over the whole canvas. Prints the process's CPU
// seconds per media second for each, the difference to the session without the camera, and
// the camera's own share: its capture thread (reading the stand-in's frames, which are made
// once, so a read costs what dequeuing a memory-mapped driver buffer does; decoding JPEG)
// and its work on the video thread (upload, drawing). Each figure is the median of the
// rounds, so one round disturbed by other work on the machine does not move it. Each run is
// measured after a warm-up of two seconds, from then to the end of its seconds.
//
// Needs an X display and a sound server (scripts/with-services -s xvfb,pulse -- ...).
// Usage: camera_bench [seconds per run (15)] [rounds (2)] [only the sessions whose name has this]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/app_paths.h"
#include "app/settings.h"
#include "base/os.h"
#include "base/paths.h"
#include "core/core.h"
#include "device_capture_source.h"
#include "fake_camera.h"
#include "sources/source_classes.h"

namespace {

constexpr int kWarmUpSeconds = 2;

class QuietWindow : public WindowMessageSink {
public:
    bool Post(WindowMessage, uintptr_t, intptr_t, std::unique_ptr<WindowMessagePayload>) override {
        return true;
    }
    intptr_t Send(WindowMessage, uintptr_t, intptr_t) override { return 1; }
};

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

struct Variant {
    const char* name;
    int interval; // 0: no camera
    int x, y, cx, cy;
};

struct Result {
    std::vector<double> cpuPerMediaSecond;
    std::vector<double> capturePerMediaSecond; // the capture thread
    std::vector<double> videoPerMediaSecond;   // upload and drawing on the video thread
    std::vector<double> droppedShare;
};

double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string SceneFile(const Variant& v) {
    std::string scenes = "scenes : {\nMain : { class : Scene sources : {\n"
                         "logo : { class : BitmapImageSource data : { path : \"" +
                         std::string(TIDRA_DATA_DIR) +
                         "/demo/tidra-logo.png\" } x : 0 y : 0 cx : 1280 cy : 720 }\n";
    if (v.interval)
        scenes += "camera : { class : DeviceCapture data : { device : \"Bench Cam\" "
                  "resolutionWidth : 1280 resolutionHeight : 720 frameInterval : " +
                  std::to_string(v.interval) + " } x : " + std::to_string(v.x) +
                  " y : " + std::to_string(v.y) + " cx : " + std::to_string(v.cx) +
                  " cy : " + std::to_string(v.cy) + " }\n";
    return scenes + "} }\nOther : { class : Scene }\n}\n";
}

} // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 15;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
    const std::string only = argc > 3 ? argv[3] : "";
    if (!std::getenv("DISPLAY") || !std::getenv("PULSE_SERVER")) {
        std::fprintf(stderr, "camera_bench: needs DISPLAY and PULSE_SERVER "
                             "(scripts/with-services -s xvfb,pulse -- ...)\n");
        return 1;
    }
    // YUYV at 30 fps only; MJPEG the only layout at 60 fps, so the interval picks the layout
    // and both stream 30 frames a second (the stand-in sends at the asked rate).
    auto provider = std::make_shared<FakeCameraProvider>(std::vector<FakeCameraProvider::Camera>{
        {"Bench Cam",
         {{CameraPixelFormat::YUYV, 1280, 720, {333333}},
          {CameraPixelFormat::MJPEG, 1280, 720, {333334}}}}});
    provider->PrepareFrames();
    SetCameraProvider(provider);
    // 333334 is 30 fps too, but only MJPEG offers exactly it.
    const Variant variants[] = {
        {"no camera", 0, 0, 0, 0, 0},
        {"YUYV 720p30 in a 320x180 corner", 333333, 960, 540, 320, 180},
        {"MJPEG 720p30 in a 320x180 corner", 333334, 960, 540, 320, 180},
        {"YUYV 720p30 over the whole canvas", 333333, 0, 0, 1280, 720},
        {"MJPEG 720p30 over the whole canvas", 333334, 0, 0, 1280, 720},
    };
    std::map<std::string, Result> results;
    QuietWindow window;
    const std::string home = (std::filesystem::temp_directory_path() /
                              ("tidra-camera-bench-" + std::to_string(getpid())))
                                 .string();
    for (int round = 0; round < rounds; ++round)
        for (const Variant& v : variants) {
            if (v.interval && std::string(v.name).find(only) == std::string::npos)
                continue;
            std::filesystem::remove_all(home);
            SetAppPath(home);
            CreateProgramDirectories();
            OSWriteFileAtomic(AppFile("global.ini"),
                              "[General]\nProfile=Bench\nLastAppVersion=1106\n");
            OSWriteFileAtomic(AppFile("profiles/Bench.ini"),
                              "[Video]\nFPS=30\nBaseWidth=1280\nBaseHeight=720\n[Publish]\n"
                              "Mode=1\nSavePath=" +
                                  AppFile("save") + "\n");
            OSWriteFileAtomic(AppFile("scenes.xconfig"), SceneFile(v));
            OpenGlobalSettings();
            ChooseProfile();
            double cpu = 0, captureCpu = 0, videoCpu = 0, media = 0, dropped = 0;
            {
                Zundra zundra(BuiltInSourceClasses());
                zundra.SetMainWindow(&window);
                RegisterDeviceCapture();
                zundra.SetRecordingFile(AppFile("bench.mp4"));
                struct Snapshot {
                    double process = 0, capture = 0, video = 0;
                    uint64_t encoded = 0, captured = 0, dropped = 0;
                };
                auto snapshot = [&] {
                    Snapshot snap;
                    snap.process = ProcessCpuSeconds();
                    snap.encoded = zundra.GetStreamStatistics().framesEncoded;
                    if (!v.interval || !API)
                        return snap;
                    API->EnterSceneMutex();
                    Scene* scene = API->GetScene();
                    SceneItem* item = scene ? scene->GetSceneItem(1) : nullptr;
                    if (auto* source = item ? dynamic_cast<DeviceCaptureSource*>(item->GetSource())
                                            : nullptr) {
                        snap.video = source->VideoThreadCpuSeconds();
                        if (const CameraCapture* capture = source->Capture()) {
                            snap.capture = capture->ThreadCpuSeconds();
                            snap.captured = capture->FramesCaptured();
                            snap.dropped = capture->FramesDropped();
                        }
                    }
                    API->LeaveSceneMutex();
                    return snap;
                };
                if (!zundra.StartStream()) {
                    std::fprintf(stderr, "camera_bench: the session did not start\n");
                    return 1;
                }
                // Measured once the session is steady: starting the encoder and the camera is
                // not what a media second costs.
                std::this_thread::sleep_for(std::chrono::seconds(kWarmUpSeconds));
                const Snapshot start = snapshot();
                std::this_thread::sleep_for(std::chrono::seconds(seconds));
                const Snapshot end = snapshot();
                zundra.StopStream();
                cpu = end.process - start.process;
                captureCpu = end.capture - start.capture;
                videoCpu = end.video - start.video;
                if (end.captured > start.captured)
                    dropped =
                        double(end.dropped - start.dropped) / double(end.captured - start.captured);
                media = double(end.encoded - start.encoded) / 30.0;
            }
            CloseSettings();
            if (media <= 0) {
                std::fprintf(stderr, "camera_bench: nothing was encoded\n");
                return 1;
            }
            Result& r = results[v.name];
            r.cpuPerMediaSecond.push_back(cpu / media);
            r.capturePerMediaSecond.push_back(captureCpu / media);
            r.videoPerMediaSecond.push_back(videoCpu / media);
            r.droppedShare.push_back(dropped);
            std::printf("round %d  %-36s %.3f CPU-s per media second (%.1f media s)\n", round + 1,
                        v.name, cpu / media, media);
            std::fflush(stdout);
        }
    std::filesystem::remove_all(home);
    SetCameraProvider(nullptr);

    const double base = Median(results[variants[0].name].cpuPerMediaSecond);
    std::printf("\ncamera_bench: 1280x720 30 fps session, %d s per run, %d rounds (medians), %u "
                "cores\n",
                seconds, rounds, std::thread::hardware_concurrency());
    std::printf("%-36s %8s %8s %9s %9s %9s %8s\n", "session", "CPU-s/s", "added", "camera",
                "capture", "video", "dropped");
    for (const Variant& v : variants) {
        if (!results.contains(v.name))
            continue;
        const Result& r = results[v.name];
        const double cpu = Median(r.cpuPerMediaSecond);
        const double capture = Median(r.capturePerMediaSecond);
        const double video = Median(r.videoPerMediaSecond);
        std::vector<double> both;
        for (size_t i = 0; i < r.capturePerMediaSecond.size(); ++i)
            both.push_back(r.capturePerMediaSecond[i] + r.videoPerMediaSecond[i]);
        std::printf("%-36s %8.3f %+8.3f %9.3f %9.3f %9.3f %7.1f%%\n", v.name, cpu, cpu - base,
                    Median(both), capture, video, 100.0 * Median(r.droppedShare));
    }
    std::printf("(CPU-s per media second. \"added\" is the whole process beside the session "
                "without the camera; \"camera\" its own threads' share: \"capture\" its capture "
                "thread, \"video\" its upload and drawing on the video thread, the renderer's "
                "compositing of it included)\n");
    return 0;
}
