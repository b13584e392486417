// What a camera adds to a session: the same 1280x720 30 fps recording session with and
// without a camera source fed by a stand-in camera streaming 1280x720 at 30 fps, in YUYV and
// in MJPEG, drawn in a corner (320x180) and over the whole canvas. Prints the process's CPU
// seconds per media second for each, the difference to the session without the camera, and
// the camera's own share (its capture thread plus its work on the video thread).
//
// Needs an X display and a sound server (scripts/with-services -s xvfb,pulse -- ...).
// Usage: camera_bench [seconds per run (15)] [rounds (2)]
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
    double cpuPerMediaSecond = 0;
    double cameraPerMediaSecond = 0;
    double droppedShare = 0;
    int runs = 0;
};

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
            double cpu = 0, camera = 0, media = 0, dropped = 0;
            {
                Zundra zundra(BuiltInSourceClasses());
                zundra.SetMainWindow(&window);
                RegisterDeviceCapture();
                zundra.SetRecordingFile(AppFile("bench.mp4"));
                const double before = ProcessCpuSeconds();
                if (!zundra.StartStream()) {
                    std::fprintf(stderr, "camera_bench: the session did not start\n");
                    return 1;
                }
                std::this_thread::sleep_for(std::chrono::seconds(seconds));
                if (v.interval && API) {
                    API->EnterSceneMutex();
                    Scene* scene = API->GetScene();
                    SceneItem* item = scene ? scene->GetSceneItem(1) : nullptr;
                    if (auto* source = item ? dynamic_cast<DeviceCaptureSource*>(item->GetSource())
                                            : nullptr) {
                        camera = source->VideoThreadCpuSeconds() +
                                 (source->Capture() ? source->Capture()->ThreadCpuSeconds() : 0);
                        if (source->Capture() && source->Capture()->FramesCaptured())
                            dropped = double(source->Capture()->FramesDropped()) /
                                      double(source->Capture()->FramesCaptured());
                    }
                    API->LeaveSceneMutex();
                }
                zundra.StopStream();
                cpu = ProcessCpuSeconds() - before;
                media = double(zundra.GetStreamStatistics().framesEncoded) / 30.0;
            }
            CloseSettings();
            if (media <= 0) {
                std::fprintf(stderr, "camera_bench: nothing was encoded\n");
                return 1;
            }
            Result& r = results[v.name];
            r.cpuPerMediaSecond += cpu / media;
            r.cameraPerMediaSecond += camera / media;
            r.droppedShare += dropped;
            ++r.runs;
            std::printf("round %d  %-36s %.3f CPU-s per media second (%.1f media s)\n", round + 1,
                        v.name, cpu / media, media);
            std::fflush(stdout);
        }
    std::filesystem::remove_all(home);
    SetCameraProvider(nullptr);

    const Result& none = results[variants[0].name];
    const double base = none.cpuPerMediaSecond / none.runs;
    std::printf("\ncamera_bench: 1280x720 30 fps session, %d s per run, %d rounds, %u cores\n",
                seconds, rounds, std::thread::hardware_concurrency());
    std::printf("%-36s %10s %12s %14s %9s\n", "session", "CPU-s/s", "added", "camera's own",
                "dropped");
    for (const Variant& v : variants) {
        const Result& r = results[v.name];
        const double mean = r.cpuPerMediaSecond / r.runs;
        std::printf("%-36s %10.3f %+12.3f %14.3f %8.1f%%\n", v.name, mean, mean - base,
                    r.cameraPerMediaSecond / r.runs, 100.0 * r.droppedShare / r.runs);
    }
    std::printf("(\"added\" is the whole process beside the session without the camera, GPU "
                "rasterising on Mesa included; \"camera's own\" is its capture thread and its "
                "upload and draw calls on the video thread)\n");
    return 0;
}
