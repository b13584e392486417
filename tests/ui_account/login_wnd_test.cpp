// The login window driven by control name (offscreen) against the platform simulator and a
// scripted server: both modes, every check before a request, the code countdown driven
// through its timer, failures in the window's own words, the remembered login, and a
// window that stays responsive while the platform is slow.
#include "ui/login_wnd.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTimer>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "account_fixture.h"
#include "app/application_file.h"
#include "ui/controls.h"
#include "ui_test_app.h"

using namespace std::chrono_literals;

namespace {

class LoginWndTest : public AccountTest {
protected:
    void TearDown() override {
        wnd.reset();
        parent.reset();
        AccountTest::TearDown();
    }

    // A login window over a parent standing in for the main window, shown (not modal).
    void Open() {
        parent = std::make_unique<ParentWindow>();
        ASSERT_TRUE(parent->Create(nullptr, "main", 0));
        wnd = std::make_unique<CLoginWnd>();
        ASSERT_TRUE(wnd->Create(parent.get(), "", 0)) << wnd->SkinError().toStdString();
        wnd->show();
    }
    QString Text(const char* control) { return GetText(wnd->FindControl(control)); }
    void Type(const char* control, const QString& text) {
        auto* edit = wnd->FindControl<QLineEdit>(control);
        ASSERT_NE(edit, nullptr) << control;
        edit->setText(text);
    }
    void Click(const char* control) {
        auto* button = wnd->FindControl<QAbstractButton>(control);
        ASSERT_NE(button, nullptr) << control;
        button->click();
    }
    bool Enabled(const char* control) { return wnd->FindControl(control)->isEnabled(); }
    int Page() { return GetCurSel(wnd->FindControl("screen_tab")); }
    std::string ApplicationIni() {
        std::ifstream in(ApplicationFile::Path());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::unique_ptr<ParentWindow> parent;
    std::unique_ptr<CLoginWnd> wnd;
};

TEST_F(LoginWndTest, InputIsCheckedBeforeAnyRequest) {
    UseRawServer();
    Open();
    struct Case {
        const char* what;
        int mode;
        const char* mobile;
        const char* secret; // password or code
        const char* button;
        const char* message;
    };
    const Case cases[] = {
        {"10-digit mobile, login", 0, "1380000000", "pw", "loginbtn", "手机号输入不正确"},
        {"12-digit mobile, login", 0, "138000000012", "pw", "loginbtn", "手机号输入不正确"},
        {"no password", 0, "13800000001", "", "loginbtn", "手机号或密码输入异常"},
        {"5-character code", 1, "13800000001", "12345", "loginbtn", "手机号或验证码输入异常"},
        {"3-character code", 1, "13800000001", "123", "loginbtn", "手机号或验证码输入异常"},
        {"12-digit mobile, code login", 1, "138000000012", "1234", "loginbtn", "手机号输入不正确"},
        {"no mobile, code request", 1, "", "", "authbtn", "请输入您的手机号码"},
        {"10-digit mobile, code request", 1, "1380000000", "", "authbtn", "请正确输入手机号码"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Click(c.mode == 1 ? "forgetbtn" : "retnloginbtn");
        ASSERT_EQ(wnd->CurrentMode(), c.mode);
        Type("loginuseredit", QString::fromUtf8(c.mobile));
        Type(c.mode == 1 ? "loginauthedit" : "loginpassedit", QString::fromUtf8(c.secret));
        Click(c.button);
        EXPECT_EQ(Text("loginoutlab"), QString::fromUtf8(c.message));
        EXPECT_EQ(Page(), 0);
        EXPECT_TRUE(Enabled("loginbtn"));
        EXPECT_TRUE(Enabled("authbtn"));
    }
    EXPECT_TRUE(raw->Requests().empty());
    EXPECT_EQ(client->LoggedIn(), 0);

    // A 12-digit number passes the code request's check (longer than 10) and is sent.
    raw->SetReply("/v1/account/code",
                  RawHttpServer::Whole(R"({"api_code":40400,"api_msg":"账号不存在"})"));
    Type("loginuseredit", "138000000012");
    Click("authbtn");
    EXPECT_EQ(Text("loginoutlab"), "账号不存在");
    EXPECT_TRUE(Enabled("authbtn"));
    ASSERT_EQ(raw->Requests().size(), 1u);
    EXPECT_EQ(raw->Requests()[0].Target(), "/v1/account/code");
}

TEST_F(LoginWndTest, TheTwoModesSwapTheirRows) {
    UseRawServer();
    Open();
    struct Case {
        const char* button;
        int mode;
        bool password, code;
    };
    const Case cases[] = {{"forgetbtn", 1, false, true},
                          {"retnloginbtn", 0, true, false},
                          {"forgetbtn", 1, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        Click(c.button);
        EXPECT_EQ(wnd->CurrentMode(), c.mode);
        EXPECT_EQ(wnd->FindControl("passeditlayout")->isVisible(), c.password);
        EXPECT_EQ(wnd->FindControl("forgetlayout")->isVisible(), c.password);
        EXPECT_EQ(wnd->FindControl("autheditlayout")->isVisible(), c.code);
        EXPECT_EQ(wnd->FindControl("retnloginlayout")->isVisible(), c.code);
    }
}

TEST_F(LoginWndTest, PasswordLoginTellsTheMainWindowAndIsRememberedProtected) {
    if (!StartSimulator())
        GTEST_SKIP() << "the platform simulator did not start: " << sim->Output();
    Open();
    Type("loginuseredit", QString::fromStdString(kDemoMobile));
    Type("loginpassedit", QString::fromStdString(kDemoPassword));
    Click("loginbtn");
    EXPECT_EQ(client->LoggedIn(), 1);
    EXPECT_EQ(client->UserId(), "10001");
    EXPECT_EQ(wnd->result(), 1);
    EXPECT_FALSE(wnd->isVisible());
    ASSERT_TRUE(PumpUntil([&] { return !parent->received.empty(); }));
    EXPECT_EQ(parent->received, std::vector<uint32_t>{0x8404});

    // The file keeps the number and a protected password, never the password itself.
    std::string ini = ApplicationIni();
    EXPECT_NE(ini.find("moble=13800000001"), std::string::npos) << ini;
    EXPECT_EQ(ini.find(kDemoPassword), std::string::npos) << ini;
    EXPECT_NE(ini.find("password=tidra1:"), std::string::npos) << ini;

    // The next start fills both fields.
    wnd.reset();
    Open();
    EXPECT_EQ(Text("loginuseredit").toStdString(), kDemoMobile);
    EXPECT_EQ(Text("loginpassedit").toStdString(), kDemoPassword);
}

TEST_F(LoginWndTest, CodeRequestCountsDownThroughItsTimerAndTheCodeLogsIn) {
    if (!StartSimulator())
        GTEST_SKIP() << "the platform simulator did not start: " << sim->Output();
    Open();
    Click("forgetbtn");
    Type("loginuseredit", QString::fromStdString(kDemoMobile));
    Click("authbtn");
    // The platform's own text, and the countdown started.
    EXPECT_EQ(Text("loginoutlab"), "验证码已发送至138****0001");
    EXPECT_TRUE(wnd->Counting());
    EXPECT_EQ(wnd->Countdown(), CLoginWnd::kCountdownSeconds);
    EXPECT_FALSE(Enabled("authbtn"));
    EXPECT_TRUE(Enabled("loginbtn"));

    wnd->OnTimer(CLoginWnd::kCountdownTimer); // one second later
    EXPECT_EQ(Text("authbtn"), "59 s");
    EXPECT_FALSE(Enabled("authbtn"));
    // Another window timer is not the countdown.
    wnd->OnTimer(CLoginWnd::kCountdownTimer + 1);
    EXPECT_EQ(Text("authbtn"), "59 s");
    for (int second = 2; second < 60; ++second)
        wnd->OnTimer(CLoginWnd::kCountdownTimer);
    EXPECT_EQ(Text("authbtn"), "1 s");
    EXPECT_FALSE(Enabled("authbtn"));
    wnd->OnTimer(CLoginWnd::kCountdownTimer); // 60 seconds after the request
    EXPECT_EQ(Text("authbtn"), "重新获取");
    EXPECT_TRUE(Enabled("authbtn"));
    EXPECT_FALSE(wnd->Counting());
    wnd->OnTimer(CLoginWnd::kCountdownTimer); // the timer is gone: nothing more happens
    EXPECT_EQ(Text("authbtn"), "重新获取");

    Type("loginauthedit", QString::fromStdString(kDemoCode));
    Click("loginbtn");
    EXPECT_EQ(client->LoggedIn(), 1);
    EXPECT_EQ(wnd->result(), 1);
    EXPECT_EQ(client->Nickname(), "小美优选");
}

TEST_F(LoginWndTest, TheCountdownsOwnTimerTicksOncePerSecond) {
    if (!StartSimulator())
        GTEST_SKIP() << "the platform simulator did not start: " << sim->Output();
    Open();
    Click("forgetbtn");
    Type("loginuseredit", QString::fromStdString(kDemoMobile));
    Click("authbtn");
    ASSERT_TRUE(wnd->Counting());
    ASSERT_TRUE(PumpUntil([&] { return Text("authbtn") == "59 s"; }, 3.0));
}

TEST_F(LoginWndTest, FailuresAreShownInTheWindowsWords) {
    UseRawServer();
    Open();
    struct Case {
        const char* what;
        RawHttpServer::Reply reply;
        const char* message;
    };
    const Case cases[] = {
        {"the platform refuses", RawHttpServer::Whole(R"({"api_code":40001,"api_msg":"bad"})"),
         "登录失败:bad"},
        {"a reply that is not JSON", RawHttpServer::Whole("{this is not json}"),
         "登录失败:平台回复无法识别,请稍后重试"},
        {"HTTP 500 with an HTML page",
         RawHttpServer::Whole("<html><body>Internal Server Error</body></html>", 500, "text/html"),
         "登录失败:无法连接平台或平台没有有效回复,请检查网络后重试"},
        {"HTTP 500 with a styled HTML page",
         RawHttpServer::Whole("<html><style>p{color:red}</style><p>oops</p></html>", 500,
                              "text/html"),
         "登录失败:平台回复无法识别,请稍后重试"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        raw->SetReply("/v1/account/login", c.reply);
        Type("loginuseredit", QString::fromStdString(kDemoMobile));
        Type("loginpassedit", "pw");
        Click("loginbtn");
        EXPECT_EQ(Text("loginoutlab"), QString::fromUtf8(c.message));
        EXPECT_EQ(Page(), 0);
        EXPECT_TRUE(Enabled("loginbtn"));
        EXPECT_EQ(client->LoggedIn(), 0);
        EXPECT_TRUE(wnd->isVisible());
    }
    EXPECT_TRUE(parent->received.empty());
}

TEST_F(LoginWndTest, APlatformThatIsDownIsSaidSoAndTheWindowStaysUsable) {
    home->SetSetting("apiaddr", DeadServerUrl());
    Open();
    Type("loginuseredit", QString::fromStdString(kDemoMobile));
    Type("loginpassedit", "pw");
    Click("loginbtn");
    EXPECT_EQ(Text("loginoutlab"), "登录失败:无法连接平台或平台没有有效回复,请检查网络后重试");
    EXPECT_TRUE(Enabled("loginbtn"));
    Click("forgetbtn");
    Click("authbtn");
    EXPECT_EQ(Text("loginoutlab"), "无法连接平台或平台没有有效回复,请检查网络后重试");
    EXPECT_TRUE(Enabled("authbtn"));
    EXPECT_FALSE(wnd->Counting());
}

TEST_F(LoginWndTest, StaysResponsiveWhileTheSimulatorTakesThreeSeconds) {
    if (!StartSimulator({"--delay-ms", "3000"}))
        GTEST_SKIP() << "the platform simulator did not start: " << sim->Output();
    Open();
    Type("loginuseredit", QString::fromStdString(kDemoMobile));
    Type("loginpassedit", QString::fromStdString(kDemoPassword));
    int paints = 0;
    struct PaintCounter : QObject {
        int& count;
        explicit PaintCounter(int& c) : count(c) {}
        bool eventFilter(QObject*, QEvent* e) override {
            count += e->type() == QEvent::Paint;
            return false;
        }
    } counter(paints);
    wnd->FindControl("busybar")->installEventFilter(&counter);
    bool disabledDuringCall = false;
    int busyPage = -1;
    QTimer::singleShot(500, [&] {
        disabledDuringCall = !Enabled("loginbtn");
        busyPage = Page();
        Click("loginbtn"); // a second click while the first request is out
    });
    auto start = std::chrono::steady_clock::now();
    EventGapMeter meter;
    Click("loginbtn");
    auto took = std::chrono::steady_clock::now() - start;
    std::printf("login with a 3 s platform delay took %lld ms; window thread: %d timer ticks, "
                "longest gap %lld ms, %d repaints of the busy bar\n",
                Milliseconds(took), meter.Ticks(), Milliseconds(meter.Longest()), paints);
    EXPECT_GE(took, 3s);
    EXPECT_TRUE(disabledDuringCall);
    EXPECT_EQ(busyPage, 1);
    EXPECT_EQ(client->LoggedIn(), 1);
    EXPECT_GT(paints, 5);
    // Measured well under 100 ms; the bound leaves room for a loaded two-core machine.
    EXPECT_LT(meter.Longest(), 1000ms);
}

TEST_F(LoginWndTest, ASecondClickDuringTheRequestSendsNoSecondRequest) {
    UseRawServer();
    raw->SetReply("/v1/account/login",
                  RawHttpServer::Pieces({R"({"api_code":40001,)", R"("api_msg":"bad"})"}, 1000));
    Open();
    Type("loginuseredit", QString::fromStdString(kDemoMobile));
    Type("loginpassedit", "pw");
    QTimer::singleShot(300, [&] {
        Click("loginbtn");
        // Even a click notification that reaches the window past the disabled button.
        TNotifyUI msg{QString::fromLatin1(notify::kClick), wnd->FindControl("loginbtn")};
        wnd->OnClick(msg);
        Click("authbtn");
    });
    Click("loginbtn");
    EXPECT_EQ(Text("loginoutlab"), "登录失败:bad");
    ASSERT_EQ(raw->Requests().size(), 1u);
    EXPECT_EQ(raw->Requests()[0].Target(), "/v1/account/login");
}

} // namespace
