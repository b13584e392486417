// The chat panel of the main window against a real mosquitto and the platform simulator:
// the host logs in and starts a room's live session, the window joins the room's group at
// network-live start, what the audience publishes there shows as titled, indented notices,
// and what the host types goes out as a chat message (offscreen, driven by control name;
// no session is started, the messaging does not need one).
#include <QProcess>
#include <QRegularExpression>
#include <QTextBlock>
#include <gtest/gtest.h>
#include <memory>

#include "app/app_paths.h"
#include "app/application_file.h"
#include "app/settings.h"
#include "base/log.h"
#include "base/os.h"
#include "base/paths.h"
#include "base/text_convert.h"
#include "im/chat_text.h"
#include "im/dms_message.h"
#include "net/client_context.h"
#include "temp_dir.h"
#include "test_broker.h"
#include "ui/controls.h"
#include "ui/frame_window.h"
#include "ui/rich_edit.h"
#include "ui_test_app.h"

using namespace std::chrono_literals;

namespace {

class ChatPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(TestApp(), nullptr);
        if (!broker.Start())
            GTEST_SKIP() << "mosquitto is needed: " << broker.Error();
        InitXT("", "DebugAlloc");
        SetAppPath(home.str());
        setenv("HOME", (home / "user").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        CreateProgramDirectories();
        if (const char* d = std::getenv("DISPLAY"))
            savedDisplay = d;
        unsetenv("DISPLAY");
        OSWriteFileAtomic(home / "profiles/Test.ini", "[Video]\nFPS=30\n");
        OSWriteFileAtomic(home / "global.ini", "[General]\nProfile=Test\nLastAppVersion=1106\n");
        OpenGlobalSettings();
        ChooseProfile();

        std::string simUrl = StartSimulator();
        if (simUrl.empty())
            GTEST_SKIP() << "the platform simulator did not start: "
                         << sim.readAllStandardError().toStdString();
        ASSERT_TRUE(ApplicationFile::WriteString("apiaddr", simUrl));
        ASSERT_TRUE(ApplicationFile::WriteString("listenaddr", broker.Url()));
        client = std::make_unique<CClientContext>();
        SetClientContext(client.get());
        ASSERT_TRUE(client->LoginWithPassword("13800000001", "demo1234"));
        client->SetLoggedIn(1);
        std::vector<UserLivesElement> rooms;
        ASSERT_TRUE(client->GetNickServerLives(rooms));
        ASSERT_FALSE(rooms.empty());
        ASSERT_TRUE(client->GetNickServerLivePlayer(rooms[0].id));
        group = client->ImGroupId();
        ASSERT_FALSE(group.empty());
    }
    void TearDown() override {
        window.reset();
        if (sim.state() != QProcess::NotRunning) {
            sim.terminate();
            sim.waitForFinished(5000);
        }
        SetClientContext(nullptr);
        client.reset();
        CloseSettings();
        if (!savedDisplay.empty())
            setenv("DISPLAY", savedDisplay.c_str(), 1);
    }

    // The simulator with the demo accounts on a port of its own; its address, or empty.
    std::string StartSimulator() {
        const QString data = QStringLiteral(TIDRA_DATA_DIR "/platform-sim");
        sim.start(QStringLiteral(TIDRA_BINARY_DIR "/tools/platform-sim/tidra-platform-sim"),
                  {"--port", "0", "--data", data + "/demo.json", "--images", data + "/images"});
        // Its first line names the address: "... listening on http://127.0.0.1:PORT".
        QByteArray line;
        while (!line.contains('\n') && sim.waitForReadyRead(10000))
            line += sim.readAllStandardOutput();
        int at = line.indexOf("listening on ");
        if (at < 0)
            return {};
        return line.mid(at + 13).trimmed().toStdString();
    }

    // The window at network-live start, joined to the room's group.
    CFrameWindow& OpenJoined() {
        window = std::make_unique<CFrameWindow>();
        EXPECT_TRUE(window->Create(nullptr, "Tidra", 0)) << window->SkinError().toStdString();
        view = window->FindControl<CRichEditUI>("view_richedit");
        window->Send(WindowMessage::NetworkLiveStart);
        // The group is joined on the chat client's worker; the system notice follows as a
        // message to the window.
        EXPECT_TRUE(PumpUntil(
            [&] { return window->Messaging().IsSubscribed() && view && Notices() >= 1; }, 20))
            << "the window did not join " << group;
        return *window;
    }
    // Notices in the panel so far: each is a title block and a body block.
    int Notices() const { return (view->document()->blockCount() - 1) / 2; }

    struct Shown {
        QString title, stamp, body;
        QColor titleColor, bodyColor;
        bool bTitleLink = false, bTitleUnderlined = true;
        double titleIndent = -1, bodyIndent = -1;
    };
    Shown NoticeAt(int index) const {
        QTextBlock title = view->document()->findBlockByNumber(2 * index);
        QTextBlock body = title.next();
        Shown s;
        static const QRegularExpression stamp("^(.*)(\\[\\d\\d:\\d\\d:\\d\\d\\])$");
        QRegularExpressionMatch m = stamp.match(title.text());
        s.title = m.hasMatch() ? m.captured(1) : title.text();
        s.stamp = m.captured(2);
        s.body = body.text();
        QTextCursor c(title);
        c.setPosition(title.position() + 1);
        s.titleColor = c.charFormat().foreground().color();
        s.bTitleLink = c.charFormat().isAnchor();
        s.bTitleUnderlined = c.charFormat().fontUnderline();
        c.setPosition(body.position() + 1);
        s.bodyColor = c.charFormat().foreground().color();
        s.titleIndent = title.blockFormat().leftMargin();
        s.bodyIndent = body.blockFormat().leftMargin();
        return s;
    }

    TempDir home;
    std::string savedDisplay;
    TestBroker broker;
    QProcess sim;
    std::unique_ptr<CClientContext> client;
    std::string group;
    std::unique_ptr<CFrameWindow> window;
    CRichEditUI* view = nullptr;
};

TEST_F(ChatPanelTest, TheGroupsMessagesShowAsTheirNotices) {
    OpenJoined();
    ASSERT_EQ(Notices(), 1);
    Shown joined = NoticeAt(0);
    EXPECT_EQ(joined.title, "系统通知");
    EXPECT_EQ(joined.body, "聊天室已经进入");
    EXPECT_EQ(joined.titleColor, QColor(229, 123, 232));
    EXPECT_EQ(joined.bodyColor, QColor(255, 51, 0));

    struct Case {
        const char* payload; // as the audience's clients publish it (UTF-8 JSON)
        const char* title;   // empty: the message is dropped
        const char* body;
    } cases[] = {
        {R"({"type":1,"s_uid":"7","s_nick":"李四","extra":"火箭"})", "礼物通知",
         "李四 赠送了一个 火箭 "},
        {R"({"type":2,"s_uid":"9","s_nick":"\u5f20\u4e09","extra":"这件外套还有吗"})", "弹幕通知",
         "张三 说:这件外套还有吗 "},
        {R"({"type":18,"s_uid":"9","s_nick":"小王","extra":"主播晚上好"})", "小王", "主播晚上好"},
        {R"({"type":25,"s_uid":"5","s_nick":"老顾客","extra":"8.88元"})", "红包通知",
         "老顾客 给您打赏了一个 8.88元  大小的红包"},
        {R"({"type":7,"s_uid":"5","s_nick":"x","extra":"unknown type"})", "", ""},
        {R"({"type":18,"s_uid":"5","s_nick":"x"})", "", ""},
        {R"({"type":18,"s_uid":"","s_nick":"x","extra":"no sender"})", "", ""},
        {"not json", "", ""},
    };
    int expected = 1;
    for (const Case& c : cases) {
        ASSERT_TRUE(broker.Publish(group, c.payload)) << c.payload;
        if (*c.title)
            ++expected;
    }
    // The broker keeps the order of one topic: once this one shows, the others were handled.
    ASSERT_TRUE(broker.Publish(group, R"({"type":18,"s_uid":"1","s_nick":"end","extra":"end"})"));
    ++expected;
    ASSERT_TRUE(PumpUntil([&] { return Notices() >= expected; }, 10)) << Notices();
    EXPECT_EQ(Notices(), expected);

    int index = 1;
    for (const Case& c : cases) {
        if (!*c.title)
            continue;
        SCOPED_TRACE(c.payload);
        Shown s = NoticeAt(index++);
        EXPECT_EQ(s.title.toStdString(), c.title);
        EXPECT_FALSE(s.stamp.isEmpty()) << "no [hh:mm:ss] after the title";
        EXPECT_EQ(s.body.toStdString(), c.body);
        EXPECT_EQ(s.titleColor, QColor(220, 0, 0));
        EXPECT_TRUE(s.bTitleLink);
        EXPECT_FALSE(s.bTitleUnderlined);
        EXPECT_EQ(s.bodyColor, QColor(0, 0, 0));
        EXPECT_DOUBLE_EQ(s.titleIndent, 0.0);
        EXPECT_NEAR(s.bodyIndent, view->TwipsToPixels(220), 0.01);
    }
}

TEST_F(ChatPanelTest, WhatTheHostTypesIsSentEscapedAndShownOnce) {
    CFrameWindow& w = OpenJoined();
    TestSubscriber subscriber(broker, group);
    ASSERT_TRUE(subscriber.WaitSubscribed(10s));
    const QString typed = QStringLiteral("今晚 8 点 \"秒杀\" C:\\new\\");
    auto* input = w.FindControl<CRichEditUI>("input_richedit");
    input->setPlainText(typed);
    w.SendNotify(w.FindControl("sendmsgbtn"), notify::kClick);
    EXPECT_TRUE(input->toPlainText().isEmpty()) << "the input is cleared after sending";

    std::vector<std::string> payloads = subscriber.Payloads(10s);
    ASSERT_EQ(payloads.size(), 1u);
    // Quotes and backslashes arrive escaped, so the text cannot add members of its own.
    EXPECT_NE(payloads[0].find(R"("extra": "今晚 8 点 \"秒杀\" C:\\new\\")"), std::string::npos)
        << payloads[0];
    DmsMessage sent = ParseDmsMessage(payloads[0]);
    EXPECT_EQ(sent.type, 18);
    EXPECT_EQ(sent.s_uid, client->UserId());
    EXPECT_EQ(QString::fromStdString(AnsiToUtf8(DecodeJsonEscapesAnsi(sent.extra))), typed);

    // The host's line comes back from the group like the audience's; the panel shows it once.
    ASSERT_TRUE(PumpUntil([&] { return Notices() >= 2; }, 10));
    Pump(0.5);
    EXPECT_EQ(Notices(), 2);
    Shown own = NoticeAt(1);
    EXPECT_EQ(own.title.toStdString(), AnsiToUtf8(DecodeUnicodeEscapes(client->Nickname())));
    EXPECT_EQ(own.body, typed);

    // An empty input sends nothing.
    TestSubscriber quiet(broker, group);
    ASSERT_TRUE(quiet.WaitSubscribed(10s));
    w.SendNotify(w.FindControl("sendmsgbtn"), notify::kClick);
    EXPECT_TRUE(quiet.Payloads(1500ms).empty());
}

TEST_F(ChatPanelTest, WithoutTheGroupTheTypedTextStaysAndTheHostIsTold) {
    window = std::make_unique<CFrameWindow>();
    ASSERT_TRUE(window->Create(nullptr, "Tidra", 0)) << window->SkinError().toStdString();
    TestSubscriber subscriber(broker, group);
    ASSERT_TRUE(subscriber.WaitSubscribed(10s));
    auto* input = window->FindControl<CRichEditUI>("input_richedit");
    input->setPlainText("还没进入聊天室");
    window->SendNotify(window->FindControl("sendmsgbtn"), notify::kClick);
    EXPECT_EQ(input->toPlainText(), "还没进入聊天室");
    EXPECT_EQ(GetText(window->FindControl("sysmsg_lab")), "Tidra提醒:聊天室未连接,消息没有发出");
    EXPECT_TRUE(subscriber.Payloads(1500ms).empty());
}

} // namespace
