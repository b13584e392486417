// Scene and SceneItem: the live composition of one scene of the scene file.
//
// A Scene exists only while a stream runs (the engine builds it from the current scene's
// element, see zundra.h). It keeps one SceneItem per item element, in drawing order (first
// drawn first), each with its source, position, size, selection and visibility. An item
// whose class is missing or unknown keeps its place without a source: the scene draws
// everything else and reports HasMissingSources().
//
// Threads: the video thread calls Preprocess, Tick, Render and RenderSelections with the
// scene lock held (Zundra::EnterSceneMutex); the UI thread changes items only under the
// same lock. Items point at their elements in the scene file, which must outlive the scene.
#pragma once

#include <memory>

#include "base/list.h"
#include "base/strings.h"
#include "base/vector_math.h"
#include "base/xconfig.h"
#include "core/image_source.h"

class Scene;

class SceneItem {
public:
    ~SceneItem();
    SceneItem(const SceneItem&) = delete;
    SceneItem& operator=(const SceneItem&) = delete;

    const String& GetName() const { return element->GetName(); }
    // Null for a missing source.
    ImageSource* GetSource() const { return source.get(); }
    XElement* GetElement() const { return element; }
    Scene* GetScene() const { return parent; }
    // Position in the scene's drawing order (the item ID the main window is told about).
    int GetID() const;

    Vect2 GetPos() const { return pos; }
    Vect2 GetSize() const { return size; }
    void SetPos(const Vect2& p) { pos = p; }
    void SetSize(const Vect2& s) { size = s; }

    void Select(bool bSelect) { bSelected = bSelect; }
    bool IsSelected() const { return bSelected; }
    void Visable(bool bVisible) { bRender = bVisible; }
    bool IsVisabled() const { return bRender; }

    // One place earlier / later in the drawing order; the element moves the same way in the
    // scene file. False at the edge.
    bool MoveUp();
    bool MoveDown();
    // Re-reads position and size from the element ("x", "y", "cx", "cy"); a missing size
    // is the source's own.
    void Update();

    // Geometry at the start of a mouse drag in the preview (canvas units).
    Vect2 startPos, startSize;
    // Current geometry (canvas units).
    Vect2 pos, size;

private:
    friend class Scene;
    SceneItem(Scene* parentScene, XElement* itemElement, std::unique_ptr<ImageSource> src);

    Scene* parent;
    XElement* element;
    std::unique_ptr<ImageSource> source;
    bool bSelected = false;
    bool bRender = true;
};

class Scene {
public:
    Scene();
    virtual ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Ticks every source; seconds since the previous frame.
    virtual void Tick(float seconds);
    // Preprocesses the sources of the visible items.
    virtual void Preprocess();
    // Draws the visible items' sources at their position and size, in drawing order.
    virtual void Render();
    // Outlines the selected items with GS->DrawBox, with small squares on their resize
    // handles when there is a preview (the caller binds the solid shader).
    virtual void RenderSelections();
    // The scene becomes live / stops being live; passed on to every source.
    virtual void BeginScene();
    virtual void EndScene();
    virtual void UpdateSettings() {}

    // Adds an item for an item element of the scene file, at the end of the drawing order.
    // Its source is created through API->CreateImageSource from the element's "class" and
    // "data"; without a class or with an unknown one the item has no source (one warning).
    virtual SceneItem* AddImageSource(XElement* element);
    // Removes the item, its source and its element in the scene file.
    virtual void RemoveImageSource(SceneItem* item);
    void RemoveImageSource(const String& name);

    // Null when out of range / not found (names ignore case).
    SceneItem* GetSceneItem(size_t id) const;
    SceneItem* GetSceneItem(const String& name) const;
    size_t NumSceneItems() const { return sceneItems.size(); }
    int GetItemID(const SceneItem* item) const;

    void GetSelectedItems(List<SceneItem*>& items) const;
    // The visible items whose rectangle holds the point (canvas units, edges included), the
    // topmost (last drawn) first.
    void GetItemsOnPoint(const Vect2& point, List<SceneItem*>& items) const;
    void DeselectAll();
    // Whether an item has no source.
    bool HasMissingSources() const;
    bool IsStarted() const { return bSceneStarted; }

protected:
    friend class SceneItem;
    List<std::unique_ptr<SceneItem>> sceneItems;
    bool bSceneStarted = false;
};
