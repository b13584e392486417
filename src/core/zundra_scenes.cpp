// The scene file and the scene and item operations of the engine.
#include "core/zundra.h"

#include <cmath>
#include <mutex>

#include "base/locale_lookup.h"
#include "base/log.h"

namespace {

constexpr const char* kSceneClass = "Scene";

// Overwrites the class of each scene, whatever it was before. Code that wants to know which scenes
// lacked a class has to look before calling this.
void ForceSceneClass(XElement* scenes) {
    for (size_t i = 0; i < scenes->NumElements(); ++i)
        scenes->GetElementByID(i)->SetString("class", kSceneClass);
}

XElement* CreateSceneElement(XElement* scenes, const String& name) {
    XElement* scene = scenes->CreateElement(name);
    scene->SetString("class", kSceneClass);
    return scene;
}

} // namespace

// Brings the list to at least two scenes. An empty list gets Scene1 and Scene2, a single scene is
// renamed to Scene1 and joined by Scene2, and a longer list keeps its names.
void Zundra::InitDefaultScenes() {
    XElement* scenes = scenesConfig.GetRootElement()->GetOrCreateElement("scenes");
    size_t count = scenes->NumElements();
    if (count == 0) {
        for (int i = 1; i <= 2; ++i)
            CreateSceneElement(scenes, FormattedString("Scene%d", i));
    } else if (count == 1) {
        scenes->GetElementByID(0)->SetName("Scene1");
        CreateSceneElement(scenes, "Scene2");
    }
    // SetScene stores sceneElement before it checks the class, so the loop below can skip the
    // first scene even when SetScene returned false. ForceSceneClass has to come after both,
    // because it fills the empty classes they test for.
    SetScene(scenes->GetElementByID(0)->GetName());
    // The first scene's missing class was reported by SetScene; the others' are here.
    for (size_t i = 0; i < scenes->NumElements(); ++i) {
        XElement* scene = scenes->GetElementByID(i);
        if (scene != sceneElement && scene->GetString("class").empty())
            AppWarning("Zundra: no class found for scene '%s'; it becomes a \"%s\"",
                       scene->GetName().c_str(), kSceneClass);
    }
    ForceSceneClass(scenes);
}

//------------------------------------------------------------------------------------------
// Scene lists

size_t Zundra::GetSceneNames(StringList& names) {
    XElement* scenes = scenesConfig.GetRootElement()->GetOrCreateElement("scenes");
    // An empty list gets one scene with a translated name, so the caller receives at least one
    // name. Names are appended; whatever the list already held stays in it.
    if (scenes->NumElements() == 0)
        CreateSceneElement(scenes, Str("Scene"));
    ForceSceneClass(scenes);
    for (size_t i = 0; i < scenes->NumElements(); ++i)
        names.push_back(scenes->GetElementByID(i)->GetName());
    return scenes->NumElements();
}

// Appends to the caller's list without clearing it, and returns the number of sources in this
// scene only: with 2 entries already present and 3 sources, the result is 3 and the list holds 5.
// An unknown scene, or one without a "sources" element, gives 0.
size_t Zundra::GetSceneSources(const String& sceneName, List<SceneSourceEntry>& sources) {
    XElement* scenes = GetSceneListElement();
    XElement* sceneEl = scenes ? scenes->GetElement(sceneName) : nullptr;
    XElement* items = sceneEl ? sceneEl->GetElement("sources") : nullptr;
    if (!items)
        return 0;
    for (size_t i = 0; i < items->NumElements(); ++i) {
        XElement* item = items->GetElementByID(i);
        sources.push_back(SceneSourceEntry{item->GetString("class"), item->GetName()});
    }
    return items->NumElements();
}

// The index is the position under the scene list element; -1 means that no scene is selected or
// that its element has no parent.
int Zundra::GetCurrentSceneIndex() const {
    if (!sceneElement || !sceneElement->GetParent())
        return -1;
    return sceneElement->GetParent()->IndexOf(sceneElement);
}

//------------------------------------------------------------------------------------------
// Scene selection

std::unique_ptr<Scene> Zundra::BuildScene(XElement* sceneEl) {
    // Builds the scene without touching the live one, so the caller decides when to swap. SetScene
    // and BuildLiveScene both call this with sceneMutex held, which the sources need for their
    // textures.
    std::unique_ptr<Scene> newScene =
        CreateScene(sceneEl->GetString("class"), sceneEl->GetElement("data"));
    if (!newScene)
        return nullptr;
    XElement* items = sceneEl->GetElement("sources");
    int sceneIndex = sceneEl->GetParent() ? sceneEl->GetParent()->IndexOf(sceneEl) : -1;
    // Items are added in the order of the scene file. The test of items in the loop condition lets
    // a scene without a "sources" element come out empty.
    for (size_t i = 0; items && i < items->NumElements(); ++i) {
        SceneItem* item = newScene->AddImageSource(items->GetElementByID(i));
        // The main window knows whether the user hid the item; without one it stays shown.
        if (item && item->IsVisabled() && hwndMain)
            item->Visable(hwndMain->Send(WindowMessage::QueryItemVisible, uintptr_t(sceneIndex),
                                         intptr_t(newScene->GetItemID(item))) != 0);
    }
    return newScene;
}

// Returns false for an unknown name or a scene without a class, and true at once if the scene is
// already selected. Without a running session only sceneElement changes; the live scene is built
// later by BuildLiveScene.
bool Zundra::SetScene(const String& sceneName) {
    XElement* scenes = GetSceneListElement();
    XElement* newSceneElement = scenes ? scenes->GetElement(sceneName) : nullptr;
    if (!newSceneElement)
        return false;
    if (newSceneElement == sceneElement)
        return true;

    sceneElement = newSceneElement;
    String className = sceneElement->GetString("class");
    if (className.empty()) {
        AppWarning("Zundra::SetScene: no class found for scene '%s'",
                   sceneElement->GetName().c_str());
        return false;
    }

    if (!bRunning)
        return true;

    // Sources make and free textures: both happen under the lock, which carries the
    // session's graphics context. The message box waits until the lock is let go.
    bool bMissing = false;
    {
        std::lock_guard lock(sceneMutex);
        // The new scene is built in full before the old one ends. If BuildScene returns null, the
        // old scene still goes and no scene is live.
        std::unique_ptr<Scene> newScene = BuildScene(sceneElement);
        bMissing = scene && newScene && newScene->HasMissingSources();
        ResetPreviewEditing();
        if (scene)
            scene->EndScene();
        // oldScene is declared after the lock and is therefore destroyed before it is released, so
        // the old scene's textures are freed while the graphics context is still current.
        std::unique_ptr<Scene> oldScene = std::move(scene);
        scene = std::move(newScene);
        if (scene)
            scene->BeginScene();
        // A second switch during a running transition leaves transitionLevel where it is; only a
        // fresh transition starts at 0.
        if (!bTransitioning) {
            bTransitioning = true;
            transitionLevel = 0.0f;
        }
    }
    if (bMissing)
        ShowMessageBox(Str("Scene.MissingSources"), String(), MessageBoxKind::Warning);
    return true;
}

// Makes the selected scene live at session start, without a transition. It needs bRunning and
// sceneElement set beforehand, otherwise it does nothing. If the scene cannot be built, the member
// scene stays as it was.
void Zundra::BuildLiveScene() {
    if (!bRunning || !sceneElement)
        return;
    bool bMissing = false;
    {
        std::lock_guard lock(sceneMutex);
        std::unique_ptr<Scene> newScene = BuildScene(sceneElement);
        if (!newScene)
            return;
        newScene->BeginScene();
        bMissing = newScene->HasMissingSources();
        scene = std::move(newScene);
    }
    if (bMissing)
        ShowMessageBox(Str("Scene.MissingSources"), String(), MessageBoxKind::Warning);
}

// Does not look at bRunning, because StopStream clears that flag long before it calls this. The
// graphics system must still be installed in sceneMutex here, as the scene frees its textures.
void Zundra::DestroyLiveScene() {
    std::lock_guard lock(sceneMutex);
    ResetPreviewEditing();
    if (scene)
        scene->EndScene();
    scene.reset();
    bTransitioning = false;
    transitionLevel = 0.0f;
}

//------------------------------------------------------------------------------------------
// Item elements

XElement* Zundra::GetSourcesElement() const {
    return sceneElement ? sceneElement->GetElement("sources") : nullptr;
}

XElement* Zundra::GetItemElement(int index) const {
    XElement* items = GetSourcesElement();
    if (!items || index < 0)
        return nullptr;
    return items->GetElementByID(size_t(index));
}

// The parent check matters because items are looked up by name: if Scene1 and Scene2 both hold an
// item "Camera", the element from Scene2 must not find the live item of Scene1. The callers here
// hold sceneMutex, so the item stays valid while they use it.
SceneItem* Zundra::GetLiveItem(XElement* element) const {
    if (!scene || !element || element->GetParent() != GetSourcesElement())
        return nullptr;
    return scene->GetSceneItem(element->GetName());
}

// With a given name that already exists, the existing element is returned unchanged and className
// is ignored. An empty name asks for a generated one, which is drawn until it is free. Only the
// element is made here; ApplySourceElement puts it into the live scene.
XElement* Zundra::AddSourceElement(const String& className, const String& itemName) {
    if (!sceneElement)
        return nullptr;
    XElement* items = sceneElement->GetOrCreateElement("sources");
    String name = itemName;
    // The generator is seeded once, so two names asked for in the same millisecond still
    // differ; a name that is taken is drawn again.
    while (name.empty() || (itemName.empty() && items->GetElement(name)))
        name = FormattedString("TestSource%u", unsigned(sourceNameRandom()));
    if (XElement* existing = items->GetElement(name))
        return existing;
    XElement* item = items->CreateElement(name);
    item->SetString("class", className);
    item->CreateElement("data");
    return item;
}

bool Zundra::SourceExists(const String& itemName) {
    // The lock is created open and taken only during a session, when a live scene may be working
    // on the same elements.
    std::unique_lock lock(sceneMutex, std::defer_lock);
    if (bRunning)
        lock.lock();
    XElement* items = GetSourcesElement();
    return items && items->GetElement(itemName) != nullptr;
}

void Zundra::RemoveSourceElement(XElement* element) {
    if (!element)
        return;
    // The parent is fetched first because element may no longer exist once the live item has been
    // removed.
    XElement* parent = element->GetParent();
    if (bRunning) {
        std::lock_guard lock(sceneMutex);
        if (SceneItem* item = GetLiveItem(element)) {
            // A drag in the preview keeps a pointer to its item. It is dropped before the item is
            // removed, so that later pointer handling does not reach a freed item.
            if (item == resizeItem) {
                resizeItem = nullptr;
                pointerMode = 0;
            }
            scene->RemoveImageSource(item);
        }
    }
    // The live scene removes the element with its item; only a pointer comparison here.
    if (parent && parent->IndexOf(element) >= 0)
        parent->RemoveElement(element);
}

// Brings an edited or newly added element into the live scene: an item of that name gets its
// source's settings reread, otherwise one is added. False means nothing was applied, which
// includes an existing item that has no source.
bool Zundra::ApplySourceElement(XElement* element) {
    if (!element)
        return false;
    std::lock_guard lock(sceneMutex);
    // Only the current scene is live; another scene's element has no place in it.
    if (!bRunning || !scene || element->GetParent() != GetSourcesElement())
        return false;
    if (SceneItem* item = scene->GetSceneItem(element->GetName())) {
        if (!item->GetSource())
            return false;
        item->GetSource()->UpdateSettings();
        return true;
    }
    return scene->AddImageSource(element) != nullptr;
}

void Zundra::RemoveItem(int index) {
    XElement* element = GetItemElement(index);
    if (element)
        RemoveSourceElement(element);
}

// Only one of the two is moved: the live item if the scene is running, or else the bare element in
// the scene file.
void Zundra::MoveItemUp(int index) {
    XElement* element = GetItemElement(index);
    if (!element)
        return;
    std::lock_guard lock(sceneMutex);
    if (SceneItem* item = GetLiveItem(element))
        item->MoveUp();
    else
        element->MoveUp();
}

void Zundra::MoveItemDown(int index) {
    XElement* element = GetItemElement(index);
    if (!element)
        return;
    std::lock_guard lock(sceneMutex);
    if (SceneItem* item = GetLiveItem(element))
        item->MoveDown();
    else
        element->MoveDown();
}

void Zundra::SelectItem(int index) {
    std::lock_guard lock(sceneMutex);
    if (SceneItem* item = GetLiveItem(GetItemElement(index))) {
        // The others are deselected only once the item is known to exist, so an invalid index
        // leaves the selection as it was.
        scene->DeselectAll();
        item->Select(true);
    }
}

void Zundra::DeselectItem(int index) {
    std::lock_guard lock(sceneMutex);
    if (SceneItem* item = GetLiveItem(GetItemElement(index)))
        item->Select(false);
}

// Acts on the live item only; without a live scene the call has no effect, and nothing is written
// to the element here.
void Zundra::SetItemVisible(int index, bool bVisible) {
    std::lock_guard lock(sceneMutex);
    if (SceneItem* item = GetLiveItem(GetItemElement(index)))
        item->Visable(bVisible);
}

void Zundra::RefreshItem(int index) {
    std::lock_guard lock(sceneMutex);
    if (!bRunning)
        return;
    if (SceneItem* item = GetLiveItem(GetItemElement(index))) {
        // The source rereads its settings before the item updates, so the item works with the new
        // state.
        if (item->GetSource())
            item->GetSource()->UpdateSettings();
        item->Update();
    }
}

void Zundra::FitItemToScreen(int index) {
    std::lock_guard lock(sceneMutex);
    if (!bRunning)
        return;
    SceneItem* item = GetLiveItem(GetItemElement(index));
    if (!item)
        return;

    uint32_t width = 0, height = 0;
    GetBaseSize(width, height);
    Vect2 base{float(width), float(height)};
    float baseAspect = base.x / base.y;

    // An item without a source keeps its size and is only centred: 400x200 on a base of 1920x1080
    // goes to 760,440.
    Vect2 pos = base / 2.0f - item->GetSize() / 2.0f;
    Vect2 size = item->GetSize();
    if (ImageSource* source = item->GetSource()) {
        Vect2 sourceSize = source->GetSize();
        pos = Vect2();
        size = base;
        // A source with nothing to show yet has no aspect to keep.
        if (sourceSize.x > 0.0f && sourceSize.y > 0.0f) {
            float aspect = sourceSize.x / sourceSize.y;
            // The source's aspect is kept and the spare space split evenly. On a 1920x1080 base, a
            // 1024x768 source is narrower, so it becomes 1440x1080 at 240,0; a 2560x1080 source is
            // wider and becomes 1920x810 at 0,135. Aspects within 0.001 of each other fill the
            // base completely.
            if (std::fabs(baseAspect - aspect) > 0.001f) {
                if (aspect > baseAspect)
                    size.y = size.x / aspect;
                else
                    size.x = aspect * size.y;
                pos = (base - size) / 2.0f;
                pos = Vect2(std::round(pos.x), std::round(pos.y));
                size = Vect2(std::round(size.x), std::round(size.y));
            }
        }
    }
    item->SetPos(pos);
    item->SetSize(size);
    // The same values go into the element, so the scene file matches the live item and a rebuilt
    // scene starts from this placement.
    XElement* element = item->GetElement();
    element->SetInt("x", int(std::lround(pos.x)));
    element->SetInt("y", int(std::lround(pos.y)));
    element->SetInt("cx", int(std::lround(size.x)));
    element->SetInt("cy", int(std::lround(size.y)));
}
