// The message box ("msgwnd") every window uses, and its window class.
#pragma once

#include <QString>
#include <functional>

#include "ui/window_impl_base.h"

class CMessageBoxWnd : public WindowImplBase {
    Q_OBJECT

public:
    QString GetWindowClassName() const override { return QStringLiteral("MessageBoxClass"); }
    QString GetSkinFile() override { return QStringLiteral("messagebox.xml"); }
    void InitWindow() override;
    void OnClick(TNotifyUI& msg) override;
    intptr_t OnSysCommand(uintptr_t command, bool& bHandled) override;

    void SetTexts(const QString& text, const QString& caption);

private:
    QWidget* closeButton = nullptr;
    QWidget* okButton = nullptr;
    QWidget* cancelButton = nullptr;
};

// A modal box over parent with the text in "MessageText" and the caption in "MessageTitle"
// (each only when not empty, so the skin's texts stay otherwise). 1 when OK was pressed,
// 2 for close or cancel, -1 when the box's skin is missing. The type is not used.
int ShowMessageBox(QWidget* parent, const QString& text, const QString& caption, int type = 0);

// For tests: called with each box just before it runs; it may close it.
using MessageBoxObserver = std::function<void(CMessageBoxWnd& box)>;
void SetMessageBoxObserver(MessageBoxObserver observer);
