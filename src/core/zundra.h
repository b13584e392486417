// Zundra: the broadcast engine, one per process, reachable through `App` while it lives.
//
// It owns the scene file ("scenes.xconfig" in lpAppPath), the registry of scene and
// image-source classes, the loaded plug-ins, the font cache, the status texts and the
// monitor list, and (once the session code is in) the state of a stream. Sources and
// plug-ins reach it through `API` (core/api_interface.h).
//
// Construction is the engine's initialisation, in this order: process-wide pointer and CPU
// features; volumes, and [Publish] "Mode" = 1; monitors; the class "Scene" and the built-in
// image-source classes the caller hands in; the scene file with its default scenes and the
// first scene selected; `API`; mic boost; the plug-ins. The profile (AppConfig()) and
// lpAppPath must be set up before. Destruction: the live scene, plug-ins ("UnloadPlugin"),
// fonts, class lists, `API`, then the scene file is saved.
//
// Threads: everything runs on the UI thread except where noted. The scene lock guards the
// live scene between the UI thread and the video thread; it is recursive, so a caller that
// holds it may call engine operations that take it again. The status texts have their own
// lock and may be used from any thread.
//
// Item operations take an index into the current scene's "sources" (the main window's row);
// an index out of range does nothing. Operations described as "live" do nothing while no
// stream runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <semaphore>
#include <thread>

#include "base/list.h"
#include "base/strings.h"
#include "base/xconfig.h"
#include "core/api_interface.h"
#include "core/cpu_features.h"
#include "core/preview_input.h"
#include "core/records.h"
#include "core/scene.h"
#include "core/scene_lock.h"
#include "link/window_message.h"
#include "video/encoder.h"

class AudioSource;
class GraphicsSystem;
class NetworkStream;
class ReadbackBuffer;
class SessionOutputHost;
class Shader;
class Texture;
class VideoFileStream;

// What the status bar and the command-line session show of a running stream.
struct StreamStatistics {
    uint64_t elapsedMs = 0;        // since the video thread started
    uint32_t framesPerSec = 0;     // frames rendered in the last whole second
    uint64_t bytesPerSec = 0;      // bytes sent to the network in the last whole second
    uint64_t bytesSent = 0;        // by the network stream in all
    uint32_t droppedFrames = 0;    // by the network stream
    double networkStrain = 0;      // percent
    uint32_t framesRendered = 0;   // in all
    uint32_t framesLagged = 0;     // over their time budget
    uint32_t framesEncoded = 0;    // pictures handed to the video encoder
    uint32_t reconnectAttempt = 0; // a lost connection being made again: attempt n; else 0
};

class Zundra {
public:
    // builtInSourceClasses: the program's own image-source classes ("DesktopImageSource",
    // "BitmapImageSource", "TextSource"), registered after "Scene" and before the scene
    // file is read.
    explicit Zundra(List<ImageSourceClassInfo> builtInSourceClasses = {});
    virtual ~Zundra();
    Zundra(const Zundra&) = delete;
    Zundra& operator=(const Zundra&) = delete;

    // --- virtual operations, in the order of the engine's interface ---

    // A cached font description with that face (ignoring case; cut to 31 bytes), height
    // and weight, made on first use. Never null; valid until the engine is destroyed.
    virtual const FontDescription* GetFont(const String& faceName, int height, int weight);
    // False (with a warning) for an empty name, a missing create procedure or a name that
    // is already registered (ignoring case).
    virtual bool RegisterSceneClass(const String& className, const String& displayName,
                                    SceneCreateProc createProc, ConfigProc configProc);
    virtual bool RegisterImageSourceClass(const String& className, const String& displayName,
                                          ImageSourceCreateProc createProc, ConfigProc configProc);
    // Null (with a warning) for an unknown class, or when the class cannot make it.
    virtual std::unique_ptr<ImageSource> CreateImageSource(const String& className, XElement* data);
    // Makes the named scene current; while a stream runs, builds its live scene and
    // switches to it under the scene lock (with a cross-fade). False for an unknown name,
    // or a scene without "class" (it is still made current).
    virtual bool SetScene(const String& sceneName);

    // --- registry ---

    std::unique_ptr<Scene> CreateScene(const String& className, XElement* data);
    // Runs the class's configure procedure (element, false), if it has one. False when
    // nothing was configured.
    bool ConfigureScene(XElement* element);
    bool ConfigureImageSource(XElement* element);
    const List<SceneClassInfo>& GetSceneClasses() const { return sceneClasses; }
    const List<ImageSourceClassInfo>& GetImageSourceClasses() const { return imageSourceClasses; }
    const SceneClassInfo* GetSceneClass(const String& className) const;
    const ImageSourceClassInfo* GetImageSourceClass(const String& className) const;

    // --- windows ---

    // The preview window (an X11 window id, 0 for none) and the main window that receives
    // the engine's messages and message boxes.
    void SetRenderWindow(uint64_t renderWindow, WindowMessageSink* mainWindow);
    void SetMainWindow(WindowMessageSink* mainWindow) { hwndMain = mainWindow; }
    WindowMessageSink* GetMainWindow() const { return hwndMain; }
    uint64_t GetRenderWindow() const { return hwndRenderFrame; }

    // --- editing in the preview (UI thread; core/preview_input.h) ---

    // One mouse event of the preview's window (core/preview_input.h); the pointer shape to
    // show. Presses (and a toolkit's double clicks, which stand for a press), releases and
    // moves act only while a stream runs with item editing on and the preview has been
    // drawn at least once (its size gives the scale to the canvas).
    PreviewCursor PreviewMouse(const PreviewMouseEvent& event);
    // The same, one kind each.
    void PreviewMouseDown(const PreviewMouseEvent& event);
    void PreviewMouseMove(const PreviewMouseEvent& event);
    void PreviewMouseUp(const PreviewMouseEvent& event);
    // A double click: when the press went to a selected item, the main window is asked to
    // edit the first selected item (WindowMessage::EditItem, posted). Releases make their
    // own double clicks.
    void PreviewDoubleClick();

    // --- sizes and settings ---

    // While streaming, the base size fixed at stream start; otherwise the profile's
    // [Video] "BaseWidth"/"BaseHeight" (default: the size of monitor [Video] "Monitor",
    // monitor 0 when there is no such monitor), limited to 128..4096 as a stream would.
    void GetBaseSize(uint32_t& width, uint32_t& height) const;
    Vect2 GetStreamBaseSize() const { return Vect2(float(baseCX), float(baseCY)); }
    void GetRenderFrameSize(uint32_t& width, uint32_t& height) const;
    void GetOutputSize(uint32_t& width, uint32_t& height) const;
    uint32_t GetMaxFPS() const;
    bool UseMultithreadedOptimizations() const { return bUseMultithreadedOptimizations; }

    const CPUFeatures& GetCPUFeatures() const { return cpu; }
    bool SSE2Available() const { return cpu.bSSE2; }
    bool AVX2Available() const { return cpu.bAVX2; }
    float GetDesktopVolume() const { return desktopVolume; }
    float GetMicVolume() const { return micVolume; }
    // UI thread: the volume (0..1, clamped) for this and later streams, kept in the profile
    // ([Audio] "DesktopVolume" / "MicVolume"); a running stream mixes with it at once.
    void SetDesktopVolume(float volume);
    void SetMicVolume(float volume);
    // The loudest sample of each input since the last call (0..1, after its volume),
    // published by the audio thread without a lock; any thread. bHaveMic: a microphone is
    // being mixed; bHaveDesktop: the desktop sound is captured (not the silence that stands
    // in for it without a sound server).
    struct AudioPeaks {
        float desktop = 0.0f;
        float mic = 0.0f;
        bool bHaveMic = false;
        bool bHaveDesktop = false;
    };
    AudioPeaks TakeAudioPeaks();
    float GetMicBoost() const { return micBoost; }
    // Profile "MicBoostMultiple" as the engine reads it: unsigned, 0 → 1, above 20 → 20.
    static float MicBoostFromProfile(int value);

    // Monitors in system order; never empty (without a display: one monitor of the
    // profile's base size, 1920x1080 when it has none).
    const List<MonitorInfo>& GetMonitors() const { return monitors; }

    // --- status texts (any thread) ---

    uint32_t AddStatusText(const String& text, int priority);
    void SetStatusText(uint32_t id, const String& text);
    void SetStatusPriority(uint32_t id, int priority);
    void RemoveStatusText(uint32_t id);
    void RemoveAllStatusTexts();
    // The text of highest priority (the first on ties); empty when there is none with a
    // priority of 0 or more.
    String GetTopStatusText() const;

    // --- plug-ins ---

    // The first loaded plug-in that exports the query fills the list; the list's size, 0
    // when no plug-in exports it.
    size_t GetVideoDevices(StringList& deviceList);
    size_t GetResolutionList(const String& deviceName, List<VideoResolution>& resolutionList);
    // File names of the plug-ins that loaded, in load order.
    StringList GetPluginNames() const;

    // --- scene lock (any thread) ---

    // Also carries the session's GL context (core/scene_lock.h): hold it to create, draw or
    // delete graphics objects while a stream runs.
    void EnterSceneMutex() { sceneMutex.lock(); }
    void LeaveSceneMutex() { sceneMutex.unlock(); }
    SceneLock& SceneMutex() { return sceneMutex; }

    // --- sessions (UI thread) ---

    // Starts a stream from the profile: the network stream by [Publish] "Mode" (0 live, 1
    // record only; a test run sends nothing), graphics, shaders, audio, encoders, the live
    // scene, the optional recording, then the audio and video threads. Does nothing while a
    // stream runs. False when the start was abandoned (no network stream); set-up failures
    // the program cannot survive are fatal.
    bool StartStream();
    // Ends the threads, then deletes everything the stream made. Does nothing while stopped.
    void StopStream();
    // A test run: preview and encode, send and record nothing. Cleared at stop.
    void SetPreviewOnly(bool bPreview) { bPreviewOnly = bPreview; }
    bool IsPreviewOnly() const { return bPreviewOnly; }
    // When the desktop sound cannot be opened (no sound server), go on with silence in its
    // place instead of the fatal error; for the window, which must stay usable. Kept across
    // streams.
    void SetSilenceWithoutDesktopSound(bool bSilence) { bSilenceWithoutDesktop = bSilence; }
    // The running (or last) stream mixes silence in place of the desktop sound.
    bool IsDesktopSoundMissing() const { return bDesktopSoundMissing; }
    StreamStatistics GetStreamStatistics() const;
    // The recording of the running (or last) stream; empty when it records nothing.
    const String& GetRecordingPath() const { return strOutputFile; }
    // Records to this file (".mp4" or ".flv") instead of the dated name in [Publish]
    // "SavePath"; empty: the dated name. For tools that name their recordings.
    void SetRecordingFile(const String& path) { strRecordingFile = path; }
    // Why the output ended, for the host (set by the outputs); kept until the next start.
    String GetStreamReport() const;
    // What exactly made the live output fail (address with the key masked, and reason);
    // empty when it did not.
    std::string GetStreamFailureDetail() const;
    // The encoders' header packets, for the outputs.
    void GetAudioHeaders(DataPacket& packet);
    void GetVideoHeaders(DataPacket& packet);

    // --- the scene file ---

    XConfig& GetSceneFile() { return scenesConfig; }
    XElement* GetSceneListElement() { return scenesConfig.GetElement("scenes"); }
    XElement* GetGlobalSourceListElement() { return scenesConfig.GetElement("global sources"); }
    XElement* GetSceneElement() const { return sceneElement; }
    // The live scene; null while no stream runs. The video thread reads it under the lock.
    Scene* GetScene() const { return scene.get(); }
    bool IsRunning() const { return bRunning; }

    // Names of all scenes (a scene named by the locale text "Scene" is made when there is
    // none; every scene gets "class" = "Scene"); returns the count.
    size_t GetSceneNames(StringList& names);
    // (class, name) of every item of the scene, in file order; returns the count.
    size_t GetSceneSources(const String& sceneName, List<SceneSourceEntry>& sources);
    // Finds or makes the item element of that name in the current scene ("class", empty
    // "data"). An empty name gets a new "TestSource<number>" name. Null without a current
    // scene.
    XElement* AddSourceElement(const String& className, const String& itemName);
    bool SourceExists(const String& itemName);
    void RemoveSourceElement(XElement* element);
    // Pushes an edited item element to the live scene: its source re-reads its settings, or
    // the item is added when the live scene lacks it. True when it did either.
    bool ApplySourceElement(XElement* element);
    void RemoveItem(int index);
    void MoveItemUp(int index);
    void MoveItemDown(int index);
    // Live: selects only this item / deselects it / shows or hides it.
    void SelectItem(int index);
    void DeselectItem(int index);
    void SetItemVisible(int index, bool bVisible);
    // Live: the item's source re-reads its settings and the item its geometry.
    void RefreshItem(int index);
    // Live: the item's source fills the base canvas as far as its aspect allows, centred.
    void FitItemToScreen(int index);
    // Position of the current scene among the scenes, or -1.
    int GetCurrentSceneIndex() const;

protected:
    // Builds a scene from a scene element: the scene of its class with its "data", every
    // item in order, each one's visibility asked of the main window. Null when the class is
    // unknown.
    std::unique_ptr<Scene> BuildScene(XElement* sceneElement);
    // Stream start: the live scene of the current scene, begun; missing sources reported
    // in a message box. Needs bRunning.
    void BuildLiveScene();
    // Stream stop: ends and deletes the live scene.
    void DestroyLiveScene();

    void ShowMessageBox(const String& text, const String& caption, MessageBoxKind kind);
    // The current scene's "sources" element (null without a current scene).
    XElement* GetSourcesElement() const;
    XElement* GetItemElement(int index) const;
    // The live item of that element's name, when the element belongs to the current scene.
    SceneItem* GetLiveItem(XElement* element) const;

    // --- stream state (the session code fills it; zero while stopped) ---

    std::atomic<bool> bRunning{false};
    uint32_t baseCX = 0, baseCY = 0;
    uint32_t scaleCX = 0, scaleCY = 0;
    uint32_t outputCX = 0, outputCY = 0;
    // The preview's client size at the video thread's last drawing of it; read by the UI
    // thread for editing.
    std::atomic<uint32_t> renderFrameWidth{0}, renderFrameHeight{0};
    uint32_t fps = 0;
    uint32_t frameTime = 0;
    float downscale = 1.0f;
    bool bUseMultithreadedOptimizations = false;
    bool bPreviewOnly = false;
    bool bSilenceWithoutDesktop = false;
    std::atomic<bool> bDesktopSoundMissing{false};
    bool bItemEditing = false;
    bool bPreviewRendering = false;
    bool bUse444 = false;
    bool bUseSyncFix = false;
    bool bWriteToFile = false;
    bool bForceMicMono = false;
    // Read by the audio thread at each wake, written by the UI thread.
    std::atomic<float> curDesktopVolume{1.0f}, curMicVolume{1.0f};
    // Peaks since the last TakeAudioPeaks, raised by the audio thread.
    std::atomic<float> desktopPeak{0.0f}, micPeak{0.0f};
    std::atomic<bool> bMicMixed{false};
    int32_t ctsOffset = 0;                        // video thread
    std::atomic<bool> bFirstAudioReceived{false}; // set by the audio thread
    // Set by the video thread when it starts without sound: the clock time (OSGetTime) of
    // stream time 0, from which the audio thread puts silence in front of the late sound.
    std::atomic<uint64_t> silentStartTime{0};
    // The clock time (OSGetTime) of stream time 0 once the pictures are timed from it; 0
    // before, and when the pictures take the sound's times instead.
    std::atomic<uint64_t> mediaTimeBase{0};
    // At the stop: the stream time the sound must reach to last as long as the last picture
    // (set by the video thread before it has the audio thread drain); -1: none.
    std::atomic<int64_t> soundWantedUntil{-1};
    // Set, after soundWantedUntil, when the audio thread is to take its last sound and end.
    std::atomic<bool> bAudioStopWanted{false};
    // The rate the publisher asks for because of a slow link (kbit/s; 0: nothing asked),
    // taken by the video thread; the profile's rate and buffer it scales from.
    std::atomic<uint32_t> requestedVideoBitRate{0};
    uint32_t configuredVideoBitRate = 0, configuredVideoBuffer = 0;
    std::atomic<bool> bVideoRateFixed{false}; // the encoder keeps its rate: asked no more
    // A live stream starts with a small encoder buffer, which doubles with every key frame
    // until it is the profile's, unless the publisher asks for a rate for the link first
    // (the buffer then follows that rate). The publisher sees only what has been sent: a
    // key frame of the profile's buffer at the very start could hold the sound back for
    // seconds on a slow link before anything had been measured.
    // The start buffer holds this much time of the rate: a key frame in it takes at most
    // half a second on a link of a tenth of the stream's rate.
    static constexpr uint32_t kStartBufferMs = 50;
    bool bStartBuffer = false;   // video thread
    uint32_t startBufferNow = 0; // kbit
    void GrowStartBuffer();      // after a key frame
    bool bVideoRateFixedTold = false;
    String strOutputFile;
    String strRecordingFile;

    std::unique_ptr<SessionOutputHost> outputHost;
    std::unique_ptr<GraphicsSystem> graphics; // published as GS while a stream runs
    std::unique_ptr<NetworkStream> network;
    std::unique_ptr<VideoFileStream> fileStream;
    std::unique_ptr<VideoEncoder> videoEncoder;
    std::unique_ptr<AudioEncoder> audioEncoder;
    std::unique_ptr<AudioSource> desktopAudio, micAudio;
    std::unique_ptr<Texture> mainRenderTextures[2], yuvRenderTextures[2];
    std::unique_ptr<Texture> transitionTexture; // video thread, under the scene lock
    std::unique_ptr<ReadbackBuffer> copyTextures[2];
    std::unique_ptr<Shader> mainVertexShader, mainPixelShader, solidVertexShader, solidPixelShader,
        yuvScalePixelShader;

    // Encoded audio waiting to be interleaved with the video, guarded by soundDataMutex.
    struct PendingAudio {
        List<uint8_t> data;
        uint32_t timestamp = 0;
    };
    std::mutex soundDataMutex;
    std::deque<PendingAudio> pendingAudioFrames; // guarded by soundDataMutex
    // Released once per video frame; the audio thread waits on it.
    std::unique_ptr<std::counting_semaphore<0x7FFFFFFF>> hRequestAudioEvent;
    // Released by the audio thread once it has seen the stop and emptied its encoder.
    std::unique_ptr<std::binary_semaphore> hAudioDrainedEvent;
    std::thread hVideoThread, hAudioThread;

    // Statistics written by the video thread, read by anyone.
    mutable std::mutex statsMutex;
    StreamStatistics stats; // guarded by statsMutex
    mutable std::mutex reportMutex;
    String strStreamReport;                   // guarded by reportMutex
    std::string strStreamFailureDetail;       // guarded by reportMutex
    std::atomic<bool> bKeyframeWanted{false}; // the next encoded picture is a key frame

    // Scene transition, read by the video loop under the scene lock.
    bool bTransitioning = false;
    float transitionLevel = 0.0f;
    // Preview editing, UI thread (preview_interaction.cpp). The items it changes, and
    // resizeItem, under the scene lock.
    // Pointer mode (ItemHit: none, move, resize handles); cleared on a scene switch.
    int pointerMode = 0;
    bool bMouseDown = false;         // the left button went down in the preview
    bool bDragging = false;          // moved more than 2 preview pixels since the press
    bool bClickedSelected = false;   // the press went to a selected item
    Vect2 startMouse, lastMouse;     // preview pixels
    SceneItem* resizeItem = nullptr; // the item whose handle is under the cursor
    uint64_t lastClickTime = 0;      // of the last release, in event time
    bool bHaveClickTime = false;     // lastClickTime set (by the first event)
    // Ends any press or drag in the preview and forgets the item under the cursor: the live
    // scene is going or changing. Called with the scene lock held.
    void ResetPreviewEditing();
    // With the scene lock held: canvas units per preview pixel, false when nothing can be
    // edited (no editing, no live scene, no preview drawn yet).
    bool PreviewEditingScale(Vect2& baseScale) const;
    // The event's time (now when it has none); the first one also starts lastClickTime.
    uint64_t NotePreviewEventTime(const PreviewMouseEvent& event);
    // The pointer mode and resizeItem for the mouse at rest over the selected items.
    void UpdatePreviewHover(const Vect2& mouse, const Vect2& baseScale);
    void DragPreviewItems(const Vect2& mouse, const PreviewMouseEvent& event,
                          const Vect2& baseScale);

    std::unique_ptr<Scene> scene; // guarded by sceneMutex
    XElement* sceneElement = nullptr;

private:
    void InitDefaultScenes();
    void LoadPlugins();
    void UnloadPlugins();
    void* FindPluginExport(const char* name) const;

    CPUFeatures cpu;
    float desktopVolume = 1.0f;
    float micVolume = 1.0f;
    float micBoost = 1.0f;

    // The video and audio threads of a stream.
    void MainCaptureLoop();
    void ApplyRequestedBitRate();
    void MainAudioLoop();
    // The microphone step of a stream start, also run again at stop: a configured device
    // that is not there any more becomes "Disable". Returns the device to open (empty: none).
    String CheckMicrophoneDevice();
    friend class SessionOutputHost;

    SceneLock sceneMutex;
    mutable std::mutex statusMutex;

    List<MonitorInfo> monitors;
    XConfig scenesConfig;
    List<SceneClassInfo> sceneClasses;
    List<ImageSourceClassInfo> imageSourceClasses;
    List<PluginInfo> plugins;
    List<FontInfo> fonts;
    List<StreamInfo> streamInfoList;  // guarded by statusMutex
    uint32_t streamInfoIDCounter = 0; // guarded by statusMutex
    std::unique_ptr<ZundraAPIInterface> apiInterface;

    uint64_t hwndRenderFrame = 0;
    WindowMessageSink* hwndMain = nullptr;
    std::minstd_rand sourceNameRandom;
};

// The engine while it lives (set by its constructor, cleared by its destructor).
extern Zundra* App;
