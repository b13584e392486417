// The engine's locks with real threads: a video-thread stand-in drives the live scene under
// the scene lock while the UI thread switches scenes and edits items; status texts change
// from several threads at once. Run under ThreadSanitizer (label "threaded").
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

#include "engine_fixture.h"
#include "probe_source.h"

namespace {

using Threads = EngineHome;

TEST_F(Threads, TheVideoThreadSeesOnlyWholeSceneChanges) {
    std::string items;
    for (const char* name : {"a", "b", "c"})
        items += ProbeItem(name, 640, 360);
    TestZundra& zundra =
        Start("",
              "scenes : { A : { class : Scene sources : {\n" + items +
                  "} } B : { class : Scene sources : {\n" + ProbeItem("d", 100, 100) + "} } }\n",
              {ProbeSource::ClassInfo()});
    zundra.StartSceneSession(1280, 720);

    // The stand-in renders until the UI thread is done (at most a bound of frames), so
    // both threads overlap however the scheduler runs them.
    constexpr int kMaxFrames = 1000000;
    std::atomic<bool> bUIDone{false};
    std::atomic<int> framesWithScene{0};
    std::atomic<bool> bVideoDone{false};
    std::thread video([&] {
        for (int frame = 0; frame < kMaxFrames && !bUIDone; ++frame) {
            API->EnterSceneMutex();
            if (Scene* scene = API->GetScene()) {
                scene->Preprocess();
                scene->Tick(1.0f / 30);
                scene->Render();
                scene->RenderSelections();
                List<SceneItem*> under;
                scene->GetItemsOnPoint(Vect2(10, 10), under);
                for (SceneItem* item : under)
                    (void)item->GetSize();
                ++framesWithScene;
            }
            API->LeaveSceneMutex();
            if (frame % 64 == 0)
                Probes().Take();
            std::this_thread::yield();
        }
        bVideoDone = true;
    });
    // Each UI step waits for the video thread to draw another frame, so the two interleave.
    auto waitForAFrame = [&] {
        int seen = framesWithScene;
        while (framesWithScene == seen && !bVideoDone)
            std::this_thread::yield();
    };

    for (int i = 0; i < 60; ++i) {
        waitForAFrame();
        zundra.SetScene(i % 2 ? "A" : "B");
        zundra.MoveItemDown(0);
        zundra.MoveItemUp(1);
        zundra.SelectItem(0);
        zundra.SetItemVisible(1, i % 3 != 0);
        zundra.FitItemToScreen(0);
        zundra.RefreshItem(0);
        XElement* added = zundra.AddSourceElement("ProbeSource", "extra");
        zundra.ApplySourceElement(added);
        zundra.RemoveSourceElement(added);
        zundra.SourceExists("extra");
    }
    bUIDone = true;
    video.join();
    EXPECT_GE(framesWithScene.load(), 60);
    zundra.StopSceneSession();
    Probes().Take();
}

TEST_F(Threads, StatusTextsChangeFromManyThreads) {
    Zundra& zundra = Start();
    constexpr int kThreads = 4, kRounds = 300;
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                uint32_t id = API->AddStatusText(FormattedString("t%d-%d", t, i), i % 5);
                API->SetStatusText(id, "changed");
                API->SetStatusPriority(id, t);
                if (i % 2 == 0)
                    API->RemoveStatusText(id);
            }
        });
    for (int i = 0; i < kRounds; ++i)
        (void)zundra.GetTopStatusText();
    for (auto& w : workers)
        w.join();
    // Half of each thread's texts are left; every id was handed out once.
    EXPECT_EQ(zundra.GetTopStatusText(), "changed");
    EXPECT_EQ(zundra.AddStatusText("last", 0), uint32_t(kThreads * kRounds + 1));
}

} // namespace
