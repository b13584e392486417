/*
 * Runs the login dialog from skin lookup to its closing result. InitWindow finds the four layouts
 * that SetMode swaps and fills in the remembered number and password; OnClick routes the buttons
 * by object name. OnLogin and OnRequestCode check the fields, disable their button and wait in
 * RunCall for the worker, and both refuse to start while a request is out. After the wait they
 * touch the window only if it still exists. A successful code request hands "authbtn" over to the
 * countdown, which enables it again at zero.
 */
#include "ui/login_wnd.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QLineEdit>
#include <QTimerEvent>
#include <QUrl>

#include <memory>

#include "app/application_file.h"
#include "base/text_convert.h"
#include "link/window_message.h"
#include "net/client_context.h"
#include "ui/controls.h"
#include "ui/frame_window.h"
#include "ui/window_seams.h"

namespace {

bool Is(const QString& name, const char* wanted) {
    return name.compare(QLatin1String(wanted), Qt::CaseInsensitive) == 0;
}

// Controls hold Unicode; the API client and the settings speak the 8-bit charset.
std::string ToAnsi(const QString& text) {
    return Utf8ToAnsi(text.toStdString());
}
QString FromAnsi(const std::string& text) {
    return QString::fromStdString(AnsiToUtf8(text));
}

// The main window shows the login window through its seam; the dialog goes when it ends.
const SeamRegistration registerLogin([](WindowSeams& seams) {
    seams.showLogin = [](CFrameWindow& main) {
        // The unique_ptr deletes the dialog on both ways out and the destructor clears the
        // instance pointer, so the next login starts with a new window in password mode. The
        // result is -1 when the dialog could not be created, otherwise what Close was given.
        std::unique_ptr<CLoginWnd> login(CLoginWnd::Instance());
        if (!login->Create(&main, QString(), 0))
            return -1;
        login->CenterWindow();
        return login->ShowModal();
    };
});

} // namespace

CLoginWnd* CLoginWnd::instance = nullptr;

CLoginWnd* CLoginWnd::Instance() {
    if (!instance)
        instance = new CLoginWnd;
    return instance;
}

CLoginWnd::CLoginWnd() {
    // A window constructed directly, without Instance(), becomes the shared one too, provided
    // there is none yet.
    if (!instance)
        instance = this;
}

CLoginWnd::~CLoginWnd() {
    // A second window that never became the shared one must not clear the pointer to the first.
    if (instance == this)
        instance = nullptr;
}

QString PlatformFailureText() {
    CClientContext* api = GetClientContext();
    if (!api)
        return QStringLiteral("平台服务不可用");
    // Message and code are consulted only for a parsed reply. The platform's own message wins;
    // with an empty message and code 7, for example, the text is "错误码 7".
    switch (api->LastReplyState()) {
    case CClientContext::ReplyState::Nothing:
        return QStringLiteral("无法连接平台或平台没有有效回复,请检查网络后重试");
    case CClientContext::ReplyState::NotJson:
        return QStringLiteral("平台回复无法识别,请稍后重试");
    case CClientContext::ReplyState::Parsed:
        break;
    }
    if (!api->LastErrorMessage().empty())
        return FromAnsi(api->LastErrorMessage());
    return QStringLiteral("错误码 %1").arg(api->LastErrorCode());
}

void CLoginWnd::InitWindow() {
    passLayout = FindControl(QStringLiteral("passeditlayout"));
    authLayout = FindControl(QStringLiteral("autheditlayout"));
    forgetLayout = FindControl(QStringLiteral("forgetlayout"));
    returnLayout = FindControl(QStringLiteral("retnloginlayout"));
    // SetMode uses these four pointers without a null test, so a skin that lacks one of them ends
    // the application's event loop with -2 instead of running the dialog.
    if (!passLayout || !authLayout || !forgetLayout || !returnLayout) {
        QCoreApplication::exit(-2);
        return;
    }
    std::string mobile = ApplicationFile::ReadString("moble", ApplicationFile::kLoginChars);
    std::string password = ApplicationFile::ReadPassword();
    // An empty setting leaves the field as the skin made it.
    if (!mobile.empty())
        SetText(FindControl(QStringLiteral("loginuseredit")), FromAnsi(mobile));
    if (!password.empty())
        SetText(FindControl(QStringLiteral("loginpassedit")), FromAnsi(password));
    CPopupWnd::InitWindow();
}

// "closebtn" is caught here, so the base's OnCancel hook does not run for it. Names not listed
// here go on to the base.
void CLoginWnd::OnClick(TNotifyUI& msg) {
    QString name = msg.pSender ? msg.pSender->objectName() : QString();
    if (Is(name, "loginbtn")) {
        OnLogin();
    } else if (Is(name, "authbtn")) {
        OnRequestCode();
    } else if (Is(name, "registbtn")) {
        QDesktopServices::openUrl(QUrl(ProductWebSite()));
    } else if (Is(name, "closebtn")) {
        Close(0);
    } else if (Is(name, "forgetbtn")) {
        SetMode(kCodeMode);
    } else if (Is(name, "retnloginbtn")) {
        SetMode(kPasswordMode);
    } else {
        CPopupWnd::OnClick(msg);
    }
}

// The number field belongs to both modes. Only the password and code layouts change places, along
// with the links that lead from one mode to the other; text already typed stays in the hidden
// fields.
void CLoginWnd::SetMode(int newMode) {
    mode = newMode;
    const bool byCode = mode == kCodeMode;
    passLayout->setVisible(!byCode);
    forgetLayout->setVisible(!byCode);
    authLayout->setVisible(byCode);
    returnLayout->setVisible(byCode);
}

void CLoginWnd::ShowMessage(const QString& text) {
    SetText(FindControl(QStringLiteral("loginoutlab")), text);
}

void CLoginWnd::OnLogin() {
    // A click delivered while a request is out (the button is disabled, but a code request
    // may be running) starts nothing.
    if (IsRunning())
        return;
    const QString mobileText = GetText(FindControl(QStringLiteral("loginuseredit")));
    const QString passwordText = GetText(FindControl(QStringLiteral("loginpassedit")));
    const QString codeText = GetText(FindControl(QStringLiteral("loginauthedit")));
    // The length must match exactly: ten digits, or eleven with a trailing space, are refused here
    // without a platform request.
    if (mobileText.length() != 11) {
        ShowMessage(QStringLiteral("手机号输入不正确"));
        return;
    }
    if (mode == kPasswordMode) {
        if (passwordText.isEmpty()) {
            ShowMessage(QStringLiteral("手机号或密码输入异常"));
            return;
        }
    } else if (mode == kCodeMode) {
        if (codeText.length() != 4) {
            ShowMessage(QStringLiteral("手机号或验证码输入异常"));
            return;
        }
    } else {
        return;
    }
    CClientContext* api = GetClientContext();
    if (!api)
        return;
    QWidget* loginButton = FindControl(QStringLiteral("loginbtn"));
    QWidget* tab = FindControl(QStringLiteral("screen_tab"));
    if (loginButton)
        loginButton->setEnabled(false);
    // Page 1 stays up while the request runs; a failure goes back to page 0.
    SelectItem(tab, 1);

    // The worker gets copies; its result lives as long as it does.
    const std::string mobile = ToAnsi(mobileText);
    const std::string password = ToAnsi(passwordText);
    const std::string code = ToAnsi(codeText);
    const int loginMode = mode;
    auto succeeded = std::make_shared<bool>(false);
    // The lambda captures no "this", so a request that outlives the dialog cannot reach its
    // members. The API pointer is captured as it is and must stay valid until the call ends.
    const CallEnd end = RunCall([api, loginMode, mobile, password, code, succeeded] {
        *succeeded = loginMode == kPasswordMode ? api->LoginWithPassword(mobile, password)
                                                : api->LoginWithCode(mobile, code);
    });
    // The dialog may have been destroyed during the wait, and its child widgets with it. Nothing
    // before this check may touch a member, loginButton or tab.
    if (end == CallEnd::OwnerGone)
        return;
    // Back on the window thread, the window still here.
    if (!*succeeded) {
        if (loginButton)
            loginButton->setEnabled(true);
        SelectItem(tab, 0);
        api->SetLoggedIn(0);
        // PlatformFailureText describes the last reply, which belongs to this request only if the
        // call finished. For any other end the busy text is shown instead.
        ShowMessage(QStringLiteral("登录失败:%1")
                        .arg(end == CallEnd::Finished ? PlatformFailureText()
                                                      : QStringLiteral("系统繁忙,请重试")));
        return;
    }
    // Stored only after the platform accepted the login, so a refused attempt leaves the
    // remembered values as they were.
    ApplicationFile::WriteString("moble", mobile);
    ApplicationFile::WritePassword(password);
    if (api->LoggedIn() == 1) {
        // The cast yields null for a missing parent or one that takes no window messages; the
        // dialog then closes with 1 without announcing the login.
        if (auto* main = dynamic_cast<WindowMessageSink*>(parentWidget()))
            main->Post(WindowMessage::LoginSucceeded);
        Close(1);
    }
}

// "authbtn" is disabled before the request. After a success it stays disabled, because the
// countdown decides when it comes back; after a failure it is enabled at once so the host can try
// again.
void CLoginWnd::OnRequestCode() {
    if (IsRunning())
        return;
    const QString mobileText = GetText(FindControl(QStringLiteral("loginuseredit")));
    if (mobileText.isEmpty()) {
        ShowMessage(QStringLiteral("请输入您的手机号码"));
        return;
    }
    if (mobileText.length() <= 10) {
        ShowMessage(QStringLiteral("请正确输入手机号码"));
        return;
    }
    CClientContext* api = GetClientContext();
    if (!api)
        return;
    QWidget* authButton = FindControl(QStringLiteral("authbtn"));
    if (authButton)
        authButton->setEnabled(false);
    const std::string mobile = ToAnsi(mobileText);
    auto succeeded = std::make_shared<bool>(false);
    const CallEnd end =
        RunCall([api, mobile, succeeded] { *succeeded = api->RequestCode(mobile); });
    // As in OnLogin, authButton and all members are off limits until this check has passed.
    if (end == CallEnd::OwnerGone)
        return;
    if (*succeeded) {
        ShowMessage(FromAnsi(api->CodeMessage()));
        StartCountdown();
        if (QWidget* loginButton = FindControl(QStringLiteral("loginbtn")))
            loginButton->setEnabled(true);
    } else {
        if (authButton)
            authButton->setEnabled(true);
        ShowMessage(end == CallEnd::Finished ? PlatformFailureText()
                                             : QStringLiteral("系统繁忙,请重试"));
    }
}

// The button's text first changes a period later: the first tick takes 60 to 59 and shows "59 s",
// the 59th shows "1 s", and the 60th reaches zero and offers a new code.
void CLoginWnd::StartCountdown() {
    countdown = kCountdownSeconds;
    counting = true;
    countdownTimer.start(kCountdownPeriodMs, this);
}

void CLoginWnd::StopCountdown() {
    countdownTimer.stop();
    counting = false;
}

void CLoginWnd::OnTimer(uintptr_t id) {
    // The counting flag makes a tick that arrives before a start or after the stop harmless;
    // without it countdown would go below zero.
    if (id != kCountdownTimer || !counting)
        return;
    QWidget* authButton = FindControl(QStringLiteral("authbtn"));
    --countdown;
    if (countdown > 0) {
        SetText(authButton, QStringLiteral("%1 s").arg(countdown));
        if (authButton)
            authButton->setEnabled(false);
        return;
    }
    StopCountdown();
    SetText(authButton, QStringLiteral("重新获取"));
    if (authButton)
        authButton->setEnabled(true);
}

void CLoginWnd::timerEvent(QTimerEvent* e) {
    // A stopped QBasicTimer has id 0, which no running timer has, so other timers of the window
    // reach the base class.
    if (e->timerId() == countdownTimer.timerId()) {
        OnTimer(kCountdownTimer);
        return;
    }
    CPopupWnd::timerEvent(e);
}
