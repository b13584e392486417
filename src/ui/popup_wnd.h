// Bases of the program's popup dialogs: CPopupWnd (close and save buttons with their hooks)
// and CPopupSourceWnd (the source dialogs: initialise, load and save the values).
#pragma once

#include "ui/window_impl_base.h"

class CPopupWnd : public WindowImplBase {
    Q_OBJECT

public:
    QString GetWindowClassName() const override { return QStringLiteral("PopWnd"); }
    QString GetSkinFile() override { return QStringLiteral("pupwnd.xml"); }
    // "closebtn": cancel hook, close with 0. "savebtn": save hook, close with 1.
    void OnClick(TNotifyUI& msg) override;
    // Close: ends the modal run with 0. Maximise and restore swap "maxbtn" / "restorebtn".
    intptr_t OnSysCommand(uintptr_t command, bool& bHandled) override;

    virtual void OnCancel() {}
    virtual void OnSave() {}
};

class CPopupSourceWnd : public CPopupWnd {
    Q_OBJECT

public:
    QString GetWindowClassName() const override { return QStringLiteral("PopupSourceWnd"); }
    QString GetSkinFile() override { return QStringLiteral("Unkown.xml"); }
    // Initialise the controls, load the values, then the base initialisation.
    void InitWindow() override;
    // "closebtn": close with 0 (no hook). "savebtn": save the values, close with 1.
    void OnClick(TNotifyUI& msg) override;

    virtual void InitControls() = 0;
    virtual void SaveValues() = 0;
    virtual void LoadValues() = 0;

    void SetSourceKind(int kind) { sourceKind = kind; }
    int SourceKind() const { return sourceKind; }

private:
    int sourceKind = -1;
};
