/*
 * Brings the engine up and down and holds its class registry, font cache, volumes, size queries
 * and status texts. The constructor fills the monitor and class lists, opens the scene file,
 * publishes `API` and then loads the plug-ins; the destructor stops the stream first and closes
 * the scene file after the plug-ins are gone. Scene and image-source classes go through the same
 * templates, so both follow the same rules for names and procedures. GetBaseSize and GetMaxFPS
 * answer from the stream while bRunning and from the profile otherwise. The status texts have
 * their own mutex.
 */
#include "core/zundra.h"

#include <algorithm>

#include "app/settings.h"
#include "audio/capture/audio_capture.h"
#include "base/locale_lookup.h"
#include "base/log.h"
#include "base/os.h"
#include "base/paths.h"
#include "core/session_output_host.h"
#include "core/x11_monitors.h"
#include "graphics/graphics_system.h"
#include "output/network_stream.h"
#include "output/video_file_stream.h"

Zundra* App = nullptr;

namespace {

// The create procedure of the class "Scene". It ignores the element; BuildScene puts the items in.
std::unique_ptr<Scene> CreateBasicScene(XElement* /*data*/) {
    return std::make_unique<Scene>();
}

// Clamps while the value is still signed: -5 gives 128, where a cast first would make it huge and
// give 4096.
uint32_t ClampBaseSize(int value) {
    return uint32_t(std::clamp(value, 128, 4096));
}

// Face names are cut to 31 bytes; a UTF-8 character is never split.
String CutFaceName(const String& faceName) {
    constexpr size_t kMaxFaceName = 31;
    if (faceName.size() <= kMaxFaceName)
        return faceName;
    size_t end = kMaxFaceName;
    // faceName[end] is the first byte to be dropped. While it is a continuation byte (10xxxxxx)
    // the cut lies inside a character, so it moves back to that character's lead byte. With 30
    // ASCII bytes and one 2-byte character, end goes from 31 to 30 and the whole character is left
    // out.
    while (end > 0 && (static_cast<unsigned char>(faceName[end]) & 0xC0) == 0x80)
        --end;
    return faceName.substr(0, end);
}

// Linear search, ignoring case. The result points into the list itself, so it must not be kept
// across a change to that list.
template <typename Info> const Info* FindClass(const List<Info>& classes, const String& name) {
    for (const Info& info : classes)
        if (EqualsI(info.strClass, name))
            return &info;
    return nullptr;
}

// The first registration of a name wins; a later one is refused and leaves the list as it was.
// Refusing a null createProc here is what lets CreateScene and CreateImageSource call it
// unchecked. configProc may be null; Configure tests for that. The operation name serves only the
// warnings.
template <typename Info, typename Proc>
bool RegisterClass(List<Info>& classes, const char* operation, const String& className,
                   const String& displayName, Proc createProc, ConfigProc configProc) {
    if (className.empty()) {
        AppWarning("Zundra::%s: No class name specified", operation);
        return false;
    }
    if (!createProc) {
        AppWarning("Zundra::%s: No create procedure specified", operation);
        return false;
    }
    if (FindClass(classes, className)) {
        AppWarning("Zundra::%s: Tried to register '%s', but it already exists", operation,
                   className.c_str());
        return false;
    }
    classes.push_back(Info{className, displayName, createProc, configProc});
    return true;
}

template <typename Info>
bool Configure(const List<Info>& classes, const char* operation, const char* what,
               XElement* element) {
    if (!element) {
        AppWarning("Zundra::%s: NULL element specified", operation);
        return false;
    }
    String className = element->GetString("class");
    if (className.empty()) {
        AppWarning("Zundra::%s: No class specified for %s '%s'", operation, what,
                   element->GetName().c_str());
        return false;
    }
    const Info* info = FindClass(classes, className);
    if (!info) {
        AppWarning("Zundra::%s: Could not find %s class '%s'", operation, what, className.c_str());
        return false;
    }
    // A class without a configure procedure gives false with no warning, the same result as a
    // procedure that returns false.
    return info->configProc && info->configProc(element, false);
}

} // namespace

//------------------------------------------------------------------------------------------
// Initialisation and teardown

Zundra::Zundra(List<ImageSourceClassInfo> builtInSourceClasses) try
    : sourceNameRandom(static_cast<std::minstd_rand::result_type>(OSGetTime())) {
    // From here on App points to an engine still being built; API follows only once the scene file
    // is open.
    App = this;
    cpu = DetectCPUFeatures();

    desktopVolume = ProfileFloat("Audio", "DesktopVolume");
    micVolume = ProfileFloat("Audio", "MicVolume");
    // Replaces whatever the profile held, so a caller that wants a live stream has to set the mode
    // after construction.
    AppConfig().SetInt("Publish", "Mode", 1);

    monitors = EnumerateX11Monitors();
    if (monitors.empty()) {
        // Headless: one monitor of the size the profile asks for, so sizes still work.
        MonitorInfo standIn;
        standIn.rect = {0, 0, int(ClampBaseSize(AppConfig().GetInt("Video", "BaseWidth", 1920))),
                        int(ClampBaseSize(AppConfig().GetInt("Video", "BaseHeight", 1080)))};
        standIn.name = "headless";
        standIn.bPrimary = true;
        monitors.push_back(std::move(standIn));
    }

    // The desktop toolkit needs no set-up of common controls here.

    RegisterSceneClass("Scene", Str("Scene"), CreateBasicScene, nullptr);
    // The results are ignored: an entry that repeats a name is warned about and skipped, and the
    // first one stays.
    for (const ImageSourceClassInfo& info : builtInSourceClasses)
        RegisterImageSourceClass(info.strClass, info.strName, info.createProc, info.configProc);

    String scenesPath = AppFile("scenes.xconfig");
    if (!scenesConfig.Open(scenesPath))
        CrashError("Could not open '%s'", scenesPath.c_str());
    InitDefaultScenes();

    apiInterface = std::make_unique<ZundraAPIInterface>(*this);
    // Must come before LoadPlugins, because plug-ins reach the engine through API.
    API = apiInterface.get();

    micBoost = MicBoostFromProfile(ProfileInt("Audio", "MicBoostMultiple"));

    LoadPlugins();
} catch (...) {
    // A fatal set-up error that a test observes (CrashError throwing) must not leave the
    // process-wide pointers at a half-built engine.
    if (App == this) {
        // The members are already destroyed when this handler runs, so it touches only the
        // globals. The exception is thrown on automatically at the handler's end.
        App = nullptr;
        API = nullptr;
    }
}

// The order matters. The stream ends before the plug-ins and classes its scene may depend on, and
// the plug-ins unload while App, API and the class lists still stand.
Zundra::~Zundra() {
    StopStream();

    UnloadPlugins();
    fonts.clear();
    sceneClasses.clear();
    imageSourceClasses.clear();
    API = nullptr;
    apiInterface.reset();
    // The element belongs to scenesConfig, so the pointer is dropped before the file closes.
    sceneElement = nullptr;
    scenesConfig.Close(true);
    if (App == this)
        App = nullptr;
}

float Zundra::MicBoostFromProfile(int value) {
    // The cast turns negative values into very large ones, which then hit the upper limit: -1
    // gives 20, 0 gives 1, 7 stays 7.
    uint32_t boost = static_cast<uint32_t>(value);
    if (boost == 0)
        boost = 1;
    else if (boost > 20)
        boost = 20;
    return float(boost);
}

//------------------------------------------------------------------------------------------
// Class registry

bool Zundra::RegisterSceneClass(const String& className, const String& displayName,
                                SceneCreateProc createProc, ConfigProc configProc) {
    return RegisterClass(sceneClasses, "RegisterSceneClass", className, displayName, createProc,
                         configProc);
}

bool Zundra::RegisterImageSourceClass(const String& className, const String& displayName,
                                      ImageSourceCreateProc createProc, ConfigProc configProc) {
    return RegisterClass(imageSourceClasses, "RegisterImageSourceClass", className, displayName,
                         createProc, configProc);
}

const SceneClassInfo* Zundra::GetSceneClass(const String& className) const {
    return FindClass(sceneClasses, className);
}

const ImageSourceClassInfo* Zundra::GetImageSourceClass(const String& className) const {
    return FindClass(imageSourceClasses, className);
}

// An unknown class is warned about here; a null from the class's own procedure is passed on
// silently.
std::unique_ptr<Scene> Zundra::CreateScene(const String& className, XElement* data) {
    if (const SceneClassInfo* info = GetSceneClass(className))
        return info->createProc(data);
    AppWarning("Zundra::CreateScene: Could not find scene class '%s'", className.c_str());
    return nullptr;
}

std::unique_ptr<ImageSource> Zundra::CreateImageSource(const String& className, XElement* data) {
    if (const ImageSourceClassInfo* info = GetImageSourceClass(className))
        return info->createProc(data);
    AppWarning("Zundra::CreateImageSource: Could not find image source class '%s'",
               className.c_str());
    return nullptr;
}

bool Zundra::ConfigureScene(XElement* element) {
    return Configure(sceneClasses, "ConfigureScene", "scene", element);
}

bool Zundra::ConfigureImageSource(XElement* element) {
    return Configure(imageSourceClasses, "ConfigureImageSource", "image source", element);
}

//------------------------------------------------------------------------------------------
// Fonts

const FontDescription* Zundra::GetFont(const String& faceName, int height, int weight) {
    // The search uses the cut name, so two long names that agree in the kept bytes share one
    // entry.
    String face = CutFaceName(faceName);
    for (const FontInfo& info : fonts)
        if (EqualsI(info.strFontFace, face) && info.fontHeight == height &&
            info.fontWeight == weight)
            return info.hFont.get();
    auto description = std::make_unique<FontDescription>();
    description->faceName = face;
    description->height = height;
    description->weight = weight;
    description->bAntialiased = true;
    // The entry owns the description through a pointer, so addresses handed out earlier stay valid
    // when the list grows. Entries are removed only by the destructor.
    fonts.push_back(FontInfo{std::move(description), face, height, weight});
    return fonts.back().hFont.get();
}

//------------------------------------------------------------------------------------------
// Windows, sizes

void Zundra::SetDesktopVolume(float volume) {
    desktopVolume = std::clamp(volume, 0.0f, 1.0f);
    // The audio thread reads this atomic at each wake, which is how a running stream takes the new
    // volume; desktopVolume itself is for the UI thread.
    curDesktopVolume = desktopVolume;
    AppConfig().SetFloat("Audio", "DesktopVolume", desktopVolume);
}

void Zundra::SetMicVolume(float volume) {
    micVolume = std::clamp(volume, 0.0f, 1.0f);
    curMicVolume = micVolume;
    AppConfig().SetFloat("Audio", "MicVolume", micVolume);
}

// Neither window is owned. The sink is kept as a bare pointer, so it must stay alive until it is
// replaced or set to null.
void Zundra::SetRenderWindow(uint64_t renderWindow, WindowMessageSink* mainWindow) {
    hwndRenderFrame = renderWindow;
    hwndMain = mainWindow;
}

void Zundra::GetBaseSize(uint32_t& width, uint32_t& height) const {
    if (bRunning) {
        width = baseCX;
        height = baseCY;
        return;
    }
    int monitorID = ProfileInt("Video", "Monitor");
    // The sign is tested before the cast to size_t. Falling back to index 0 is valid because the
    // constructor never leaves the list empty.
    if (monitorID < 0 || size_t(monitorID) >= monitors.size())
        monitorID = 0;
    const MonitorRect& rect = monitors[size_t(monitorID)].rect;
    // The monitor is only the default, and for each side separately: a profile with just BaseWidth
    // 1280 on a 1920x1080 monitor gives 1280x1080. A 5120 wide monitor with no profile value gives
    // 4096.
    width = ClampBaseSize(AppConfig().GetInt("Video", "BaseWidth", rect.Width()));
    height = ClampBaseSize(AppConfig().GetInt("Video", "BaseHeight", rect.Height()));
}

void Zundra::GetRenderFrameSize(uint32_t& width, uint32_t& height) const {
    width = renderFrameWidth;
    height = renderFrameHeight;
}

// Unlike GetBaseSize this has no fallback to the profile: before the first stream both values are
// 0.
void Zundra::GetOutputSize(uint32_t& width, uint32_t& height) const {
    width = outputCX;
    height = outputCY;
}

uint32_t Zundra::GetMaxFPS() const {
    if (bRunning)
        return fps;
    // A negative rate becomes 0 before the cast, which would otherwise make it a huge number.
    return uint32_t(std::max(ProfileInt("Video", "FPS"), 0));
}

// The text is logged first, so it leaves a trace even when there is no main window to show it.
void Zundra::ShowMessageBox(const String& text, const String& caption, MessageBoxKind kind) {
    Log("Zundra: message box: %s", text.c_str());
    if (hwndMain)
        hwndMain->ShowMessageBox(text.c_str(), caption.c_str(), kind);
}

//------------------------------------------------------------------------------------------
// Status texts

uint32_t Zundra::AddStatusText(const String& text, int priority) {
    std::lock_guard lock(statusMutex);
    // The counter is raised before use, so the first id is 1. Removing texts does not set it back,
    // so an old id does not hit a newer text.
    streamInfoList.push_back(StreamInfo{++streamInfoIDCounter, text, priority});
    return streamInfoIDCounter;
}

// An id that is no longer in the list is ignored, so a late update after a removal does no harm.
void Zundra::SetStatusText(uint32_t id, const String& text) {
    std::lock_guard lock(statusMutex);
    for (StreamInfo& info : streamInfoList)
        if (info.id == id) {
            info.strInfo = text;
            return;
        }
}

void Zundra::SetStatusPriority(uint32_t id, int priority) {
    std::lock_guard lock(statusMutex);
    for (StreamInfo& info : streamInfoList)
        if (info.id == id) {
            info.priority = priority;
            return;
        }
}

void Zundra::RemoveStatusText(uint32_t id) {
    std::lock_guard lock(statusMutex);
    auto it = std::find_if(streamInfoList.begin(), streamInfoList.end(),
                           [id](const StreamInfo& info) { return info.id == id; });
    if (it != streamInfoList.end())
        streamInfoList.erase(it);
}

void Zundra::RemoveAllStatusTexts() {
    std::lock_guard lock(statusMutex);
    streamInfoList.clear();
}

String Zundra::GetTopStatusText() const {
    std::lock_guard lock(statusMutex);
    const StreamInfo* top = nullptr;
    // Starting at -1 with a strict comparison hides negative priorities and keeps the first of
    // equals: with 0, 5, 5 the second entry wins.
    int bestPriority = -1;
    for (const StreamInfo& info : streamInfoList)
        if (info.priority > bestPriority) {
            bestPriority = info.priority;
            top = &info;
        }
    // top points into the list, so the text is copied out while the lock is still held.
    return top ? top->strInfo : String();
}
