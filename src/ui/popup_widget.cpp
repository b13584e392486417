/*
 * Shows a volume slider above its button and passes its changes to the owner window. Show builds
 * and places the popup, taking the start value from the source button's tag; Notify writes each
 * new value back there before calling the owner. Losing the focus, the mouse leaving and
 * "closebtn" all end in Close(1).
 */
#include "ui/popup_widget.h"

#include <QSlider>

#include "base/log.h"
#include "ui/controls.h"

CPopupWidget* CPopupWidget::Show(const QString& skin, QWidget* parent, WindowImplBase* owner, int x,
                                 int y, int whichVolume, QWidget* sourceButton) {
    auto* popup = new CPopupWidget;
    popup->skin = skin;
    popup->owner = owner;
    popup->sourceButton = sourceButton;
    popup->whichVolume = whichVolume;
    if (!popup->Create(parent, QString(), ws::kPopup, ws::kExToolWindow)) {
        Log("CPopupWidget::Show: %s", popup->SkinError().toUtf8().constData());
        delete popup;
        return nullptr;
    }
    // Set only once Create has succeeded; the failure path above deletes the popup itself.
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->slider = popup->FindControl<QSlider>(QStringLiteral("Widget_slider"));
    if (popup->slider && (whichVolume == kMicrophone || whichVolume == kDesktop)) {
        // Setting the range and start value must not look like a change made by the host, so the
        // slider's signals are blocked in this scope.
        QSignalBlocker quiet(popup->slider);
        popup->slider->setRange(0, 100);
        popup->slider->setValue(int(GetTag(sourceButton)));
    }
    QPoint bottomLeft = parent ? parent->mapToGlobal(QPoint(x, y)) : QPoint(x, y);
    // The height must be final before the move, since the top edge is computed from it: a bottom
    // at 500 and a height of 120 put the top at 380.
    popup->adjustSize();
    popup->move(bottomLeft.x(), bottomLeft.y() - popup->height());
    popup->show();
    popup->raise();
    popup->activateWindow();
    if (popup->slider)
        popup->slider->setFocus();
    return popup;
}

void CPopupWidget::Notify(TNotifyUI& msg) {
    if (msg.sType == QLatin1String(notify::kClick) && msg.pSender &&
        msg.pSender->objectName().compare(QLatin1String("closebtn"), Qt::CaseInsensitive) == 0) {
        Close(1);
        return;
    }
    if (msg.pSender == slider && (msg.sType == QLatin1String(notify::kValueChanged) ||
                                  msg.sType == QLatin1String(notify::kMoveValueChanged))) {
        if ((whichVolume == kMicrophone || whichVolume == kDesktop) && sourceButton)
            SetTag(sourceButton, slider->value());
        // The owner reads from the slider's tag which volume changed, so the tag is set before the
        // call.
        SetTag(slider, whichVolume);
        if (owner)
            owner->Notify(msg);
    }
}

intptr_t CPopupWidget::HandleMessage(uint32_t uMsg, uintptr_t wParam, intptr_t lParam,
                                     bool& bHandled) {
    if (uMsg == wm::kKillFocus || uMsg == wm::kMouseLeave) {
        bHandled = true;
        Close(1);
        return 0;
    }
    return WindowImplBase::HandleMessage(uMsg, wParam, lParam, bHandled);
}

void CPopupWidget::leaveEvent(QEvent* e) {
    // Qt reports the mouse leaving as an event; it is turned into the window message so that
    // HandleMessage holds the one closing rule.
    WindowImplBase::leaveEvent(e);
    bool handled = false;
    HandleMessage(wm::kMouseLeave, 0, 0, handled);
}

void CPopupWidget::OnFinalMessage() {
    close();
}
