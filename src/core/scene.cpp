#include "core/scene.h"

#include <algorithm>

#include "base/log.h"
#include "core/api_interface.h"
#include "graphics/graphics_system.h"

//------------------------------------------------------------------------------------------
// SceneItem

SceneItem::SceneItem(Scene* parentScene, XElement* itemElement, std::unique_ptr<ImageSource> src)
    : parent(parentScene), element(itemElement), source(std::move(src)) {}

SceneItem::~SceneItem() = default;

int SceneItem::GetID() const {
    return parent->GetItemID(this);
}

bool SceneItem::MoveUp() {
    auto& items = parent->sceneItems;
    int id = GetID();
    if (id <= 0)
        return false;
    std::swap(items[size_t(id)], items[size_t(id) - 1]);
    element->MoveUp();
    return true;
}

bool SceneItem::MoveDown() {
    auto& items = parent->sceneItems;
    int id = GetID();
    if (id < 0 || size_t(id) + 1 >= items.size())
        return false;
    std::swap(items[size_t(id)], items[size_t(id) + 1]);
    element->MoveDown();
    return true;
}

void SceneItem::Update() {
    Vect2 sourceSize = source ? source->GetSize() : Vect2();
    pos = Vect2(float(element->GetInt("x")), float(element->GetInt("y")));
    size = Vect2(float(element->GetInt("cx", int(sourceSize.x))),
                 float(element->GetInt("cy", int(sourceSize.y))));
}

//------------------------------------------------------------------------------------------
// Scene

Scene::Scene() = default;

Scene::~Scene() {
    // Sources go first to last, as they were added.
    for (auto& item : sceneItems)
        item->source.reset();
}

void Scene::Tick(float seconds) {
    for (auto& item : sceneItems)
        if (item->source)
            item->source->Tick(seconds);
}

void Scene::Preprocess() {
    for (auto& item : sceneItems)
        if (item->source && item->bRender)
            item->source->Preprocess();
}

void Scene::Render() {
    for (auto& item : sceneItems)
        if (item->source && item->bRender)
            item->source->Render(item->pos, item->size);
}

void Scene::RenderSelections() {
    if (!GS)
        return;
    // Small squares mark where the preview's pointer resizes (the corners and the middles of
    // the edges), 7 preview pixels wide whatever the scale; without a preview, none.
    Vect2 handleHalf;
    if (API) {
        Vect2 base = API->GetBaseSize(), view = API->GetRenderFrameSize();
        if (view.x > 0.0f && view.y > 0.0f)
            handleHalf = base / view * 3.0f;
    }
    for (auto& item : sceneItems) {
        if (!item->bSelected)
            continue;
        GS->DrawBox(item->pos, item->size);
        if (handleHalf.x <= 0.0f)
            continue;
        const Vect2 mid = item->pos + item->size / 2.0f, far = item->pos + item->size;
        const Vect2 handles[] = {
            item->pos,      {mid.x, item->pos.y}, {far.x, item->pos.y}, {item->pos.x, mid.y},
            {far.x, mid.y}, {item->pos.x, far.y}, {mid.x, far.y},       far};
        for (const Vect2& at : handles)
            GS->DrawBox(at - handleHalf, handleHalf * 2.0f);
    }
}

void Scene::BeginScene() {
    if (bSceneStarted)
        return;
    bSceneStarted = true;
    for (auto& item : sceneItems)
        if (item->source)
            item->source->BeginScene();
}

void Scene::EndScene() {
    if (!bSceneStarted)
        return;
    bSceneStarted = false;
    for (auto& item : sceneItems)
        if (item->source)
            item->source->EndScene();
}

SceneItem* Scene::AddImageSource(XElement* element) {
    if (!element)
        return nullptr;
    std::unique_ptr<ImageSource> source;
    String className = element->GetString("class");
    if (className.empty())
        AppWarning("Scene::AddImageSource: no class specified for source '%s'",
                   element->GetName().c_str());
    else if (API)
        source = API->CreateImageSource(className, element->GetOrCreateElement("data"));

    std::unique_ptr<SceneItem> item(new SceneItem(this, element, std::move(source)));
    item->Update();
    if (bSceneStarted && item->source)
        item->source->BeginScene();
    sceneItems.push_back(std::move(item));
    return sceneItems.back().get();
}

void Scene::RemoveImageSource(SceneItem* item) {
    int id = GetItemID(item);
    if (id < 0)
        return;
    std::unique_ptr<SceneItem> owned = std::move(sceneItems[size_t(id)]);
    sceneItems.erase(sceneItems.begin() + id);
    if (bSceneStarted && owned->source)
        owned->source->EndScene();
    owned->source.reset();
    if (XElement* parentElement = owned->element->GetParent())
        parentElement->RemoveElement(owned->element);
}

void Scene::RemoveImageSource(const String& name) {
    RemoveImageSource(GetSceneItem(name));
}

SceneItem* Scene::GetSceneItem(size_t id) const {
    return id < sceneItems.size() ? sceneItems[id].get() : nullptr;
}

SceneItem* Scene::GetSceneItem(const String& name) const {
    for (auto& item : sceneItems)
        if (EqualsI(item->GetName(), name))
            return item.get();
    return nullptr;
}

int Scene::GetItemID(const SceneItem* item) const {
    for (size_t i = 0; i < sceneItems.size(); ++i)
        if (sceneItems[i].get() == item)
            return int(i);
    return -1;
}

void Scene::GetSelectedItems(List<SceneItem*>& items) const {
    items.clear();
    for (auto& item : sceneItems)
        if (item->bSelected)
            items.push_back(item.get());
}

void Scene::GetItemsOnPoint(const Vect2& point, List<SceneItem*>& items) const {
    items.clear();
    for (auto it = sceneItems.rbegin(); it != sceneItems.rend(); ++it) {
        const SceneItem& item = **it;
        if (!item.bRender)
            continue;
        Vect2 farCorner = item.pos + item.size;
        if (point.x >= item.pos.x && point.y >= item.pos.y && point.x <= farCorner.x &&
            point.y <= farCorner.y)
            items.push_back(it->get());
    }
}

void Scene::DeselectAll() {
    for (auto& item : sceneItems)
        item->bSelected = false;
}

bool Scene::HasMissingSources() const {
    return std::any_of(sceneItems.begin(), sceneItems.end(),
                       [](const auto& item) { return !item->source; });
}
