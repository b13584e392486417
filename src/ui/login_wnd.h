// CLoginWnd: the modal login dialog ("loginbox.xml"). The host logs in with mobile number
// and password, or with mobile number and an SMS code it asks for here (a new code may be
// asked for when the 60 s countdown on "authbtn" has run out). The last mobile number and
// password are remembered in Application.ini, the password protected. After a login the
// dialog posts WindowMessage::LoginSucceeded (0x8404) to its parent and closes with 1; it
// closes with 0 when the host closes it.
//
// The platform requests run on a worker (CAsyncMessage) while the dialog keeps repainting
// and counting down; the controls are changed on the window thread before and after.
//
// Threads: UI thread only.
#pragma once

#include <QBasicTimer>
#include <QString>

#include "ui/async_message.h"
#include "ui/popup_wnd.h"

class CLoginWnd : public CPopupWnd, public CAsyncMessage {
    Q_OBJECT

public:
    static constexpr uintptr_t kCountdownTimer = 1124;
    static constexpr int kCountdownSeconds = 60;
    static constexpr int kCountdownPeriodMs = 1000;
    enum Mode { kPasswordMode = 0, kCodeMode = 1 };

    // The one login window: made on first use; deleting it clears the pointer.
    static CLoginWnd* Instance();
    static CLoginWnd* Current() { return instance; }

    CLoginWnd();
    ~CLoginWnd() override;

    QString GetWindowClassName() const override { return QStringLiteral("LoginWnd"); }
    QString GetSkinFile() override { return QStringLiteral("loginbox.xml"); }
    void InitWindow() override;
    void OnClick(TNotifyUI& msg) override;

    // A tick of a window timer; kCountdownTimer is the code countdown, which the window's own
    // one-second timer ticks.
    void OnTimer(uintptr_t id);

    int CurrentMode() const { return mode; }
    int Countdown() const { return countdown; }
    bool Counting() const { return counting; }

protected:
    void timerEvent(QTimerEvent* e) override;

private:
    void OnLogin();
    void OnRequestCode();
    void SetMode(int newMode);
    void ShowMessage(const QString& text);
    void StartCountdown();
    void StopCountdown();

    static CLoginWnd* instance;

    int mode = kPasswordMode;
    QWidget* passLayout = nullptr;
    QWidget* authLayout = nullptr;
    QWidget* forgetLayout = nullptr;
    QWidget* returnLayout = nullptr;
    int countdown = 0;
    bool counting = false;
    QBasicTimer countdownTimer;
};

// What the login window shows when a platform request failed: the platform's own message
// when it sent one, else a plain account of what went wrong (no answer, or an answer that
// is not the platform's). Texts in UTF-8.
QString PlatformFailureText();
