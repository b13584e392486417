// APIInterface: what sources and plug-ins may ask of the engine, published in the global
// `API` while the engine lives (null before and after). The engine's implementation is
// ZundraAPIInterface; every operation forwards to the process's Zundra.
//
// The virtual operations keep the slot order plug-ins were built against (slot 0 is the
// destructor). Three slots have no use left and keep their place only: ReservedSlot12,
// ReservedSlot13, ReservedSlot21.
//
// Threads: EnterSceneMutex/LeaveSceneMutex and the status-text operations may be called
// from any thread; everything else belongs on the UI thread.
#pragma once

#include <cstdint>
#include <memory>

#include "base/strings.h"
#include "base/vector_math.h"
#include "core/records.h"

class XElement;
class Scene;
class ImageSource;
class WindowMessageSink;
class Zundra;

class APIInterface {
public:
    virtual ~APIInterface() = default;  // 0
    virtual void EnterSceneMutex() = 0; // 1
    virtual void LeaveSceneMutex() = 0; // 2
    virtual bool RegisterSceneClass(const String& className, const String& displayName,
                                    SceneCreateProc createProc,
                                    ConfigProc configProc) = 0; // 3
    virtual bool RegisterImageSourceClass(const String& className, const String& displayName,
                                          ImageSourceCreateProc createProc,
                                          ConfigProc configProc) = 0; // 4
    virtual std::unique_ptr<ImageSource> CreateImageSource(const String& className,
                                                           XElement* data) = 0; // 5
    // The scene file's "scenes" element.
    virtual XElement* GetSceneListElement() = 0; // 6
    // The scene file's "global sources" element, or null.
    virtual XElement* GetGlobalSourceListElement() = 0; // 7
    // False for an empty name. With bPost the main window is asked to switch (message
    // SetSceneRequest, the name as payload) and the call returns whether that was posted;
    // else the engine switches at once (UI thread).
    virtual bool SetScene(const String& sceneName, bool bPost) = 0; // 8
    // The live scene (null while no stream runs).
    virtual Scene* GetScene() = 0;                                                 // 9
    virtual String GetSceneName() = 0;                                             // 10
    virtual XElement* GetSceneElement() = 0;                                       // 11
    virtual uint32_t ReservedSlot12(uintptr_t, uintptr_t, uintptr_t) { return 0; } // 12
    virtual void ReservedSlot13(uintptr_t) {}                                      // 13
    virtual void GetBaseSize(uint32_t& width, uint32_t& height) = 0;               // 14
    // The base size fixed at stream start (0, 0 while stopped).
    virtual Vect2 GetBaseSize() = 0;                                        // 15
    virtual void GetRenderFrameSize(uint32_t& width, uint32_t& height) = 0; // 16
    virtual Vect2 GetRenderFrameSize() = 0;                                 // 17
    virtual void GetOutputSize(uint32_t& width, uint32_t& height) = 0;      // 18
    virtual Vect2 GetOutputSize() = 0;                                      // 19
    // The stream's frame rate while streaming, else the profile's [Video] "FPS".
    virtual uint32_t GetMaxFPS() = 0;                                     // 20
    virtual String ReservedSlot21() { return String(); }                  // 21
    virtual WindowMessageSink* GetMainWindow() = 0;                       // 22
    virtual String GetAppPath() = 0;                                      // 23
    virtual String GetPluginDataPath() = 0;                               // 24
    virtual uint32_t AddStatusText(const String& text, int priority) = 0; // 25
    virtual void SetStatusText(uint32_t id, const String& text) = 0;      // 26
    virtual void SetStatusPriority(uint32_t id, int priority) = 0;        // 27
    virtual void RemoveStatusText(uint32_t id) = 0;                       // 28
    virtual bool UseMultithreadedOptimizations() = 0;                     // 29
    virtual const FontDescription* GetFont(const String& faceName, int height,
                                           int weight) = 0; // 30

    // The CPU has SSE2 (copied from the engine when the interface is made).
    bool bSSE2Available = false;
};

extern APIInterface* API;

class ZundraAPIInterface : public APIInterface {
public:
    explicit ZundraAPIInterface(Zundra& engine);

    void EnterSceneMutex() override;
    void LeaveSceneMutex() override;
    bool RegisterSceneClass(const String& className, const String& displayName,
                            SceneCreateProc createProc, ConfigProc configProc) override;
    bool RegisterImageSourceClass(const String& className, const String& displayName,
                                  ImageSourceCreateProc createProc, ConfigProc configProc) override;
    std::unique_ptr<ImageSource> CreateImageSource(const String& className,
                                                   XElement* data) override;
    XElement* GetSceneListElement() override;
    XElement* GetGlobalSourceListElement() override;
    bool SetScene(const String& sceneName, bool bPost) override;
    Scene* GetScene() override;
    String GetSceneName() override;
    XElement* GetSceneElement() override;
    void GetBaseSize(uint32_t& width, uint32_t& height) override;
    Vect2 GetBaseSize() override;
    void GetRenderFrameSize(uint32_t& width, uint32_t& height) override;
    Vect2 GetRenderFrameSize() override;
    void GetOutputSize(uint32_t& width, uint32_t& height) override;
    Vect2 GetOutputSize() override;
    uint32_t GetMaxFPS() override;
    WindowMessageSink* GetMainWindow() override;
    String GetAppPath() override;
    String GetPluginDataPath() override;
    uint32_t AddStatusText(const String& text, int priority) override;
    void SetStatusText(uint32_t id, const String& text) override;
    void SetStatusPriority(uint32_t id, int priority) override;
    void RemoveStatusText(uint32_t id) override;
    bool UseMultithreadedOptimizations() override;
    const FontDescription* GetFont(const String& faceName, int height, int weight) override;

private:
    Zundra& engine;
};
