#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QtGui/qguiapplication_platform.h>

#include "ui/desk_source_wnd.h"

// Last: Xlib's macros (None, CursorShape, ...) clash with Qt's names.
#include <X11/Xlib.h>

namespace {

constexpr int kEdgeReach = 6;
constexpr int kInset = 5;
const QString kPrompt =
    QStringLiteral("选择我们要录制的范围!准备好后按下ESC键 或者 回车键即可完成范围圈定");

} // namespace

CCaptureRegionWnd::CCaptureRegionWnd(QWidget* owner, const QRect& start, Taken takenCallback)
    : QWidget(owner, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      taken(std::move(takenCallback)) {
    setObjectName(QStringLiteral("CaptureRegionThingy"));
    setAttribute(Qt::WA_DeleteOnClose);
    setCursor(Qt::ArrowCursor);
    setMouseTracking(true);
    setMinimumSize(kMinimumSide, kMinimumSide);
    setGeometry(start);
    setAutoFillBackground(false);
    // With a compositor the whole window is drawn at the constant alpha; without one that
    // hint changes nothing, so the inside is cut out and what lies under it shows through.
    bCutOut = !HaveCompositor();
    setWindowOpacity(kAlpha / 255.0);
    UpdateMask();
}

bool CCaptureRegionWnd::HaveCompositor() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display)
        return false;
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
    const Atom selection = XInternAtom(display, name.c_str(), False);
    return XGetSelectionOwner(display, selection) != None;
}

void CCaptureRegionWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setPen(QPen(Qt::black, 1));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.drawRect(rect().adjusted(kInset, kInset, -kInset - 1, -kInset - 1));
    painter.drawText(rect().adjusted(kInset + 1, kInset + 1, -kInset - 1, -kInset - 1),
                     Qt::AlignCenter | Qt::TextWordWrap, kPrompt);
}

void CCaptureRegionWnd::keyPressEvent(QKeyEvent* e) {
    const int key = e->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Escape &&
        key != Qt::Key_Q) {
        QWidget::keyPressEvent(e);
        return;
    }
    if (bDone)
        return;
    bDone = true;
    if (taken)
        taken(geometry());
    close();
}

int CCaptureRegionWnd::EdgesAt(const QPoint& p) const {
    int edges = 0;
    if (p.x() < kEdgeReach)
        edges |= 1;
    if (p.y() < kEdgeReach)
        edges |= 2;
    if (p.x() >= width() - kEdgeReach)
        edges |= 4;
    if (p.y() >= height() - kEdgeReach)
        edges |= 8;
    return edges;
}

void CCaptureRegionWnd::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return;
    bDragging = true;
    dragEdges = EdgesAt(e->position().toPoint());
    pressGlobal = e->globalPosition().toPoint();
    pressGeometry = geometry();
}

void CCaptureRegionWnd::mouseMoveEvent(QMouseEvent* e) {
    if (!bDragging) {
        const int edges = EdgesAt(e->position().toPoint());
        const bool horizontal = edges & (1 | 4), vertical = edges & (2 | 8);
        const bool falling = (edges & (1 | 2)) == (1 | 2) || (edges & (4 | 8)) == (4 | 8);
        setCursor(horizontal && vertical ? (falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor)
                  : horizontal           ? Qt::SizeHorCursor
                  : vertical             ? Qt::SizeVerCursor
                                         : Qt::ArrowCursor);
        return;
    }
    const QPoint delta = e->globalPosition().toPoint() - pressGlobal;
    if (dragEdges == 0) {
        move(pressGeometry.topLeft() + delta);
        return;
    }
    setGeometry(ResizedRect(pressGeometry, dragEdges, delta));
}

QRect CCaptureRegionWnd::ResizedRect(const QRect& from, int edges, const QPoint& delta) {
    // The dragged edge gives way: the opposite edge stays where it was.
    int left = from.left(), top = from.top(), right = from.right(), bottom = from.bottom();
    if (edges & 1)
        left = std::min(left + delta.x(), right - kMinimumSide + 1);
    if (edges & 4)
        right = std::max(right + delta.x(), left + kMinimumSide - 1);
    if (edges & 2)
        top = std::min(top + delta.y(), bottom - kMinimumSide + 1);
    if (edges & 8)
        bottom = std::max(bottom + delta.y(), top + kMinimumSide - 1);
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

void CCaptureRegionWnd::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton)
        bDragging = false;
}

void CCaptureRegionWnd::resizeEvent(QResizeEvent* e) {
    UpdateMask();
    update();
    QWidget::resizeEvent(e);
}

void CCaptureRegionWnd::UpdateMask() {
    if (!bCutOut)
        return;
    // The two frames and the text band stay; the rest is open.
    QRegion shape(rect());
    const QRect inside = rect().adjusted(kInset + 1, kInset + 1, -kInset - 1, -kInset - 1);
    if (inside.width() > 0 && inside.height() > 0) {
        QRegion open(inside);
        // The text stays readable: its wrapped lines keep an opaque band across the frame.
        const QRect text =
            fontMetrics().boundingRect(inside, Qt::AlignCenter | Qt::TextWordWrap, kPrompt);
        const QRect band(inside.left(), text.top() - 2, inside.width(), text.height() + 4);
        open -= QRegion(band.intersected(inside));
        shape -= open;
    }
    setMask(shape);
}

bool CCaptureRegionWnd::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate) {
        bActivated = true;
    } else if (e->type() == QEvent::WindowDeactivate && bActivated && !bDone) {
        // Clicking elsewhere drops the choice.
        bDone = true;
        close();
    }
    return QWidget::event(e);
}
