/*
 * Hands calls from sources and plug-ins on to the one engine object it was built with. Most
 * methods pass their arguments straight through and keep no state. The exceptions are the scene
 * switch, which can go through the main window's message queue, a few getters that convert the
 * engine's answer, and the two path getters, which do not ask the engine.
 */
#include "core/api_interface.h"

#include "base/paths.h"
#include "core/zundra.h"

// Constructing a ZundraAPIInterface does not set this pointer; it has to be assigned separately.
APIInterface* API = nullptr;

ZundraAPIInterface::ZundraAPIInterface(Zundra& zundra) : engine(zundra) {
    // Read once here, so a later change in the engine would not show in this field.
    bSSE2Available = engine.SSE2Available();
}

// No scoped guard is involved: the caller must reach LeaveSceneMutex on every way out, early
// returns included.
void ZundraAPIInterface::EnterSceneMutex() {
    engine.EnterSceneMutex();
}
void ZundraAPIInterface::LeaveSceneMutex() {
    engine.LeaveSceneMutex();
}

bool ZundraAPIInterface::RegisterSceneClass(const String& className, const String& displayName,
                                            SceneCreateProc createProc, ConfigProc configProc) {
    return engine.RegisterSceneClass(className, displayName, createProc, configProc);
}

bool ZundraAPIInterface::RegisterImageSourceClass(const String& className,
                                                  const String& displayName,
                                                  ImageSourceCreateProc createProc,
                                                  ConfigProc configProc) {
    return engine.RegisterImageSourceClass(className, displayName, createProc, configProc);
}

std::unique_ptr<ImageSource> ZundraAPIInterface::CreateImageSource(const String& className,
                                                                   XElement* data) {
    return engine.CreateImageSource(className, data);
}

// The result points into a tree that owns its elements, so it dangles once that element is removed
// or its parent cleared.
XElement* ZundraAPIInterface::GetSceneListElement() {
    return engine.GetSceneListElement();
}

XElement* ZundraAPIInterface::GetGlobalSourceListElement() {
    return engine.GetGlobalSourceListElement();
}

bool ZundraAPIInterface::SetScene(const String& sceneName, bool bPost) {
    if (sceneName.empty())
        return false;
    // Without a main window a posted request fails; it does not fall back to switching at once.
    // True means only that the message was posted, not that the scene has changed.
    if (bPost) {
        WindowMessageSink* mainWindow = engine.GetMainWindow();
        return mainWindow && mainWindow->Post(WindowMessage::SetSceneRequest, 0, 0,
                                              MakeMessagePayload(sceneName));
    }
    return engine.SetScene(sceneName);
}

Scene* ZundraAPIInterface::GetScene() {
    return engine.GetScene();
}

String ZundraAPIInterface::GetSceneName() {
    XElement* element = engine.GetSceneElement();
    // No current scene element gives an empty name.
    return element ? element->GetName() : String();
}

XElement* ZundraAPIInterface::GetSceneElement() {
    return engine.GetSceneElement();
}

void ZundraAPIInterface::GetBaseSize(uint32_t& width, uint32_t& height) {
    engine.GetBaseSize(width, height);
}

Vect2 ZundraAPIInterface::GetBaseSize() {
    // Not interchangeable with the overload above, which asks the engine a different question.
    return engine.GetStreamBaseSize();
}

void ZundraAPIInterface::GetRenderFrameSize(uint32_t& width, uint32_t& height) {
    engine.GetRenderFrameSize(width, height);
}

Vect2 ZundraAPIInterface::GetRenderFrameSize() {
    // Both overloads use the same engine call here; 1280 by 720 becomes (1280.0f, 720.0f).
    uint32_t width = 0, height = 0;
    engine.GetRenderFrameSize(width, height);
    return Vect2(float(width), float(height));
}

void ZundraAPIInterface::GetOutputSize(uint32_t& width, uint32_t& height) {
    engine.GetOutputSize(width, height);
}

Vect2 ZundraAPIInterface::GetOutputSize() {
    uint32_t width = 0, height = 0;
    engine.GetOutputSize(width, height);
    return Vect2(float(width), float(height));
}

uint32_t ZundraAPIInterface::GetMaxFPS() {
    return engine.GetMaxFPS();
}

WindowMessageSink* ZundraAPIInterface::GetMainWindow() {
    return engine.GetMainWindow();
}

String ZundraAPIInterface::GetAppPath() {
    return lpAppPath;
}

String ZundraAPIInterface::GetPluginDataPath() {
    return AppFile("plugin");
}

// Keep the returned id: the three calls below take it to name the text.
uint32_t ZundraAPIInterface::AddStatusText(const String& text, int priority) {
    return engine.AddStatusText(text, priority);
}

void ZundraAPIInterface::SetStatusText(uint32_t id, const String& text) {
    engine.SetStatusText(id, text);
}

void ZundraAPIInterface::SetStatusPriority(uint32_t id, int priority) {
    engine.SetStatusPriority(id, priority);
}

void ZundraAPIInterface::RemoveStatusText(uint32_t id) {
    engine.RemoveStatusText(id);
}

bool ZundraAPIInterface::UseMultithreadedOptimizations() {
    return engine.UseMultithreadedOptimizations();
}

const FontDescription* ZundraAPIInterface::GetFont(const String& faceName, int height, int weight) {
    return engine.GetFont(faceName, height, weight);
}
