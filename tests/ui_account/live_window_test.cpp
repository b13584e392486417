// The host's whole job from the windows, on the real display (Xvfb, xcb) with input through
// XTest: log in against the platform simulator, pick a room, go live to the nginx-rtmp of the
// test services (the stream pulled back and probed), talk with the viewers through a
// mosquitto of the test's own, stop; and the live that goes on when chat cannot, and ends
// with its message when the RTMP server refuses the push address.
#include <QAbstractButton>
#include <QLineEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>

#include "account_fixture.h"
#include "app/application_file.h"
#include "app/startup.h"
#include "base/diag_log.h"
#include "base/os.h"
#include "base/paths.h"
#include "core/zundra.h"
#include "script.h"
#include "session_support.h"
#include "test_broker.h"
#include "ui/controls.h"
#include "ui/frame_window.h"
#include "ui/list_ui.h"
#include "ui/lives_wnd.h"
#include "ui/login_wnd.h"
#include "ui/message_box.h"
#include "ui/rich_edit.h"
#include "ui/style.h"
#include "ui_test_app.h"
#include "x_input.h"

using namespace std::chrono_literals;

namespace {

// The program as its entry starts it, in a folder of its own, on the real display; each
// test is a process of its own (one program start each).
class LiveWindowTest : public testing::Test {
protected:
    // Without the services the test skips: GTEST_SKIP returns from here with home still null, and
    // TearDown runs all the same, which is why it checks home. The folder variables are set before
    // TestApp creates the QApplication, so what is looked up from them lies in this test's folder
    // and not in the user's.
    void SetUp() override {
        if (!std::getenv("TIDRA_TEST_XVFB") || !std::getenv("TIDRA_RTMP_URL") ||
            !std::getenv("PULSE_SERVER"))
            GTEST_SKIP() << "needs the Xvfb, PulseAudio and nginx-rtmp of scripts/with-services";
        home = std::make_unique<TempDir>();
        const std::string dir = home->str();
        setenv("TIDRA_HOME", dir.c_str(), 1);
        setenv("HOME", (dir + "/user").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir + "/user/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (dir + "/user/data").c_str(), 1);
        ASSERT_NE(TestApp(true), nullptr);
        ASSERT_TRUE(input.Ok());
        // Profile=Test names the profile written next. Its 640x360 base size is what the pulled
        // stream is checked against later, so the numbers here and in ExpectPulledH264AndAac must
        // change together.
        Write("global.ini", "[General]\nProfile=Test\nLastAppVersion=1106\n");
        // Small pictures for software GL and x264 on a shared machine; a key frame a second
        // so the puller decodes from early on.
        Write("profiles/Test.ini", "[Video]\nFPS=30\nBaseWidth=640\nBaseHeight=360\n"
                                   "[Audio Encoding]\nCodec=AAC\n"
                                   "[Video Encoding]\nUseCustomSettings=1\n"
                                   "CustomSettings=keyint=30\n");
        Write("scenes.xconfig", "scenes : {\n场景一 : { class : Scene sources : {\n" +
                                    ProgramHome::ScreenSource() +
                                    "} }\n场景二 : { class : Scene sources : { } }\n}\n");
    }
    // The observer set by a test captures that test's locals, which are gone by now, so it is
    // cleared before anything could call it. The client context is cleared again because a failed
    // ASSERT in RunProgram leaves early, past its own reset, with its local client already
    // destroyed.
    void TearDown() override {
        SetMessageBoxObserver(nullptr);
        SetClientContext(nullptr);
        // The program's own log says what it did when a step was not reached.
        if (HasFailure() && home) {
            std::error_code ec;
            for (const auto& entry : std::filesystem::directory_iterator(home->path / "logs", ec))
                std::printf("--- %s\n%s\n", entry.path().c_str(),
                            ReadFileBytes(entry.path().string()).c_str());
        }
    }

    // ASSERT needs a void function and ends only this one: after a failed write SetUp carries on,
    // though the test is marked failed. A rel such as "profiles/Test.ini" has its folder made
    // first.
    void Write(const std::string& rel, const std::string& text) {
        const std::filesystem::path file = home->path / rel;
        std::filesystem::create_directories(file.parent_path());
        ASSERT_TRUE(OSWriteFileAtomic(file.string(), text)) << rel;
    }
    // The simulator pushing to the test services' RTMP server (or `push`) and naming this
    // broker for the chat.
    // `more`: further options of the simulator.
    bool StartPlatform(const std::string& push = "", const std::vector<std::string>& more = {}) {
        // SetUp has skipped the test unless TIDRA_RTMP_URL is set, so the string is not built from
        // null. The tests start the broker before this call, because its address is among the
        // simulator's arguments.
        const std::string rtmp = push.empty() ? std::getenv("TIDRA_RTMP_URL") : push;
        std::vector<std::string> args{"--data",   kSimData + "/demo.json",
                                      "--images", kSimData + "/images",
                                      "--push",   rtmp,
                                      "--chat",   broker.Url()};
        args.insert(args.end(), more.begin(), more.end());
        sim = std::make_unique<SimProcess>(args);
        if (!sim->Started())
            return false;
        // This simulator, not the one of the test services.
        Setting("apiaddr", sim->Url());
        return true;
    }
    // Tests write settings before the program has started for the first time, so the application
    // path is set on each call and WriteString reaches this test's folder.
    void Setting(const std::string& key, const std::string& value) {
        SetAppPath(home->str());
        ApplicationFile::WriteString(key, value);
    }

    // Runs the program's start, the main window modally with the script inside it, and
    // the program's end.
    void RunProgram(Script& script) {
        // Blocks until the main window closes, so a script whose last step closes it is what lets
        // a test go on. The client is a local: api and main point to objects that live only during
        // this call, and script steps may use them, while the code after RunProgram may not. An
        // ASSERT that fails here returns to the test, which carries on to its Finished() check.
        CClientContext client;
        SetClientContext(&client);
        api = &client;
        ASSERT_TRUE(AppStartup());
        {
            // The block makes the window go before AppShutdown ends what it runs on.
            CFrameWindow w(QStringLiteral("main.xml"));
            main = &w;
            ASSERT_TRUE(w.Create(nullptr, QStringLiteral("Tidra"), ws::kVisible, 0))
                << w.SkinError().toStdString();
            ASSERT_FALSE(w.InitFailed());
            w.CenterWindow();
            // ShowModal does not return until the window closes, so the script has to be started
            // before it; its steps then run from the modal event loop.
            script.Start();
            w.ShowModal();
            // From here on polled conditions such as Live() and Previewing() see null and answer
            // false instead of reaching a window being torn down.
            main = nullptr;
        }
        diagnosticLog = DiagnosticLogPath();
        AppShutdown();
        SetClientContext(nullptr);
        api = nullptr;
    }
    // The function given to the Script closes the room list, the login window and then the main
    // window. Main's Close is queued through a zero timer with main as its context, so it runs
    // from the event loop after the current call and is dropped if the window has gone by then.
    Script MakeScript() {
        return Script([this] {
            if (CLivesWnd* lives = CLivesWnd::Current())
                lives->Close(0);
            if (CLoginWnd* login = CLoginWnd::Current())
                login->Close(0);
            if (main)
                QTimer::singleShot(0, main, [this] { main->Close(0); });
        });
    }

    // Steps shared by the tests: the password login with the demo account through the
    // keyboard and mouse, then "startplay", the second room and "savebtn".
    // `waitLive` false: only until the room list has gone (a live that may end at once).
    void LogInAndGoLive(Script& s, bool screenshots = false, bool waitLive = true) {
        // Only queues the steps; nothing runs until RunProgram starts the script. Each step pairs
        // a condition to wait for with an action, so a click or text is sent only when the one
        // before has shown its effect. The lambdas look the windows up through Current() when they
        // run, because no window exists yet, and take screenshots by value, because this function
        // has long returned.
        s.Then(
             "the login window", [] { return Visible(CLoginWnd::Current()); },
             [this, screenshots] {
                 CLoginWnd* login = CLoginWnd::Current();
                 // XTest keys go to whatever window has the input focus, not to a chosen widget,
                 // so the window is activated, the field clicked, and the next step waits for
                 // hasFocus() before typing.
                 login->activateWindow();
                 if (screenshots)
                     Shot(login, "login-password");
                 input.Click(login->FindControl("loginuseredit"));
             })
            .Then(
                "the mobile field focused", [] { return Focused("loginuseredit"); },
                [this] {
                    // The remembered number of an earlier start is replaced.
                    CLoginWnd::Current()->FindControl<QLineEdit>("loginuseredit")->clear();
                    // The next condition compares the whole text, so leftovers would hold the
                    // script up: "138" left in the field would give "13813800000001" and not
                    // match.
                    input.Type(kDemoMobile);
                })
            .Then(
                "the mobile typed", [] { return LoginText("loginuseredit") == kDemoMobile; },
                [this] { input.Click(CLoginWnd::Current()->FindControl("loginpassedit")); })
            .Then(
                "the password field focused", [] { return Focused("loginpassedit"); },
                [this] {
                    // The remembered password of an earlier start is replaced.
                    CLoginWnd::Current()->FindControl<QLineEdit>("loginpassedit")->clear();
                    input.Type(kDemoPassword);
                })
            .Then(
                "the password typed", [] { return LoginText("loginpassedit") == kDemoPassword; },
                [this] { input.Click(CLoginWnd::Current()->FindControl("loginbtn")); })
            .Then(
                "logged in and the main window back",
                [this] { return !CLoginWnd::Current() && api->LoggedIn() == 1 && Visible(main); },
                [this] { input.Click(main->FindControl("startplay")); })
            .Then(
                "the three rooms",
                [] { return CLivesWnd::Current() && CLivesWnd::Current()->Listed(); },
                [this, screenshots] {
                    CLivesWnd* lives = CLivesWnd::Current();
                    CListUI* list = lives->FindControl<CListUI>("TreeView");
                    // An ASSERT in a lambda leaves just the lambda: with another count nothing is
                    // clicked, and the wait for the second row is not met. Row 0 must be the
                    // selected one here, or the wait for row 1 would prove nothing about the
                    // click.
                    ASSERT_EQ(list->GetCount(), 3);
                    EXPECT_EQ(list->GetCurSel(), 0);
                    if (screenshots)
                        Shot(lives, "room-list-three-rooms");
                    input.Click(FindSubControl(list->GetItemAt(1), "trage_desclab"));
                })
            .Then(
                "the second room selected",
                [] {
                    return CLivesWnd::Current()->FindControl<CListUI>("TreeView")->GetCurSel() == 1;
                },
                [this] { input.Click(CLivesWnd::Current()->FindControl("savebtn")); });
        // With waitLive false the live may begin and end between two looks at Live(), which would
        // then not be seen true. The closed room list is a state that lasts, so it can be waited
        // for.
        if (waitLive)
            s.Then(
                "live", [this] { return Live(); }, nullptr, 30);
        else
            s.Then(
                "the room list gone", [] { return !CLivesWnd::Current(); }, nullptr, 30);
    }
    // Pulls a few seconds of the live stream back from nginx (on a thread of its own) and
    // probes it once the script has ended.
    void PullStream() {
        // The address is read here on the window thread and copied into the task, which therefore
        // does not touch api. ffmpeg copies the stream without encoding it again, so the codecs
        // probed later are those the program sent. It takes 3 seconds, and rw_timeout counts
        // microseconds: a read that stalls for 5 s ends it.
        const std::string url = api->RtmpPush();
        pulledFile = home->str() + "/pulled.flv";
        // A pull that gets nothing must not find the file of an earlier case.
        std::filesystem::remove(pulledFile);
        pull = std::async(std::launch::async, [url, file = pulledFile] {
            return RunProcess({"ffmpeg", "-y", "-v", "error", "-rw_timeout", "5000000", "-i", url,
                               "-t", "3", "-c", "copy", "-f", "flv", file},
                              {}, 25);
        });
    }
    // Asks without waiting, since the script polls it on the window thread, where a blocking get()
    // would hold up the window's events. valid() is false until PullStream has run.
    bool Pulled() { return pull.valid() && pull.wait_for(0s) == std::future_status::ready; }
    // get() empties the future, so this can be called once for each PullStream; a second call
    // fails at valid(). It belongs after RunProgram, as probing and decoding take time the window
    // thread should not lose.
    void ExpectPulledH264AndAac() {
        ASSERT_TRUE(pull.valid());
        ProcessResult r = pull.get();
        EXPECT_EQ(r.exitCode, 0) << r.All();
        nlohmann::json probe = Probe(pulledFile);
        ASSERT_TRUE(probe.is_object()) << r.All();
        const nlohmann::json* video = StreamOf(probe, "video");
        const nlohmann::json* audio = StreamOf(probe, "audio");
        ASSERT_NE(video, nullptr);
        ASSERT_NE(audio, nullptr);
        EXPECT_EQ((*video)["codec_name"], "h264");
        EXPECT_EQ((*video)["width"], 640);
        EXPECT_EQ((*audio)["codec_name"], "aac");
        // Decodes: pictures came back, not only the headers.
        EXPECT_GT(DecodeVideoRGB(pulledFile, 640, 360).size(), 30u);
    }

    // The mode alone is not enough: the engine must be running and the room list closed as well.
    // With main null outside RunProgram, it answers false.
    bool Live() const {
        return main && main->GetMode() == CFrameWindow::kModeNetworkLive && App &&
               App->IsRunning() && !CLivesWnd::Current();
    }
    // The engine runs in preview as in a live, so the mode tells them apart; the startplay button
    // on the screen shows that the window has switched its controls back too.
    bool Previewing() const {
        return main && main->GetMode() == CFrameWindow::kModePreview && App && App->IsRunning() &&
               Visible(main->FindControl("startplay"));
    }
    QString Chat() const {
        auto* view = main ? main->FindControl<CRichEditUI>("view_richedit") : nullptr;
        return view ? view->toPlainText() : QString();
    }
    bool ChatHas(const char* utf8) const { return Chat().contains(QString::fromUtf8(utf8)); }
    // The colour of the first character of the chat panel's line that starts with `start`.
    QColor ChatLineColor(const QString& start) const {
        auto* view = main->FindControl<CRichEditUI>("view_richedit");
        for (QTextBlock b = view->document()->begin(); b.isValid(); b = b.next()) {
            if (!b.text().startsWith(start))
                continue;
            QTextCursor c(b);
            // charFormat() describes the character before the cursor, so the cursor stands one
            // past the start: for a line beginning at position 40 it is set to 41 and gives the
            // colour of character 40.
            c.setPosition(b.position() + 1);
            return c.charFormat().foreground().color();
        }
        // An invalid colour, which equals none of the expected ones, so a missing line fails the
        // check.
        return {};
    }
    void Shot(QWidget* window, const char* name) {
        // Painted and handed to the X server now, not at the next turn of the loop.
        window->repaint();
        const QString path = SaveScreenshot(window, QString::fromLatin1(name));
        EXPECT_FALSE(path.isEmpty()) << name;
        std::printf("screenshot %s\n", path.toUtf8().constData());
    }
    // Shown and mapped: clicks land on it and the X server has its pixels.
    static bool Visible(const QWidget* w) {
        // isVisible() turns true on show(), before the X server has mapped the window; isExposed()
        // follows later. A widget without a native window of its own has no windowHandle() and
        // counts as not visible here.
        return w && w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed();
    }
    static bool Focused(const char* control) {
        CLoginWnd* login = CLoginWnd::Current();
        return login && login->FindControl(control) && login->FindControl(control)->hasFocus();
    }
    static std::string LoginText(const char* control) {
        CLoginWnd* login = CLoginWnd::Current();
        return login ? GetText(login->FindControl(control)).toStdString() : std::string();
    }

    // Destroyed in reverse order: the futures first, each waiting for its std::async task, then
    // the simulator, the broker and, after them, the folder that holds the pulled file and the
    // logs.
    std::unique_ptr<TempDir> home;
    XInput input;
    TestBroker broker;
    std::unique_ptr<SimProcess> sim;
    CClientContext* api = nullptr;
    CFrameWindow* main = nullptr;
    std::future<ProcessResult> pull;
    std::string pulledFile;
    std::future<nlohmann::json> afterStop;
    std::string diagnosticLog; // of the last program run
};

// Two program starts in one folder: the first goes live, chats and stops, the second looks at what
// was remembered. Steps capture locals such as viewers by reference, which holds because
// RunProgram returns before they go out of scope.
TEST_F(LiveWindowTest, LogInPickTheSecondRoomGoLiveChatAndStop) {
    ASSERT_TRUE(broker.Start()) << broker.Error();
    ASSERT_TRUE(StartPlatform()) << sim->Output();
    Setting("listenaddr", broker.Url());
    std::unique_ptr<TestSubscriber> viewers;
    Script s = MakeScript();
    LogInAndGoLive(s, true);
    s.Do("pull the stream and listen in the room's group",
         [&] {
             // group502 belongs to the second room, so this shows that the click on row 1 counted
             // and not the preselected row 0.
             EXPECT_EQ(api->ImGroupId(), "group502");
             PullStream();
             viewers = std::make_unique<TestSubscriber>(broker, "group502", 2);
         })
        .Then(
            "the chat joined", [&] { return ChatHas("聊天室已经进入"); },
            [&] {
                EXPECT_TRUE(Chat().startsWith(QString::fromUtf8("系统通知")))
                    << Chat().toStdString();
                EXPECT_EQ(GetText(main->FindControl("sysmsg_lab")), "Tidra提醒:正在直播中... ");
                // The broker passes this message only to those subscribed at that moment, so the
                // viewer must be listening before the publish, or it would miss the first of the
                // two messages counted at the end.
                ASSERT_TRUE(viewers->WaitSubscribed(5000ms));
                EXPECT_TRUE(broker.Publish(
                    "group502",
                    R"({"type":2,"s_uid":"30001","s_nick":"观众甲","s_level":1,"extra":"主播晚上好"})"));
            })
        .Then(
            "the viewer's bullet chat", [&] { return ChatHas("观众甲 说:主播晚上好"); },
            [&] {
                EXPECT_EQ(ChatLineColor(QString::fromUtf8("弹幕通知")), QColor(220, 0, 0));
                input.Click(main->FindControl("input_richedit"));
            })
        .Then(
            "the chat input focused",
            [&] { return main->FindControl("input_richedit")->hasFocus(); },
            [&] { input.Type("hello viewers"); })
        .Then(
            "the reply typed",
            [&] {
                return main->FindControl<CRichEditUI>("input_richedit")->toPlainText() ==
                       "hello viewers";
            },
            [&] { input.Click(main->FindControl("sendmsgbtn")); })
        .Then(
            "the stream pulled", [&] { return Pulled(); },
            [&] {
                // The status line follows the live session.
                EXPECT_TRUE(GetText(main->FindControl("sysmsg_status"))
                                .startsWith(QString::fromUtf8("模式:网络直播 时间:")))
                    << GetText(main->FindControl("sysmsg_status")).toStdString();
                Shot(main, "main-window-live-with-chat");
                input.Click(main->FindControl("stopplay"));
            },
            30)
        .Then(
            "back in preview", [&] { return Previewing(); },
            [&] {
                EXPECT_NE(GetText(main->FindControl("sysmsg_lab")), "Tidra提醒:正在直播中... ");
                // The stop ended the publishing: a player of the room's stream now gets
                // nothing (nginx-rtmp keeps a player of an unpublished stream waiting).
                afterStop =
                    std::async(std::launch::async, [url = api->RtmpPush()] { return Probe(url); });
            })
        .Then(
            "the stream probed after the stop",
            [&] { return afterStop.wait_for(0s) == std::future_status::ready; },
            [&] { QTimer::singleShot(0, main, [&] { main->Close(0); }); }, 30);
    RunProgram(s);
    EXPECT_TRUE(s.Finished()) << s.Current();
    ExpectPulledH264AndAac();
    ASSERT_TRUE(afterStop.valid());
    EXPECT_EQ(StreamOf(afterStop.get(), "video"), nullptr) << "still published after the stop";

    // The diagnostic log tells the steps of the live in order, and never the password.
    const std::string log = ReadFileBytes(diagnosticLog);
    // Each search starts where the line before was found, so a line that occurs only earlier in
    // the log counts as missing. With the login line at 400, a room list line at 900 is found by
    // the search from 400, while one at 200 is not.
    size_t at = 0;
    for (const char* line :
         {"CFrameWindow::OnLoginNick(OK)\r\n", "CLivesWnd::GetLivesPlayerList\r\n",
          "CClientContext->GetNickServerLivePlayer(OK)\r\n",
          "CFrameWindow::OnStartNetPlayer(OK)\r\n",
          "CDMSIMServer::LoginDMS(pubkey,subkey,group) OK\r\n"}) {
        at = log.find(line, at);
        EXPECT_NE(at, std::string::npos) << line << " not found in order in:\n" << log;
        if (at == std::string::npos)
            break;
    }
    EXPECT_EQ(log.find(kDemoPassword), std::string::npos) << log;
    ASSERT_NE(viewers, nullptr);
    std::vector<std::string> heard = viewers->Payloads(5000ms);
    // The viewer hears the whole group: heard[0] is the message this test published, heard[1] the
    // host's reply, typed only after the first had appeared in the panel.
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_NE(heard[1].find("hello viewers"), std::string::npos) << heard[1];

    // The next start offers the remembered login; the password is not in the file as typed.
    const std::string ini = ReadFileBytes(ApplicationFile::Path());
    EXPECT_NE(ini.find(kDemoMobile), std::string::npos) << ini;
    EXPECT_EQ(ini.find(kDemoPassword), std::string::npos) << ini;
    // Same folder, new start: the fields must come filled from what the first start stored,
    // without typing. Closing the login window instead of logging in still leads to the main
    // window.
    Script again = MakeScript();
    again
        .Then(
            "the login window of the next start", [] { return Visible(CLoginWnd::Current()); },
            [&] {
                EXPECT_EQ(LoginText("loginuseredit"), kDemoMobile);
                EXPECT_EQ(LoginText("loginpassedit"), kDemoPassword);
                CLoginWnd::Current()->Close(0);
            })
        .Then(
            "the main window", [&] { return !CLoginWnd::Current() && Visible(main); },
            [&] { QTimer::singleShot(0, main, [&] { main->Close(0); }); });
    RunProgram(again);
    EXPECT_TRUE(again.Finished()) << again.Current();
}

TEST_F(LiveWindowTest, TheDemoAudienceLivensTheChatPanelOnceTheHostIsLive) {
    ASSERT_TRUE(broker.Start()) << broker.Error();
    // The audience comes from the simulator alone; the test publishes nothing. Its first message
    // is due after 4000 ms and the others 250 ms apart, so the tenth would come at 6.25 s.
    ASSERT_TRUE(StartPlatform(
        "", {"--viewer-chat", "--viewer-start-ms", "4000", "--viewer-every-ms", "250"}))
        << sim->Output();
    Setting("listenaddr", broker.Url());
    Script s = MakeScript();
    LogInAndGoLive(s);
    // The audience starts seconds after the live start, well after the chat group is joined
    // on the local broker (the broker keeps nothing sent before the join).
    // The audience's last message, after its chat, gifts and red packet.
    s.Then(
         "the audience's messages", [&] { return ChatHas("已下单,期待发货"); },
         [&] {
             // EXPECT and not ASSERT, so one run names every missing line and the stop button is
             // still clicked.
             for (const char* line :
                  {"聊天室已经进入", "主播好!今天有什么新品?", "阿明 说:来了来了",
                   "糖糖 赠送了一个 玫瑰花", "小雨 给您打赏了一个 6.66元", "Lily 赠送了一个 火箭"})
                 EXPECT_TRUE(ChatHas(line)) << line << " not in:\n" << Chat().toStdString();
             EXPECT_EQ(ChatLineColor(QString::fromUtf8("红包通知")), QColor(220, 0, 0));
             Shot(main, "main-window-live-demo-audience");
             input.Click(main->FindControl("stopplay"));
         },
         30)
        .Then(
            "back in preview", [&] { return Previewing(); },
            [&] { QTimer::singleShot(0, main, [&] { main->Close(0); }); });
    RunProgram(s);
    EXPECT_TRUE(s.Finished()) << s.Current();
}

TEST_F(LiveWindowTest, SwitchingTheAccountWhileLiveEndsTheLiveAndTheChatFirst) {
    ASSERT_TRUE(broker.Start()) << broker.Error();
    ASSERT_TRUE(StartPlatform()) << sim->Output();
    Setting("listenaddr", broker.Url());
    Script s = MakeScript();
    LogInAndGoLive(s);
    s.Then(
         "the chat joined", [&] { return ChatHas("聊天室已经进入"); },
         [&] {
             // The chat must be subscribed first; otherwise finding it disconnected after the
             // switch would not show that the switch ended it. The click on loadbtn is what asks
             // for another account during the live.
             ASSERT_TRUE(main->Messaging().IsSubscribed());
             input.Click(main->FindControl("loadbtn"));
         })
        .Then(
            "the login window over a stopped live", [&] { return Visible(CLoginWnd::Current()); },
            [&] {
                // Chat and the live ended before the login window came; the engine is back
                // to preview and the host is logged out.
                EXPECT_EQ(main->GetMode(), CFrameWindow::kModePreview);
                EXPECT_TRUE(App->IsRunning());
                EXPECT_FALSE(main->Messaging().IsConnected());
                EXPECT_NE(api->LoggedIn(), 1);
                EXPECT_NE(GetText(main->FindControl("sysmsg_lab")), "Tidra提醒:正在直播中... ");
                // The probe may wait long on a stream nobody publishes, so it runs on a thread of
                // its own and the script only looks whether it has finished.
                afterStop =
                    std::async(std::launch::async, [url = api->RtmpPush()] { return Probe(url); });
                input.Click(CLoginWnd::Current()->FindControl("closebtn"));
            })
        .Then(
            "the main window, not logged in",
            [&] { return !CLoginWnd::Current() && Visible(main); },
            [&] {
                EXPECT_EQ(GetText(main->FindControl("niceid_lab")), "未登录");
                EXPECT_TRUE(Visible(main->FindControl("startplay")));
            })
        .Then(
            "the stream probed after the switch",
            [&] { return afterStop.wait_for(0s) == std::future_status::ready; },
            [&] { QTimer::singleShot(0, main, [&] { main->Close(0); }); }, 30);
    RunProgram(s);
    EXPECT_TRUE(s.Finished()) << s.Current();
    ASSERT_TRUE(afterStop.valid());
    EXPECT_EQ(StreamOf(afterStop.get(), "video"), nullptr) << "still published after the switch";
}

TEST_F(LiveWindowTest, CodeLoginOnTheScreenWithItsCountdown) {
    ASSERT_TRUE(broker.Start()) << broker.Error();
    ASSERT_TRUE(StartPlatform()) << sim->Output();
    // These ask Current() afresh at every call and do not check for null, so use them only in
    // steps where the login window is known to be open. The steps capture them by reference; both
    // outlive RunProgram.
    auto login = [] { return CLoginWnd::Current(); };
    auto authButton = [login] { return login()->FindControl<QAbstractButton>("authbtn"); };
    Script s = MakeScript();
    s.Then(
         "the login window", [] { return Visible(CLoginWnd::Current()); },
         [&] { login()->activateWindow(); })
        .Then(
            "the login window active", [&] { return login()->isActiveWindow(); },
            [&] { input.Click(login()->FindControl("forgetbtn")); })
        .Then(
            "the code rows",
            [&] {
                return login()->CurrentMode() == CLoginWnd::kCodeMode &&
                       login()->FindControl("loginauthedit")->isVisible();
            },
            [&] {
                Shot(login(), "login-code");
                input.Click(login()->FindControl("loginuseredit"));
            })
        .Then(
            "the mobile field focused", [] { return Focused("loginuseredit"); },
            [&] { input.Type(kDemoMobile); })
        .Then(
            "the mobile typed", [] { return LoginText("loginuseredit") == kDemoMobile; },
            [&] { input.Click(authButton()); })
        // The window's own one-second timer, as the host sees it.
        .Then(
            "the countdown", [&] { return authButton()->text() == "59 s"; },
            [&] {
                EXPECT_FALSE(authButton()->isEnabled());
                // The platform's own text.
                EXPECT_EQ(LoginText("loginoutlab"), "验证码已发送至138****0001");
                Shot(login(), "login-countdown");
                input.Click(login()->FindControl("loginauthedit"));
            })
        .Then(
            "the code field focused", [] { return Focused("loginauthedit"); },
            [&] { input.Type(kDemoCode); })
        .Then(
            "the code typed", [] { return LoginText("loginauthedit") == kDemoCode; },
            [&] { input.Click(login()->FindControl("loginbtn")); })
        .Then(
            "logged in and the main window back",
            [&] { return !CLoginWnd::Current() && api->LoggedIn() == 1 && Visible(main); },
            [&] {
                EXPECT_EQ(GetText(main->FindControl("niceid_lab")), "小美优选");
                QTimer::singleShot(0, main, [&] { main->Close(0); });
            });
    RunProgram(s);
    EXPECT_TRUE(s.Finished()) << s.Current();
}

TEST_F(LiveWindowTest, ALoginThatFailsIsSaidInTheWindowWhichStaysUsable) {
    // rawReply is read only when platform is "raw" and is null otherwise. The password pointers
    // come from string literals or from kDemoPassword, which lives to the end of the process, so
    // they stay valid through the loop.
    struct Case {
        const char* what;
        const char* platform; // "sim", "dead" or "raw" (the reply below)
        const char* password;
        const char* rawReply;
        const char* message;
    };
    const Case cases[] = {
        {"a wrong password", "sim", "not-the-password", nullptr, "登录失败:密码错误"},
        {"the platform down", "dead", kDemoPassword.c_str(), nullptr,
         "登录失败:无法连接平台或平台没有有效回复,请检查网络后重试"},
        {"a reply that is not JSON", "raw", kDemoPassword.c_str(), "{this is not json}",
         "登录失败:平台回复无法识别,请稍后重试"},
    };
    ASSERT_TRUE(broker.Start()) << broker.Error();
    ASSERT_TRUE(StartPlatform()) << sim->Output();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared inside the loop and outside the branch below, so the scripted server outlives
        // RunProgram and ends with its case.
        std::unique_ptr<RawHttpServer> raw;
        if (c.platform == std::string("dead")) {
            Setting("apiaddr", DeadServerUrl());
        } else if (c.platform == std::string("raw")) {
            raw = std::make_unique<RawHttpServer>();
            raw->SetReply("/v1/account/login", RawHttpServer::Whole(c.rawReply));
            Setting("apiaddr", raw->Url());
        } else {
            // The address stays in the Application.ini between starts, so each case writes its
            // own, this one too.
            Setting("apiaddr", sim->Url());
        }
        auto login = [] { return CLoginWnd::Current(); };
        Script s = MakeScript();
        s.Then(
             "the login window", [] { return Visible(CLoginWnd::Current()); },
             [&] { login()->activateWindow(); })
            .Then(
                "the login window active", [&] { return login()->isActiveWindow(); },
                [&] { input.Click(login()->FindControl("loginuseredit")); })
            .Then(
                "the mobile field focused", [] { return Focused("loginuseredit"); },
                [&] {
                    login()->FindControl<QLineEdit>("loginuseredit")->clear();
                    input.Type(kDemoMobile);
                })
            .Then(
                "the mobile typed", [] { return LoginText("loginuseredit") == kDemoMobile; },
                [&] { input.Click(login()->FindControl("loginpassedit")); })
            .Then(
                "the password field focused", [] { return Focused("loginpassedit"); },
                [&] {
                    login()->FindControl<QLineEdit>("loginpassedit")->clear();
                    input.Type(c.password);
                })
            .Then(
                "the password typed", [&] { return LoginText("loginpassedit") == c.password; },
                [&] { input.Click(login()->FindControl("loginbtn")); })
            .Then(
                "the failure said",
                [&] {
                    // Waits for the prefix the three messages share and compares the whole text in
                    // the action, so a wrong message is reported as a difference and not as a step
                    // that did not come.
                    return QString::fromStdString(LoginText("loginoutlab")).startsWith("登录失败");
                },
                [&] {
                    EXPECT_EQ(LoginText("loginoutlab"), c.message);
                    EXPECT_TRUE(login()->FindControl("loginbtn")->isEnabled());
                    EXPECT_NE(api->LoggedIn(), 1);
                    // Still usable: the host can switch to the code rows.
                    input.Click(login()->FindControl("forgetbtn"));
                })
            .Then(
                "the code rows", [&] { return login()->CurrentMode() == CLoginWnd::kCodeMode; },
                [&] { input.Click(login()->FindControl("closebtn")); })
            .Then(
                "the main window, not logged in",
                [&] { return !CLoginWnd::Current() && Visible(main); },
                [&] {
                    EXPECT_EQ(GetText(main->FindControl("niceid_lab")), "未登录");
                    QTimer::singleShot(0, main, [&] { main->Close(0); });
                });
        RunProgram(s);
        EXPECT_TRUE(s.Finished()) << s.Current();
    }
}

TEST_F(LiveWindowTest, TheLiveGoesOnWhenChatCannotAndTheWindowKeepsItsPace) {
    // pubKey null leaves the stored key as it is. The case that stops the broker must stay last,
    // since nothing starts it again.
    struct Case {
        const char* what;
        bool brokerUp;
        const char* pubKey;
        const char* notice;
    };
    const Case cases[] = {
        {"the broker refuses the keys", true, "not-the-key",
         "聊天室拒绝了登录,聊天暂不可用,直播不受影响"},
        {"the broker is down", false, nullptr,
         "聊天室暂时无法连接,聊天暂不可用,直播不受影响,正在自动重试"},
    };
    ASSERT_TRUE(broker.Start()) << broker.Error();
    ASSERT_TRUE(StartPlatform()) << sim->Output();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.brokerUp)
            broker.Stop();
        Setting("listenaddr", broker.Url());
        if (c.pubKey)
            Setting("pubkey", c.pubKey);
        std::unique_ptr<EventGapMeter> meter;
        Script s = MakeScript();
        LogInAndGoLive(s);
        s.Do("pull",
             [&] {
                 // Made in this step for two reasons: its timer belongs to the thread that creates
                 // it, and it must not count the engine's start, which takes time on the window
                 // thread and is printed apart.
                 meter = std::make_unique<EventGapMeter>();
                 PullStream();
             })
            .Then(
                "chat said unavailable", [&] { return ChatHas(c.notice); }, nullptr)
            .Then(
                "the stream pulled", [&] { return Pulled(); },
                [&] {
                    std::printf("%s: while live, longest gap between the window thread's "
                                "timer ticks %lld ms (%d ticks); the engine's start took %.0f "
                                "ms on the window thread\n",
                                c.what, Milliseconds(meter->Longest()), meter->Ticks(),
                                main->LongestEngineCallMs());
                    // A chat login that blocked the window thread would show as a gap here.
                    EXPECT_LT(meter->Longest(), 1000ms);
                    EXPECT_TRUE(Live());
                    input.Click(main->FindControl("stopplay"));
                },
                30)
            .Then(
                "back in preview", [&] { return Previewing(); },
                [&] { QTimer::singleShot(0, main, [&] { main->Close(0); }); });
        // Both cases write to the same log, so this run's part begins at the size before it: 0 for
        // the first case, and if that one left 5000 bytes, the second searches from byte 5000.
        // Otherwise the first case's error line would satisfy the second.
        const size_t logBefore = diagnosticLog.empty() ? 0 : ReadFileBytes(diagnosticLog).size();
        RunProgram(s);
        EXPECT_TRUE(s.Finished()) << s.Current();
        ExpectPulledH264AndAac();
        // The failed chat login is logged, and the keys it used are not.
        const std::string log = ReadFileBytes(diagnosticLog).substr(logBefore);
        EXPECT_NE(log.find("CDMSIMServer::LoginDMS(pubkey,subkey,group) Error\r\n"),
                  std::string::npos)
            << log;
        if (c.pubKey) {
            EXPECT_EQ(log.find(c.pubKey), std::string::npos) << log;
            // Replaces the refused key, which would otherwise stay in the Application.ini and
            // carry over to the next case.
            Setting("pubkey", "vqpx");
        }
    }
}

TEST_F(LiveWindowTest, ChatComesBackByItselfAfterTheBrokerRestarts) {
    ASSERT_TRUE(broker.Start()) << broker.Error();
    ASSERT_TRUE(StartPlatform()) << sim->Output();
    // Written once before the start: after the restart the program can only come back if the
    // broker listens at this same address.
    Setting("listenaddr", broker.Url());
    Script s = MakeScript();
    LogInAndGoLive(s);
    s.Then(
         "the chat joined", [&] { return ChatHas("聊天室已经进入"); }, [&] { broker.Stop(); })
        .Then(
            "chat said lost", [&] { return ChatHas("聊天室连接已断开,正在重新连接"); },
            [&] { EXPECT_TRUE(broker.Start()) << broker.Error(); })
        .Then(
            "chat said back", [&] { return ChatHas("聊天室连接已恢复"); },
            [&] {
                EXPECT_TRUE(Live());
                // A message published now shows that the group was subscribed again, which the
                // notice of a restored connection alone would not.
                EXPECT_TRUE(broker.Publish(
                    "group502",
                    R"({"type":18,"s_uid":"30002","s_nick":"观众乙","extra":"又连上了"})"));
            },
            45)
        .Then(
            "a message after the restart", [&] { return ChatHas("又连上了"); },
            [&] { input.Click(main->FindControl("stopplay")); })
        .Then(
            "back in preview", [&] { return Previewing(); },
            [&] { QTimer::singleShot(0, main, [&] { main->Close(0); }); });
    RunProgram(s);
    EXPECT_TRUE(s.Finished()) << s.Current();
}

TEST_F(LiveWindowTest, APushAddressTheServerRefusesEndsTheLiveWithItsMessage) {
    // nginx-rtmp closes the connection of a publisher to an application it does not have.
    const std::string refused =
        "rtmp://127.0.0.1:" + std::string(std::getenv("TIDRA_RTMP_PORT")) + "/no-such-app";
    ASSERT_TRUE(broker.Start()) << broker.Error();
    ASSERT_TRUE(StartPlatform(refused)) << sim->Output();
    Setting("listenaddr", broker.Url());
    QString text, caption;
    // Keeps the text and title of the message box, then closes it, as no step of the script does.
    // The Close is queued through a zero timer so that it runs after this observer has returned,
    // and the box as the timer's context drops it if the box goes first.
    SetMessageBoxObserver([&](CMessageBoxWnd& box) {
        text = GetText(box.FindControl("MessageText"));
        caption = GetText(box.FindControl("MessageTitle"));
        QTimer::singleShot(0, &box, [&box] { box.Close(1); });
    });
    Script s = MakeScript();
    // The live may already be over by the time the room list has gone.
    LogInAndGoLive(s, false, false);
    // The text is filled by the observer, so this waits for the box itself and not for the mode,
    // which alone would not show that the host was told.
    s.Then(
         "the message", [&] { return !text.isEmpty(); }, nullptr, 30)
        .Then(
            "back in preview", [&] { return Previewing(); },
            [&] { QTimer::singleShot(0, main, [&] { main->Close(0); }); });
    RunProgram(s);
    EXPECT_TRUE(s.Finished()) << s.Current();
    EXPECT_TRUE(text.startsWith(QString::fromUtf8("Tidra提醒: 网络帧异常,直播已经停止")))
        << text.toStdString();
    EXPECT_EQ(caption, "错误请求");
}

} // namespace
