// Editing the live scene's items with the mouse in the preview: selection, moving and
// resizing with snapping, aspect keeping and a minimum size, and the double click that asks
// for an item's dialog.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "base/diag_log.h"
#include "base/os.h"
#include "core/preview_input.h"
#include "core/zundra.h"

namespace {

// In preview pixels.
constexpr float kDragThreshold = 2.0f;
constexpr float kSnapPixels = 10.0f;
constexpr float kMinSizePixels = 21.0f;
constexpr float kCornerReach = 10.0f;
constexpr float kEdgeReach = 4.0f;
constexpr uint64_t kDoubleClickMs = 500;

bool MovesLeft(int mode) {
    return mode == 2 || mode == 3 || mode == 4;
}
bool MovesRight(int mode) {
    return mode == 6 || mode == 7 || mode == 8;
}
bool MovesTop(int mode) {
    return mode == 4 || mode == 5 || mode == 6;
}
bool MovesBottom(int mode) {
    return mode == 2 || mode == 8 || mode == 9;
}
bool IsCorner(int mode) {
    return mode == 2 || mode == 4 || mode == 6 || mode == 8;
}

float RoundWhole(float value) {
    return std::floor(value + 0.5f);
}

// The main window's selection messages are sent once the scene lock is let go: its handlers
// select list rows, and the video thread should not wait for them.
class Outbox {
public:
    void Send(WindowMessage id, int wParam, intptr_t lParam) {
        messages.push_back({id, uintptr_t(wParam), lParam, false});
    }
    void Post(WindowMessage id, int wParam, intptr_t lParam) {
        messages.push_back({id, uintptr_t(wParam), lParam, true});
    }
    void Deliver(WindowMessageSink* sink) {
        if (!sink)
            return;
        for (const Message& m : messages) {
            if (m.bPost)
                sink->Post(m.id, m.wParam, m.lParam);
            else
                sink->Send(m.id, m.wParam, m.lParam);
        }
    }

private:
    struct Message {
        WindowMessage id;
        uintptr_t wParam;
        intptr_t lParam;
        bool bPost;
    };
    std::vector<Message> messages;
};

} // namespace

ItemHit HitTestItem(const Vect2& point, const Vect2& pos, const Vect2& size) {
    const Vect2 far = pos + size;
    if (point.x < pos.x || point.y < pos.y || point.x > far.x || point.y > far.y)
        return ItemHit::Outside;
    if (point.CloseTo(pos, kCornerReach))
        return ItemHit::TopLeft;
    if (point.CloseTo(far, kCornerReach))
        return ItemHit::BottomRight;
    if (point.CloseTo(Vect2(far.x, pos.y), kCornerReach))
        return ItemHit::TopRight;
    if (point.CloseTo(Vect2(pos.x, far.y), kCornerReach))
        return ItemHit::BottomLeft;
    if (std::fabs(point.x - pos.x) <= kEdgeReach)
        return ItemHit::Left;
    if (std::fabs(point.x - far.x) <= kEdgeReach)
        return ItemHit::Right;
    if (std::fabs(point.y - pos.y) <= kEdgeReach)
        return ItemHit::Top;
    if (std::fabs(point.y - far.y) <= kEdgeReach)
        return ItemHit::Bottom;
    return ItemHit::Inside;
}

PreviewCursor CursorForPointerMode(int pointerMode) {
    switch (ItemHit(pointerMode)) {
    case ItemHit::BottomLeft:
    case ItemHit::TopRight:
        return PreviewCursor::SizeNESW;
    case ItemHit::Left:
    case ItemHit::Right:
        return PreviewCursor::SizeWE;
    case ItemHit::TopLeft:
    case ItemHit::BottomRight:
        return PreviewCursor::SizeNWSE;
    case ItemHit::Top:
    case ItemHit::Bottom:
        return PreviewCursor::SizeNS;
    default:
        return PreviewCursor::Arrow;
    }
}

//------------------------------------------------------------------------------------------

bool Zundra::PreviewEditingScale(Vect2& baseScale) const {
    // The preview's size comes from the video thread's last drawing; before the first one
    // there is no picture to point at.
    if (!bItemEditing || !scene || renderFrameWidth == 0 || renderFrameHeight == 0)
        return false;
    baseScale =
        Vect2(float(baseCX) / float(renderFrameWidth), float(baseCY) / float(renderFrameHeight));
    return true;
}

uint64_t Zundra::NotePreviewEventTime(const PreviewMouseEvent& event) {
    const uint64_t time = event.timeMs ? event.timeMs : OSGetTime();
    if (!bHaveClickTime) {
        lastClickTime = time;
        bHaveClickTime = true;
    }
    return time;
}

PreviewCursor Zundra::PreviewMouse(const PreviewMouseEvent& event) {
    switch (event.kind) {
    case PreviewMouseKind::Press:
    case PreviewMouseKind::DoubleClick:
        PreviewMouseDown(event);
        break;
    case PreviewMouseKind::Release:
        PreviewMouseUp(event);
        break;
    case PreviewMouseKind::Move:
        PreviewMouseMove(event);
        break;
    case PreviewMouseKind::Leave:
        break;
    }
    return CursorForPointerMode(pointerMode);
}

void Zundra::ResetPreviewEditing() {
    bMouseDown = false;
    bDragging = false;
    pointerMode = 0;
    resizeItem = nullptr;
}

void Zundra::UpdatePreviewHover(const Vect2& mouse, const Vect2& baseScale) {
    pointerMode = 0;
    resizeItem = nullptr;
    // The topmost selected item decides; a handle wins over the inside of an item above it.
    for (size_t i = scene->NumSceneItems(); i-- > 0;) {
        SceneItem* item = scene->GetSceneItem(i);
        if (!item->IsSelected())
            continue;
        int hit = int(HitTestItem(mouse, item->pos / baseScale, item->size / baseScale));
        if (hit > int(ItemHit::Inside)) {
            pointerMode = hit;
            resizeItem = item;
            break;
        }
        if (hit == int(ItemHit::Inside))
            pointerMode = hit;
    }
}

void Zundra::PreviewMouseDown(const PreviewMouseEvent& event) {
    NotePreviewEventTime(event);
    Outbox outbox;
    {
        std::lock_guard lock(sceneMutex);
        Vect2 baseScale;
        if (!PreviewEditingScale(baseScale))
            return;
        const Vect2 mouse(float(event.x), float(event.y));
        const int sceneIndex = GetCurrentSceneIndex();
        UpdatePreviewHover(mouse, baseScale);

        List<SceneItem*> selected, underPoint;
        scene->GetSelectedItems(selected);
        scene->GetItemsOnPoint(mouse * baseScale, underPoint);
        const bool bOverSelected = std::any_of(underPoint.begin(), underPoint.end(),
                                               [](SceneItem* item) { return item->IsSelected(); });

        if (!selected.empty() && (underPoint.empty() || bOverSelected)) {
            // The selection stays, so a drag moves all of it.
            bClickedSelected = true;
        } else if (!underPoint.empty()) {
            // An item that is not selected becomes selected at once, so that it can be
            // dragged away in the same movement.
            SceneItem* item = underPoint[0];
            bClickedSelected = item->IsSelected();
            if (!event.bControl) {
                outbox.Send(WindowMessage::SelectionCleared, sceneIndex,
                            intptr_t(scene->NumSceneItems()));
                scene->DeselectAll();
            }
            item->Select(true);
            outbox.Send(WindowMessage::ItemSelected, sceneIndex, item->GetID());
            if (pointerMode == int(ItemHit::Outside))
                pointerMode = int(ItemHit::Inside);
        } else {
            bClickedSelected = false;
            if (!event.bControl) {
                outbox.Send(WindowMessage::SelectionCleared, sceneIndex,
                            intptr_t(scene->NumSceneItems()));
                scene->DeselectAll();
            }
        }

        bMouseDown = true;
        bDragging = false;
        startMouse = lastMouse = mouse;
        scene->GetSelectedItems(selected);
        for (SceneItem* item : selected) {
            item->startPos = item->pos;
            item->startSize = item->size;
        }
    }
    outbox.Deliver(hwndMain);
}

void Zundra::PreviewMouseMove(const PreviewMouseEvent& event) {
    NotePreviewEventTime(event);
    {
        std::lock_guard lock(sceneMutex);
        Vect2 baseScale;
        if (!PreviewEditingScale(baseScale))
            return;
        const Vect2 mouse(float(event.x), float(event.y));
        if (!bMouseDown) {
            UpdatePreviewHover(mouse, baseScale);
        } else {
            if (!bDragging) {
                Vect2 moved = mouse - startMouse;
                // The toolkit keeps the pointer for the preview from the press to the
                // release, so the drag goes on outside it.
                if (std::sqrt(moved.x * moved.x + moved.y * moved.y) > kDragThreshold)
                    bDragging = true;
            }
            if (bDragging)
                DragPreviewItems(mouse, event, baseScale);
            lastMouse = mouse;
        }
    }
}

void Zundra::DragPreviewItems(const Vect2& mouse, const PreviewMouseEvent& event,
                              const Vect2& baseScale) {
    Vect2 totalAdjust = (mouse - startMouse) * baseScale;
    const bool bSnap = !event.bControl;
    const Vect2 base{float(baseCX), float(baseCY)};
    const Vect2 snapSize = baseScale * kSnapPixels;

    if (pointerMode == int(ItemHit::Inside)) {
        List<SceneItem*> selected;
        scene->GetSelectedItems(selected);
        if (bSnap) {
            for (SceneItem* item : selected) {
                Vect2 pos = item->startPos + totalAdjust;
                bool bSnapped = false;
                if (std::fabs(pos.x) <= snapSize.x) {
                    pos.x = 0.0f;
                    bSnapped = true;
                } else if (std::fabs(pos.x + item->size.x - base.x) <= snapSize.x) {
                    pos.x = base.x - item->size.x;
                    bSnapped = true;
                }
                if (std::fabs(pos.y) <= snapSize.y) {
                    pos.y = 0.0f;
                    bSnapped = true;
                } else if (std::fabs(pos.y + item->size.y - base.y) <= snapSize.y) {
                    pos.y = base.y - item->size.y;
                    bSnapped = true;
                }
                if (bSnapped)
                    totalAdjust = pos - item->startPos;
            }
        }
        // The items move together, by what the last one to snap needed.
        for (SceneItem* item : selected)
            item->pos = item->startPos + totalAdjust;
        return;
    }

    const int mode = pointerMode;
    if (mode < int(ItemHit::BottomLeft) || mode > int(ItemHit::Bottom) || !resizeItem)
        return;
    SceneItem* item = resizeItem;
    const Vect2 minSize = baseScale * kMinSizePixels;
    const Vect2 startPos = item->startPos;
    const Vect2 startSize = item->startSize;

    float aspect = 0.0f;
    if (!event.bShift) {
        if (ImageSource* source = item->GetSource()) {
            Vect2 sourceSize = source->GetSize();
            if (sourceSize.x > 0.0f && sourceSize.y > 0.0f)
                aspect = sourceSize.x / sourceSize.y;
        }
    }

    const bool bLeft = MovesLeft(mode), bRight = MovesRight(mode);
    const bool bTop = MovesTop(mode), bBottom = MovesBottom(mode);
    Vect2 size = startSize;
    if (bLeft)
        size.x = startSize.x - totalAdjust.x;
    else if (bRight)
        size.x = startSize.x + totalAdjust.x;
    if (bTop)
        size.y = startSize.y - totalAdjust.y;
    else if (bBottom)
        size.y = startSize.y + totalAdjust.y;
    if (bLeft || bRight)
        size.x = std::max(size.x, minSize.x);
    if (bTop || bBottom)
        size.y = std::max(size.y, minSize.y);

    if (bSnap) {
        const Vect2 startFar = startPos + startSize;
        if (bLeft && std::fabs(startFar.x - size.x) <= snapSize.x)
            size.x = startFar.x;
        if (bRight && std::fabs(startPos.x + size.x - base.x) <= snapSize.x)
            size.x = base.x - startPos.x;
        if (bTop && std::fabs(startFar.y - size.y) <= snapSize.y)
            size.y = startFar.y;
        if (bBottom && std::fabs(startPos.y + size.y - base.y) <= snapSize.y)
            size.y = base.y - startPos.y;
    }

    if (aspect > 0.0f) {
        if (IsCorner(mode)) {
            float current = size.x / size.y;
            if (current < aspect)
                size.x = size.y * aspect;
            else if (current > aspect)
                size.y = size.x / aspect;
        } else if (bLeft || bRight) {
            size.y = size.x / aspect;
        } else {
            size.x = size.y * aspect;
        }
        // Keeping the aspect may shrink the other side below the minimum: grow both.
        if (size.x < minSize.x) {
            size.x = minSize.x;
            size.y = size.x / aspect;
        }
        if (size.y < minSize.y) {
            size.y = minSize.y;
            size.x = size.y * aspect;
        }
    }

    // The opposite edges stay where they were.
    Vect2 pos = startPos;
    if (bLeft)
        pos.x = startPos.x + startSize.x - size.x;
    if (bTop)
        pos.y = startPos.y + startSize.y - size.y;
    item->pos = pos;
    item->size = size;
}

void Zundra::PreviewMouseUp(const PreviewMouseEvent& event) {
    const uint64_t time = NotePreviewEventTime(event);
    if (!bMouseDown)
        return;
    Outbox outbox;
    bool bSave = false;
    bool bClick = false;
    {
        std::lock_guard lock(sceneMutex);
        bMouseDown = false;
        Vect2 baseScale;
        if (!PreviewEditingScale(baseScale)) {
            bDragging = false;
            return;
        }
        const Vect2 mouse(float(event.x), float(event.y));
        const int sceneIndex = GetCurrentSceneIndex();
        if (bDragging) {
            bDragging = false;
            List<SceneItem*> selected;
            scene->GetSelectedItems(selected);
            for (SceneItem* item : selected) {
                item->pos = Vect2(RoundWhole(item->pos.x), RoundWhole(item->pos.y));
                item->size = Vect2(RoundWhole(item->size.x), RoundWhole(item->size.y));
                XElement* element = item->GetElement();
                element->SetInt("x", int(item->pos.x));
                element->SetInt("y", int(item->pos.y));
                element->SetInt("cx", int(item->size.x));
                element->SetInt("cy", int(item->size.y));
                bSave = true;
            }
            pointerMode = 0;
        } else {
            bClick = true;
            List<SceneItem*> underPoint;
            scene->GetItemsOnPoint(mouse * baseScale, underPoint);
            auto selectedUnder = std::find_if(underPoint.begin(), underPoint.end(),
                                              [](SceneItem* item) { return item->IsSelected(); });
            if (event.bControl && bClickedSelected && selectedUnder != underPoint.end()) {
                (*selectedUnder)->Select(false);
                outbox.Send(WindowMessage::SelectionCleared, sceneIndex,
                            intptr_t(scene->NumSceneItems()));
            } else if (!underPoint.empty()) {
                if (!event.bControl) {
                    outbox.Send(WindowMessage::SelectionCleared, sceneIndex,
                                intptr_t(scene->NumSceneItems()));
                    scene->DeselectAll();
                }
                underPoint[0]->Select(true);
                outbox.Send(WindowMessage::ItemSelected, sceneIndex, underPoint[0]->GetID());
                if (pointerMode == int(ItemHit::Outside))
                    pointerMode = int(ItemHit::Inside);
            } else if (!event.bControl) {
                outbox.Send(WindowMessage::SelectionCleared, sceneIndex,
                            intptr_t(scene->NumSceneItems()));
                scene->DeselectAll();
            }
        }
    }
    outbox.Deliver(hwndMain);
    // What the host arranged is kept at once, not only when the program ends.
    if (bSave && !scenesConfig.Save())
        AppWarning("Zundra: could not save the scene file '%s'", scenesConfig.GetPath().c_str());

    // Only a click makes a double click: the end of a quick drag is not one.
    const bool bDoubleClick =
        bClick && time >= lastClickTime && time - lastClickTime < kDoubleClickMs;
    lastClickTime = time;
    DebugPrint("当前点击时间:%u \r\n", unsigned(lastClickTime));
    if (bDoubleClick)
        PreviewDoubleClick();
}

void Zundra::PreviewDoubleClick() {
    Outbox outbox;
    {
        std::lock_guard lock(sceneMutex);
        Vect2 baseScale;
        if (!PreviewEditingScale(baseScale) || !bClickedSelected)
            return;
        List<SceneItem*> selected;
        scene->GetSelectedItems(selected);
        if (selected.empty())
            return;
        outbox.Post(WindowMessage::EditItem, GetCurrentSceneIndex(), selected[0]->GetID());
    }
    outbox.Deliver(hwndMain);
}
