/*
 * Hosts the native child window the engine draws into and keeps it centred at the wanted aspect
 * ratio. The child turns Qt mouse events into PreviewMouseEvent values and gives them to
 * DeliverMouse; the handler set there answers with a pointer shape, which goes back onto the
 * child. PlaceChild runs at construction and after each change of size or aspect.
 */
#include "ui/render_view.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPaintEngine>
#include <algorithm>

namespace {

// The native window the engine draws into: Qt must neither paint it nor clear it.
class PreviewChild : public QWidget {
public:
    explicit PreviewChild(CRenderViewUI* owner) : QWidget(owner), view(owner) {
        setObjectName(QStringLiteral("#ViewPlay"));
        setAttribute(Qt::WA_NativeWindow);
        setAttribute(Qt::WA_PaintOnScreen);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_OpaquePaintEvent);
        // Without tracking, moves arrive only while a button is held, and the pointer shape could
        // not follow a plain hover.
        setMouseTracking(true);
    }
    // Goes with WA_PaintOnScreen: a null engine tells Qt that the widget is drawn by native means.
    QPaintEngine* paintEngine() const override { return nullptr; }

protected:
    void paintEvent(QPaintEvent*) override {}
    void mousePressEvent(QMouseEvent* e) override { Forward(e, PreviewMouseKind::Press); }
    void mouseReleaseEvent(QMouseEvent* e) override { Forward(e, PreviewMouseKind::Release); }
    void mouseMoveEvent(QMouseEvent* e) override { Forward(e, PreviewMouseKind::Move); }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        Forward(e, PreviewMouseKind::DoubleClick);
    }
    void leaveEvent(QEvent*) override {
        PreviewMouseEvent ev;
        ev.kind = PreviewMouseKind::Leave;
        view->DeliverMouse(ev);
    }

private:
    void Forward(QMouseEvent* e, PreviewMouseKind kind) {
        // A move event carries no button of its own, so it is exempt from the test; presses,
        // releases and double clicks of other buttons are dropped.
        if (kind != PreviewMouseKind::Move && e->button() != Qt::LeftButton)
            return;
        PreviewMouseEvent ev;
        ev.kind = kind;
        QPoint p = e->position().toPoint();
        // The event holds 16-bit coordinates. Clamping keeps a far position on its own side: 40000
        // becomes 32767, where a bare cast would turn it negative.
        ev.x = int16_t(std::clamp(p.x(), -32768, 32767));
        ev.y = int16_t(std::clamp(p.y(), -32768, 32767));
        // These are the buttons held after the event, so the flag is false in the release of the
        // left button itself.
        ev.bLeftButton = e->buttons() & Qt::LeftButton;
        ev.bControl = e->modifiers() & Qt::ControlModifier;
        ev.bShift = e->modifiers() & Qt::ShiftModifier;
        // The window system's time of the event, so a double click is judged by when the
        // host clicked, not by when the event was handled.
        ev.timeMs = e->timestamp();
        view->DeliverMouse(ev);
    }

    CRenderViewUI* view;
};

Qt::CursorShape ShapeOf(PreviewCursor c) {
    switch (c) {
    case PreviewCursor::SizeNESW:
        return Qt::SizeBDiagCursor;
    case PreviewCursor::SizeWE:
        return Qt::SizeHorCursor;
    case PreviewCursor::SizeNWSE:
        return Qt::SizeFDiagCursor;
    case PreviewCursor::SizeNS:
        return Qt::SizeVerCursor;
    case PreviewCursor::Arrow:
        break;
    }
    return Qt::ArrowCursor;
}

} // namespace

CRenderViewUI::CRenderViewUI(QWidget* parent) : QWidget(parent), child(new PreviewChild(this)) {
    setAttribute(Qt::WA_StyledBackground);
    PlaceChild();
}

uint64_t CRenderViewUI::GetChildWindow() {
    // The offscreen platform has no window system behind it, so 0 stands for no native window.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        return 0;
    return uint64_t(child->winId());
}

void CRenderViewUI::SetMouseHandler(PreviewMouseHandler handler) {
    mouseHandler = std::move(handler);
}

void CRenderViewUI::DeliverMouse(const PreviewMouseEvent& event) {
    // With no handler the event is dropped and the pointer keeps its last shape.
    if (!mouseHandler)
        return;
    PreviewCursor cursor = mouseHandler(event);
    child->setCursor(ShapeOf(cursor));
}

void CRenderViewUI::SetAspect(int width, int height) {
    // Zero or a negative value in either dimension switches the aspect off, and the child then
    // fills the whole control.
    aspectWidth = std::max(0, width);
    aspectHeight = std::max(0, height);
    PlaceChild();
}

void CRenderViewUI::PlaceChild() {
    QRect r = rect();
    if (aspectWidth > 0 && aspectHeight > 0 && r.width() > 0 && r.height() > 0) {
        // Full width is tried first, then full height if that is too tall. For 16:9 in 1000 x 500
        // the height would be 562, so it becomes 500 with width 888, and the child starts at x 56.
        // The 64-bit products keep large sizes from overflowing.
        int w = r.width();
        int h = int(int64_t(w) * aspectHeight / aspectWidth);
        if (h > r.height()) {
            h = r.height();
            w = int(int64_t(h) * aspectWidth / aspectHeight);
        }
        r = QRect(r.x() + (r.width() - w) / 2, r.y() + (r.height() - h) / 2, w, h);
    }
    child->setGeometry(r);
}

void CRenderViewUI::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    PlaceChild();
}

void CRenderViewUI::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::EnabledChange)
        child->setEnabled(isEnabled());
}

void CRenderViewUI::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    child->raise();
}
