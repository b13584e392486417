// CRenderViewUI: the control that hosts the preview. It owns a native child window (its X11
// window id is what the engine renders into through EGL, from the video thread with its own
// X connection); the child follows the control's place, visibility and enabled state.
//
// The child's mouse input goes to one handler (UI thread), whose answer sets the pointer
// shape; without a handler the preview ignores the mouse.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>

#include "ui/preview_input.h"

using PreviewMouseHandler = std::function<PreviewCursor(const PreviewMouseEvent&)>;

class CRenderViewUI : public QWidget {
    Q_OBJECT

public:
    explicit CRenderViewUI(QWidget* parent = nullptr);

    // The X11 window id of the child (created on first call); 0 without a windowing system
    // that has window ids (offscreen).
    uint64_t GetChildWindow();
    QWidget* ChildWidget() const { return child; }
    void SetMouseHandler(PreviewMouseHandler handler);
    // The picture's aspect: the child is the largest rectangle of that aspect centred in
    // the control (0: it fills the control).
    void SetAspect(int width, int height);
    const PreviewMouseHandler& MouseHandler() const { return mouseHandler; }
    // Delivers one event as the child's mouse would (tests, and the child itself).
    void DeliverMouse(const PreviewMouseEvent& event);

protected:
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;

private:
    void PlaceChild();

    QWidget* child;
    int aspectWidth = 0, aspectHeight = 0;
    PreviewMouseHandler mouseHandler;
};
