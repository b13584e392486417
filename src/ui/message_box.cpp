/*
 * Shows the modal message box and turns each way of dismissing it into a result. ShowMessageBox
 * creates the box from its skin, fills in the texts, centres it, lets the observer see it and then
 * blocks in ShowModal until OnClick or OnSysCommand calls Close.
 */
#include "ui/message_box.h"

#include <QLabel>
#include <cstdio>

namespace {
MessageBoxObserver observer;
}

void SetMessageBoxObserver(MessageBoxObserver o) {
    observer = std::move(o);
}

void CMessageBoxWnd::InitWindow() {
    closeButton = FindControl(QStringLiteral("closebtn"));
    okButton = FindControl(QStringLiteral("okbtn"));
    cancelButton = FindControl(QStringLiteral("cancelbtn"));
}

void CMessageBoxWnd::SetTexts(const QString& text, const QString& caption) {
    if (auto* t = FindControl<QLabel>(QStringLiteral("MessageText")); t && !text.isEmpty())
        t->setText(text);
    if (auto* c = FindControl<QLabel>(QStringLiteral("MessageTitle")); c && !caption.isEmpty()) {
        c->setText(caption);
        setWindowTitle(caption);
    }
}

// Senders are compared with the pointers that InitWindow looked up, not by name. Other clicks are
// ignored and do not reach the base.
void CMessageBoxWnd::OnClick(TNotifyUI& msg) {
    if (msg.pSender == okButton)
        Close(1);
    else if (msg.pSender == closeButton || msg.pSender == cancelButton)
        Close(2);
}

intptr_t CMessageBoxWnd::OnSysCommand(uintptr_t command, bool& bHandled) {
    // The window manager's close is the close button.
    if (command == sc::kClose) {
        bHandled = true;
        Close(2);
        return 0;
    }
    bHandled = false;
    return 0;
}

int ShowMessageBox(QWidget* parent, const QString& text, const QString& caption, int /*type*/) {
    CMessageBoxWnd box;
    if (!box.Create(parent, QStringLiteral("msgwnd"), ws::kPopup, ws::kExToolWindow)) {
        // Without its skin the box cannot be shown; the text still reaches the log and the
        // terminal so nothing is lost silently.
        std::fprintf(stderr, "tidra: %s: %s\n", caption.toUtf8().constData(),
                     text.toUtf8().constData());
        return -1;
    }
    box.setObjectName(QStringLiteral("msgwnd"));
    // The labels come from the skin, so the texts can be set only after Create has succeeded.
    box.SetTexts(text, caption);
    box.CenterWindow();
    // The box lives on this function's stack, so an observer must not keep the reference after the
    // box has ended.
    if (observer)
        observer(box);
    return box.ShowModal();
}
