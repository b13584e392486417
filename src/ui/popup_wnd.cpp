/*
 * Gives the popup dialogs their shared closing behaviour: buttons are matched by object name
 * regardless of case, the hook or SaveValues runs first, and Close then sets the modal result.
 * Source dialogs prepare their controls before loading values into them.
 */
#include "ui/popup_wnd.h"

namespace {

bool Named(const TNotifyUI& msg, const char* name) {
    return msg.pSender &&
           msg.pSender->objectName().compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

} // namespace

void CPopupWnd::OnClick(TNotifyUI& msg) {
    if (Named(msg, "closebtn")) {
        OnCancel();
        Close(0);
    } else if (Named(msg, "savebtn")) {
        OnSave();
        Close(1);
    } else {
        WindowImplBase::OnClick(msg);
    }
}

intptr_t CPopupWnd::OnSysCommand(uintptr_t command, bool& bHandled) {
    if (command == sc::kClose) {
        bHandled = true;
        Close(0);
        return 0;
    }
    // Read before the base acts on the command, so that a real change of state can be told from a
    // repeated one.
    bool wasMaximized = isMaximized();
    intptr_t r = WindowImplBase::OnSysCommand(command, bHandled);
    // For maximise and restore the requested state counts, because a window manager may apply it
    // only after isMaximized() has been asked.
    bool nowMaximized = command == sc::kMaximize  ? true
                        : command == sc::kRestore ? false
                                                  : isMaximized();
    if (wasMaximized != nowMaximized) {
        if (QWidget* maxBtn = FindControl(QStringLiteral("maxbtn")))
            maxBtn->setVisible(!nowMaximized);
        if (QWidget* restoreBtn = FindControl(QStringLiteral("restorebtn")))
            restoreBtn->setVisible(nowMaximized);
    }
    return r;
}

void CPopupSourceWnd::InitWindow() {
    InitControls();
    LoadValues();
    CPopupWnd::InitWindow();
}

void CPopupSourceWnd::OnClick(TNotifyUI& msg) {
    if (Named(msg, "closebtn")) {
        Close(0);
    } else if (Named(msg, "savebtn")) {
        SaveValues();
        Close(1);
    } else {
        CPopupWnd::OnClick(msg);
    }
}
