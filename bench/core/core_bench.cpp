// What the engine itself costs around the sources: starting with a large scene file,
// building and switching live scenes, and the per-frame walk of a scene under the scene
// lock (with sources that do nothing, so only the engine's share is measured), and the UI
// thread's share of a drag in the preview.
//
// Usage: core_bench [items per scene]   (default 50)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "app/app_paths.h"
#include "app/settings.h"
#include "base/os.h"
#include "base/paths.h"
#include "core/core.h"

namespace {

class IdleSource : public ImageSource {
public:
    explicit IdleSource(XElement* data) : size(data->GetFloat("width"), data->GetFloat("height")) {}
    void Render(const Vect2&, const Vect2&) override {}
    Vect2 GetSize() const override { return size; }
    static std::unique_ptr<ImageSource> Create(XElement* data) {
        return std::make_unique<IdleSource>(data);
    }

private:
    Vect2 size;
};

// The session code's hooks, used the way a stream start and stop will.
class BenchEngine : public Zundra {
public:
    using Zundra::Zundra;
    void Start() {
        bRunning = true;
        baseCX = 1920;
        baseCY = 1080;
        BuildLiveScene();
        // A 960x540 preview with item editing on, as a session with a preview has.
        bItemEditing = true;
        renderFrameWidth = 960;
        renderFrameHeight = 540;
    }
    void Stop() {
        DestroyLiveScene();
        bRunning = false;
    }
};

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

int main(int argc, char** argv) {
    int items = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    std::string home =
        (std::filesystem::temp_directory_path() / ("tidra-core-bench-" + std::to_string(getpid())))
            .string();
    SetAppPath(home);
    CreateProgramDirectories();
    OSWriteFileAtomic(AppFile("global.ini"), "[General]\nProfile=Bench\nLastAppVersion=1106\n");
    OSWriteFileAtomic(AppFile("profiles/Bench.ini"), "[Video]\nFPS=30\n");
    std::string scenes = "scenes : {\n";
    for (int s = 0; s < 20; ++s) {
        scenes += "S" + std::to_string(s) + " : { class : Scene sources : {\n";
        for (int i = 0; i < items; ++i)
            scenes += "item" + std::to_string(i) +
                      " : { class : IdleSource data : { width : 320 height : 180 } x : " +
                      std::to_string(i) + " y : 10 }\n";
        scenes += "} }\n";
    }
    scenes += "}\n";
    OSWriteFileAtomic(AppFile("scenes.xconfig"), scenes);
    OpenGlobalSettings();
    ChooseProfile();
    unsetenv("DISPLAY");

    std::printf("core_bench: 20 scenes of %d items, scene file %zu bytes\n", items, scenes.size());
    constexpr int kStarts = 20;
    auto t = std::chrono::steady_clock::now();
    for (int i = 0; i < kStarts; ++i)
        BenchEngine engine({{"IdleSource", "Idle", IdleSource::Create, nullptr}});
    std::printf("  engine start and teardown (read, save): %8.3f ms\n",
                Seconds(t) * 1000 / kStarts);

    BenchEngine engine({{"IdleSource", "Idle", IdleSource::Create, nullptr}});
    engine.Start();
    constexpr int kSwitches = 200;
    t = std::chrono::steady_clock::now();
    for (int i = 0; i < kSwitches; ++i)
        engine.SetScene("S" + std::to_string(i % 20));
    std::printf("  live scene switch (build, swap, delete): %8.3f ms\n",
                Seconds(t) * 1000 / kSwitches);

    constexpr int kFrames = 20000;
    t = std::chrono::steady_clock::now();
    for (int frame = 0; frame < kFrames; ++frame) {
        API->EnterSceneMutex();
        Scene* scene = API->GetScene();
        scene->Preprocess();
        scene->Tick(1.0f / 30);
        scene->Render();
        API->LeaveSceneMutex();
    }
    std::printf("  per-frame scene walk under the lock:     %8.3f us\n",
                Seconds(t) * 1e6 / kFrames);

    t = std::chrono::steady_clock::now();
    for (int i = 0; i < kSwitches; ++i) {
        engine.MoveItemDown(0);
        engine.FitItemToScreen(i % items);
    }
    std::printf("  item move + fit (live and file):         %8.3f us\n",
                Seconds(t) * 1e6 / kSwitches);

    // A host's drag of the first item in the preview: many moves under the scene lock, then
    // the release, which writes the whole scene file.
    constexpr int kDrags = 50, kMoves = 200;
    double moveSeconds = 0, releaseSeconds = 0;
    for (int drag = 0; drag < kDrags; ++drag) {
        PreviewMouseEvent e;
        e.kind = PreviewMouseKind::Press;
        e.x = 10;
        e.y = 20;
        e.bLeftButton = true;
        e.timeMs = uint64_t(drag) * 1000; // never a double click
        engine.PreviewMouse(e);
        e.kind = PreviewMouseKind::Move;
        t = std::chrono::steady_clock::now();
        for (int move = 1; move <= kMoves; ++move) {
            e.x = int16_t(10 + move % 300);
            e.y = int16_t(20 + move % 100);
            engine.PreviewMouse(e);
        }
        moveSeconds += Seconds(t);
        e.kind = PreviewMouseKind::Release;
        e.bLeftButton = false;
        t = std::chrono::steady_clock::now();
        engine.PreviewMouse(e);
        releaseSeconds += Seconds(t);
    }
    std::printf("  preview drag: one move under the lock:   %8.3f us\n",
                moveSeconds * 1e6 / (kDrags * kMoves));
    std::printf("  preview drag: release (file written):    %8.3f ms\n",
                releaseSeconds * 1000 / kDrags);
    engine.Stop();
    std::filesystem::remove_all(home);
    return 0;
}
