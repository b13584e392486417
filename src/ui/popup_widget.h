// CPopupWidget: the volume slider popup over a volume button. It closes when it loses the
// focus or the mouse leaves it; slider changes set the button's tag and go on to the owner
// window's Notify ("valuechanged" / "movevaluechanged" with the slider's tag = which-volume).
#pragma once

#include <QPointer>

#include "ui/window_impl_base.h"

class CPopupWidget : public WindowImplBase {
    Q_OBJECT

public:
    static constexpr int kMicrophone = 0;
    static constexpr int kDesktop = 1;
    static constexpr int kNone = 2;

    QString GetWindowClassName() const override { return QStringLiteral("PopupWdiget"); }
    QString GetSkinFile() override { return skin; }
    void Notify(TNotifyUI& msg) override;
    intptr_t HandleMessage(uint32_t uMsg, uintptr_t wParam, intptr_t lParam,
                           bool& bHandled) override;
    void OnFinalMessage() override;

    // Creates the popup over parent with its bottom-left corner at (x, y) of the parent's
    // client area. The popup deletes itself when it closes. Null (logged) when the skin is
    // missing or broken.
    static CPopupWidget* Show(const QString& skin, QWidget* parent, WindowImplBase* owner, int x,
                              int y, int whichVolume, QWidget* sourceButton);

    int WhichVolume() const { return whichVolume; }

protected:
    void leaveEvent(QEvent* e) override;

private:
    CPopupWidget() = default;

    QString skin;
    QPointer<WindowImplBase> owner;
    QPointer<QWidget> sourceButton;
    class QSlider* slider = nullptr;
    int whichVolume = kNone;
};
