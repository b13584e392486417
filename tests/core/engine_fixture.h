// A program directory of its own for each engine test: settings, profile, scene file and
// plug-in folder under a temporary folder, and the window-message link recorded.
#pragma once

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/app_paths.h"
#include "app/settings.h"
#include "base/log.h"
#include "base/os.h"
#include "base/paths.h"
#include "core/core.h"
#include "temp_dir.h"

// The main window as the engine sees it: every post, send and message box is recorded;
// sends answer through `answer` (1 when unset, as the main window does for a shown item).
class RecordingWindowSink : public WindowMessageSink {
public:
    struct Message {
        WindowMessage id;
        uintptr_t wParam;
        intptr_t lParam;
        std::optional<std::string> text; // a string payload
        bool bPosted;
    };
    struct Box {
        std::string text, caption;
        MessageBoxKind kind;
    };

    bool Post(WindowMessage id, uintptr_t wParam, intptr_t lParam,
              std::unique_ptr<WindowMessagePayload> payload) override {
        std::optional<std::string> text;
        if (auto* s = MessagePayloadValue<std::string>(payload.get()))
            text = *s;
        std::lock_guard lock(mutex);
        messages.push_back({id, wParam, lParam, text, true});
        return bAccepting;
    }
    intptr_t Send(WindowMessage id, uintptr_t wParam, intptr_t lParam) override {
        {
            std::lock_guard lock(mutex);
            messages.push_back({id, wParam, lParam, std::nullopt, false});
        }
        return answer ? answer(id, wParam, lParam) : 1;
    }
    void ShowMessageBox(const char* text, const char* caption, MessageBoxKind kind) override {
        std::lock_guard lock(mutex);
        boxes.push_back({text, caption, kind});
    }

    std::vector<Message> Messages() const {
        std::lock_guard lock(mutex);
        return messages;
    }
    std::vector<Message> Messages(WindowMessage id) const {
        std::vector<Message> out;
        for (const Message& m : Messages())
            if (m.id == id)
                out.push_back(m);
        return out;
    }
    std::vector<Box> Boxes() const {
        std::lock_guard lock(mutex);
        return boxes;
    }
    void Clear() {
        std::lock_guard lock(mutex);
        messages.clear();
        boxes.clear();
    }

    std::function<intptr_t(WindowMessage, uintptr_t, intptr_t)> answer;
    bool bAccepting = true;

private:
    mutable std::mutex mutex;
    std::vector<Message> messages;
    std::vector<Box> boxes;
};

// The engine with the hooks the session code will use, so a test can run the live-scene
// paths with the real scenes: the running flag, the base size fixed at start, the live
// scene built and torn down.
class TestZundra : public Zundra {
public:
    using Zundra::Zundra;

    void StartSceneSession(uint32_t width = 1920, uint32_t height = 1080) {
        bRunning = true;
        bItemEditing = true;
        baseCX = width;
        baseCY = height;
        BuildLiveScene();
    }
    void StopSceneSession() {
        DestroyLiveScene();
        bRunning = false;
        bItemEditing = false;
        baseCX = baseCY = 0;
        renderFrameWidth = renderFrameHeight = 0;
    }
    // The preview's size as the video thread would have found it at its last drawing.
    void SetPreviewSize(uint32_t width, uint32_t height) {
        std::lock_guard lock(SceneMutex());
        renderFrameWidth = width;
        renderFrameHeight = height;
    }
    void SetItemEditing(bool bOn) { bItemEditing = bOn; }
    bool Transitioning() const { return bTransitioning; }
    float TransitionLevel() const { return transitionLevel; }
    int PointerMode() const { return pointerMode; }
    void SetPointerMode(int mode) { pointerMode = mode; }
    // No current scene, as before the first scene is chosen.
    void ForgetCurrentScene() { sceneElement = nullptr; }
};

class EngineHome : public testing::Test {
protected:
    void SetUp() override {
        SetAppPath(home.str() + "/prog");
        setenv("HOME", (home / "user").c_str(), 1);
        CreateProgramDirectories();
        // Tests run headless unless they ask for the display (see WithDisplay).
        if (const char* display = std::getenv("DISPLAY"))
            savedDisplay = display;
        unsetenv("DISPLAY");
    }
    void TearDown() override {
        engine.reset();
        CloseSettings();
        if (savedDisplay)
            setenv("DISPLAY", savedDisplay->c_str(), 1);
    }

    std::string Prog(const std::string& rel) const { return home.str() + "/prog/" + rel; }
    void WriteProgFile(const std::string& rel, const std::string& text) const {
        ASSERT_TRUE(OSWriteFileAtomic(Prog(rel), text)) << rel;
    }
    // The X display of the test services, or null (the test then skips).
    const char* Display() const { return savedDisplay ? savedDisplay->c_str() : nullptr; }
    void WithDisplay() {
        if (savedDisplay)
            setenv("DISPLAY", savedDisplay->c_str(), 1);
    }

    // Writes the profile and (when given) the scene file, opens the settings and starts the
    // engine with the given built-in classes.
    TestZundra& Start(const std::string& profile = "[Video]\nFPS=30\n",
                      const std::optional<std::string>& scenes = std::nullopt,
                      List<ImageSourceClassInfo> builtIns = {}) {
        WriteProgFile("profiles/Test.ini", profile);
        WriteProgFile("global.ini", "[General]\nProfile=Test\nLastAppVersion=1106\n");
        if (scenes)
            WriteProgFile("scenes.xconfig", *scenes);
        OpenGlobalSettings();
        ChooseProfile();
        engine = std::make_unique<TestZundra>(std::move(builtIns));
        engine->SetMainWindow(&window);
        return *engine;
    }
    void StopEngine() { engine.reset(); }

    TempDir home;
    std::optional<std::string> savedDisplay;
    RecordingWindowSink window;
    std::unique_ptr<TestZundra> engine;
};
