// The main window on the real X server (xcb) as a host meets it: the preview shows the
// captured screen, a local recording plays, the status bar counts, the level meter follows a
// tone, the volume popup leaves with the mouse, the chat panel fills. Screenshots of each
// go to <build>/screenshots.
#include <QAbstractButton>
#include <QElapsedTimer>
#include <QLabel>
#include <QSlider>
#include <QTimer>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/app_paths.h"
#include "app/application_file.h"
#include "app/settings.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/text_convert.h"
#include "core/zundra.h"
#include "im/chat_notice.h"
#include "im/dms_message.h"
#include "net/client_context.h"
#include "session_support.h"
#include "temp_dir.h"
#include "ui/controls.h"
#include "ui/elided_label.h"
#include "ui/frame_window.h"
#include "ui/level_meter.h"
#include "ui/list_ui.h"
#include "ui/message_box.h"
#include "ui/popup_widget.h"
#include "ui/render_view.h"
#include "ui/rich_edit.h"
#include "ui/window_seams.h"
#include "ui_test_app.h"
#include "x_screen.h"

namespace {

// Where the window stands: beside the painted region the preview captures.
constexpr int kWindowX = 660, kWindowY = 300;

// Fixture for tests that need a real display and sound service; without them a test is skipped,
// not failed. SetUp lays out a program home of its own and opens the settings from it, then a test
// calls Open for the window. The waiting helpers pump the event loop, because the window, its
// timers and its session go on only while events are handled.
class DeskTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY") || !std::getenv("PULSE_SERVER"))
            GTEST_SKIP() << "needs the Xvfb and PulseAudio of scripts/with-services";
        if (!TestApp(true))
            GTEST_SKIP() << "no X display for the xcb platform";
        InitXT("", "DebugAlloc");
        // The profile and the scenes have to be on disk before the settings are opened and the
        // window loads them.
        home.WriteProfile("", "", "[Audio Encoding]\nCodec=AAC\n");
        std::filesystem::create_directories(home.Path("save"));
        home.WriteScenes(ProgramHome::ScreenSource());
        SetAppPath(home.Path());
        setenv("HOME", home.Path("user").c_str(), 1);
        CreateProgramDirectories();
        OpenGlobalSettings();
        ChooseProfile();
        // The seams are global, so the whole table is kept and put back in TearDown; a handler set
        // by one test may capture that test's locals and must not reach the next.
        savedSeams = Seams();
        // The window asks for the login at its first show; these tests run logged out.
        Seams().showLogin = nullptr;
    }
    void TearDown() override {
        // The window goes first, while the settings and seams it was created with are still in
        // place.
        window.reset();
        Seams() = savedSeams;
        // The observer may hold pointers to a test's local variables, which are gone by now.
        SetMessageBoxObserver(nullptr);
        CloseSettings();
    }

    // The fixture owns the window and the reference is valid until TearDown or another Open.
    // Creation is checked with EXPECT because a fatal ASSERT cannot be used in a function that
    // returns a value.
    CFrameWindow& Open() {
        window = std::make_unique<CFrameWindow>();
        EXPECT_TRUE(window->Create(nullptr, "Tidra")) << window->SkinError().toStdString();
        window->move(kWindowX, kWindowY);
        window->raise();
        return *window;
    }
    // Waits for further frames, not for a total: if 40 are rendered at the call, 15 more means
    // reaching 55. Returns false when the time runs out.
    bool WaitFrames(uint32_t frames, double seconds) {
        // There may be no App yet when the window has just opened; the count then starts at 0, and
        // the predicate looks at App again on each poll.
        uint32_t start = App ? App->GetStreamStatistics().framesRendered : 0;
        return PumpUntil(
            [&] {
                return App && App->IsRunning() &&
                       App->GetStreamStatistics().framesRendered >= start + frames;
            },
            seconds);
    }
    // Taken from the X screen and not from the widget, so it holds what the display really shows,
    // window frame included. The short pump lets pending painting finish first.
    QImage WindowShot(const QString& name) {
        Pump(0.3);
        QImage shot = GrabScreen(window->frameGeometry());
        SaveScreenshot(shot, name);
        return shot;
    }
    // Answers the next message box with the button, keeping what it said.
    void Answer(const char* button, QString* text = nullptr, const QString& shotName = {}) {
        // Call this before the step that opens the box, since that step may not return until the
        // box is answered. The lambda runs after this method has returned, so it copies its
        // arguments, and the string behind the text pointer must outlive the box. The observer
        // stays set until another replaces it or TearDown clears it.
        SetMessageBoxObserver([=, this](CMessageBoxWnd& box) {
            if (text)
                *text = box.FindControl<QLabel>("MessageText")->text();
            // The click is delayed so that the box is on the screen for the screenshot and its own
            // event loop is running. With the box as context, the timer is dropped if the box is
            // destroyed earlier.
            QTimer::singleShot(400, &box, [&box, button, shotName] {
                if (!shotName.isEmpty())
                    SaveScreenshot(GrabScreen(box.frameGeometry()), shotName);
                box.FindControl<QAbstractButton>(button)->click();
            });
        });
    }

    ProgramHome home;
    WindowSeams savedSeams;
    std::unique_ptr<CFrameWindow> window;
};

// The preview child's pixels against the painted pattern, at points whose neighbourhood in
// the pattern is one colour (so scaling cannot blur them).
int MatchingPatternPoints(const QImage& screen, const QRect& preview, int& checked) {
    // Walks a grid over the captured region, leaves out points near an edge in the pattern and
    // compares the rest with the screen. The count of compared points goes back through the
    // reference, so that the caller can tell a good match from having had nothing to compare.
    int matching = 0;
    checked = 0;
    // The margin of 20 keeps the neighbours read 6 pixels away inside the region.
    for (int sy = 20; sy < kMovingTop - 20; sy += 37) {
        for (int sx = 20; sx < kCaptureWidth - 20; sx += 41) {
            uint8_t c[3], n[3];
            PatternPixel(sx, sy, c);
            bool flat = true;
            // Four neighbours, left, right, above and below, must each differ by less than 12
            // summed over the three channels: 4 + 4 + 3 passes, 4 + 4 + 4 does not.
            for (int d : {-6, 6}) {
                PatternPixel(sx + d, sy, n);
                flat = flat &&
                       std::abs(n[0] - c[0]) + std::abs(n[1] - c[1]) + std::abs(n[2] - c[2]) < 12;
                PatternPixel(sx, sy + d, n);
                flat = flat &&
                       std::abs(n[0] - c[0]) + std::abs(n[1] - c[1]) + std::abs(n[2] - c[2]) < 12;
            }
            if (!flat)
                continue;
            // Multiplying before dividing matters: the ratio alone would truncate to 0 for a
            // preview smaller than the capture. At half the width, sx = 61 lands 30 pixels from
            // the preview's left edge.
            int px = preview.x() + sx * preview.width() / kCaptureWidth;
            int py = preview.y() + sy * preview.height() / kCaptureHeight;
            QColor got = screen.pixelColor(px, py);
            ++checked;
            // Set this variable to print wanted and found colours for each compared point when a
            // match fails.
            if (std::getenv("TIDRA_DEBUG_PATTERN"))
                std::fprintf(stderr, "(%d,%d) want %d %d %d got %d %d %d\n", sx, sy, c[0], c[1],
                             c[2], got.red(), got.green(), got.blue());
            // The tolerance is per channel and wide enough for the small shifts that scaling and
            // colour conversion bring.
            if (std::abs(got.red() - c[0]) < 40 && std::abs(got.green() - c[1]) < 40 &&
                std::abs(got.blue() - c[2]) < 40)
                ++matching;
        }
    }
    return matching;
}

// Follows one session from preview to local recording and back, then inspects the recorded file.
// The order is fixed: the preview must be running before the start button is pressed, and what is
// needed from the recording session is read before the stop.
TEST_F(DeskTest, PreviewShowsTheDesktopAndALocalRecordingPlays) {
    ScreenPattern pattern;
    ASSERT_TRUE(pattern.Ok());
    CFrameWindow& w = Open();
    ASSERT_TRUE(WaitFrames(15, 60)) << "the preview session did not start";
    EXPECT_EQ(w.GetMode(), CFrameWindow::kModePreview);
    EXPECT_TRUE(w.FindControl("testplay")->isHidden());
    EXPECT_FALSE(w.FindControl("startplay")->isHidden());

    // The preview at the X level: the GL child shows the captured pattern.
    auto* view = w.FindControl<CRenderViewUI>("RenderView");
    // The child's rectangle is in screen coordinates, and the full-screen grab has the same
    // origin, so the points can be looked up without a shift.
    QRect child(view->ChildWidget()->mapToGlobal(QPoint(0, 0)), view->ChildWidget()->size());
    QImage screen = GrabScreen();
    SaveScreenshot(screen.copy(w.frameGeometry()), "main-preview");
    int checked = 0;
    int matching = MatchingPatternPoints(screen, child, checked);
    // Without this floor, 0 matches of 0 points would pass the next line.
    ASSERT_GT(checked, 10);
    // Nine in ten, rounded down: of 45 points 40 must match.
    EXPECT_GE(matching, checked * 9 / 10) << matching << " of " << checked << " points";

    // "startplay" logged out, pressed with the pointer: the local-recording question, OK.
    QString asked;
    // Installed before the click, as the question opens in answer to it.
    Answer("okbtn", &asked);
    QWidget* start = w.FindControl("startplay");
    QPoint at = start->mapToGlobal(start->rect().center());
    ASSERT_TRUE(ClickAt(at.x(), at.y()));
    ASSERT_TRUE(PumpUntil([&] { return !asked.isEmpty(); }, 30)) << "no question";
    // The text is stored when the box opens, before its button is pressed, so the change of mode
    // gets a wait of its own. A timeout here is reported by the mode check below.
    PumpUntil([&] { return w.GetMode() == CFrameWindow::kModeLocalRecording; }, 10);
    EXPECT_TRUE(asked.startsWith("当前没有加入网络模块")) << asked.toStdString();
    EXPECT_EQ(w.GetMode(), CFrameWindow::kModeLocalRecording);
    ASSERT_TRUE(App->IsRunning());
    EXPECT_TRUE(w.FindControl("startplay")->isHidden());
    EXPECT_FALSE(w.FindControl("stopplay")->isHidden());
    // The recording holds what was encoded from its first picture to the stop: that is the
    // time recorded (the session clock starts earlier, while the first sound is awaited).
    ASSERT_TRUE(PumpUntil([] { return App->GetStreamStatistics().framesEncoded > 0; }, 30));
    QElapsedTimer recordingClock;
    recordingClock.start();
    auto* status = w.FindControl<QLabel>("sysmsg_status");
    ASSERT_TRUE(PumpUntil([&] { return status->text().contains("时间:00:00:03"); }, 60))
        << status->text().toStdString();
    // The last digit is left open, because the clock may have moved on since the wait ended.
    EXPECT_TRUE(status->text().startsWith("模式:本地录播 时间:00:00:0"));
    EXPECT_TRUE(status->text().contains("FPS:"));
    EXPECT_TRUE(status->text().contains("丢帧:0"));
    EXPECT_TRUE(status->text().contains("kb/s"));
    EXPECT_EQ(w.FindControl<QLabel>("timelab")->text().left(7), "00:00:0");
    WindowShot("main-recording");

    // Path, statistics and elapsed time are taken before the stop, because afterwards App runs a
    // preview session and no longer this recording.
    std::string recording = App->GetRecordingPath();
    StreamStatistics atStop = App->GetStreamStatistics();
    double recordedSeconds = double(recordingClock.elapsed()) / 1000.0;
    // SendNotify runs the handler before it returns, so the new mode can be checked at once.
    window->SendNotify(w.FindControl("stopplay"), notify::kClick);
    EXPECT_EQ(w.GetMode(), CFrameWindow::kModePreview) << "stop goes back to preview";
    EXPECT_TRUE(App->IsRunning());
    EXPECT_TRUE(App->IsPreviewOnly());
    EXPECT_TRUE(w.FindControl("stopplay")->isHidden());

    ASSERT_FALSE(recording.empty()) << AppConfig().GetInt("Publish", "Mode") << " "
                                    << AppConfig().GetInt("Publish", "SaveToFile") << " "
                                    << AppConfig().GetString("Publish", "SavePath").value_or("");
    nlohmann::json probe = Probe(recording);
    ASSERT_FALSE(probe.is_null()) << recording;
    const nlohmann::json* video = StreamOf(probe, "video");
    const nlohmann::json* audio = StreamOf(probe, "audio");
    ASSERT_TRUE(video && audio);
    EXPECT_EQ((*video)["codec_name"], "h264");
    EXPECT_EQ((*audio)["codec_name"], "aac");
    // The probe reports the duration as a string, hence the conversion. The container's length is
    // compared with the clock started at the first encoded frame, with half a second of slack.
    double duration = std::stod(probe["format"]["duration"].get<std::string>());
    EXPECT_NEAR(duration, recordedSeconds, 0.5)
        << atStop.framesRendered << " frames rendered, " << atStop.framesEncoded << " encoded";
}

TEST_F(DeskTest, LevelMeterFollowsAToneAndRestsAtSilence) {
    CFrameWindow& w = Open();
    ASSERT_TRUE(WaitFrames(10, 60));
    auto* meter = w.FindControl<CLevelMeterUI>("desktop_meter");
    ASSERT_NE(meter, nullptr);
    // Starting from the floor means that the check below can pass only on a level really read from
    // the meter.
    float loudest = CLevelMeterUI::kFloorDb;
    {
        // The block limits the life of the tone: it is over before the wait for the fall back to
        // the floor begins.
        Tone tone(4);
        ASSERT_TRUE(tone.Ok());
        // The result is not checked here; the expectation after the block reports a meter that
        // never rose above -20 dB.
        PumpUntil(
            [&] {
                if (meter->Level())
                    loudest = std::max(loudest, *meter->Level());
                return loudest > -20.0f;
            },
            15);
        WindowShot("main-level-meter");
    }
    EXPECT_GT(loudest, -20.0f) << "the meter did not move with the tone";
    // After the tone (and the sink's latency) the meter falls back to its floor.
    EXPECT_TRUE(PumpUntil(
        [&] { return meter->Level() && *meter->Level() <= CLevelMeterUI::kFloorDb + 1; }, 15))
        << (meter->Level() ? *meter->Level() : 0);
}

TEST_F(DeskTest, VolumePopupOpensAtItsButtonAndClosesWhenTheMouseLeaves) {
    CFrameWindow& w = Open();
    Pump(0.3);
    QWidget* mic = w.FindControl("main_volumebtn");
    // The button's tag carries the volume, and the popup's slider is expected to start from it.
    SetTag(mic, 35);
    QPoint centre = mic->mapToGlobal(mic->rect().center());
    ASSERT_TRUE(ClickAt(centre.x(), centre.y()));
    CPopupWidget* popup = nullptr;
    // The popup is a child of the main window and appears some time after the click, so each poll
    // searches again and keeps what it finds.
    ASSERT_TRUE(PumpUntil([&] { return (popup = w.findChild<CPopupWidget*>()) != nullptr; }));
    // The guarded pointer turns null when the popup is deleted, so the checks below can ask about
    // it without touching a dead object. Hiding alone would not satisfy them.
    QPointer<CPopupWidget> alive(popup);
    EXPECT_EQ(popup->FindControl<QSlider>("Widget_slider")->value(), 35);
    Pump(0.3);
    QRect r = popup->frameGeometry();
    // Bottom-left corner at the button's left + 5, top - 5.
    QPoint button = mic->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(r.left(), button.x() + 5);
    // QRect's bottom is the last row inside, one less than the edge. For a button at y = 500 the
    // popup's edge is at 495 and bottom() gives 494; the extra 1 is rounding slack.
    EXPECT_NEAR(r.bottom() + 1, button.y() - 5, 1);
    SaveScreenshot(GrabScreen(r.adjusted(-80, -20, 80, 60)), "volume-popup");
    // The pointer must first be over the popup, as closing is tied to leaving it.
    MovePointer(r.center().x(), r.center().y());
    Pump(0.2);
    ASSERT_FALSE(alive.isNull()) << "the popup stays while the mouse is over it";
    // 150 pixels beyond the right edge is clearly outside, and staying at the same height avoids
    // crossing the button.
    MovePointer(r.right() + 150, r.center().y());
    EXPECT_TRUE(PumpUntil([&] { return alive.isNull(); })) << "the popup did not close";
}

TEST_F(DeskTest, VolumePopupClosesWhenTheFocusGoesElsewhere) {
    CFrameWindow& w = Open();
    Pump(0.3);
    QWidget* horn = w.FindControl("main_hornbtn");
    QPoint centre = horn->mapToGlobal(horn->rect().center());
    ASSERT_TRUE(ClickAt(centre.x(), centre.y()));
    CPopupWidget* popup = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (popup = w.findChild<CPopupWidget*>()) != nullptr; }));
    QPointer<CPopupWidget> alive(popup);
    // The popup has to hold the focus before the main window is activated, otherwise there would
    // be no loss of focus to react to. The guarded pointer is tested first because the popup may
    // vanish while events are pumped.
    ASSERT_TRUE(PumpUntil([&] { return alive && alive->isActiveWindow(); }))
        << "the popup takes the focus when it opens";
    // The pointer stays on the button, below the popup: only the focus moves, to the main
    // window (as a click there does under a window manager).
    w.activateWindow();
    EXPECT_TRUE(PumpUntil([&] { return alive.isNull(); })) << "the popup stayed without focus";
}

// The monitor width is passed in, so one X screen serves for the layouts of several displays. The
// widths 1367 and 1366 stand on either side of a step: one pixel less changes the window from
// 1224x760 to 1058x656.
TEST_F(DeskTest, EachDisplayWidthGivesItsSizeAndTheDeskStaysUsableAtTheSmallest) {
    CFrameWindow& w = Open();
    ASSERT_TRUE(WaitFrames(5, 60));
    struct Case {
        int monitorWidth, cx, cy, playlist;
        const char* shot;
    } cases[] = {
        {1367, 1224, 760, 291, nullptr},
        {1366, 1058, 656, 246, "main-1058x656"},
        {1280, 968, 600, 225, nullptr},
        {1024, 775, 470, 225, "main-775x470"},
    };
    // What a host must reach at every size, and the buttons among them that must not cover
    // each other.
    const char* reachable[] = {
        "RenderView",     "startplay",      "main_hornbtn",  "main_volumebtn", "main_windowbtn",
        "main_videobtn",  "main_bitmapbtn", "main_textbtn",  "scenelist1",     "view_richedit",
        "input_richedit", "sendmsgbtn",     "sysmsg_status", "timelab",        "loadbtn",
        "screen1opt",     "screen2opt"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.monitorWidth);
        w.ApplyDisplayLayout(c.monitorWidth);
        // Gives the layouts time to settle; the positions read below would otherwise be those of
        // the previous size.
        Pump(0.4);
        EXPECT_EQ(w.size(), QSize(c.cx, c.cy));
        EXPECT_EQ(w.FindControl("ctnPlaylist")->width(), c.playlist);
        std::vector<std::pair<std::string, QRect>> placed;
        for (const char* name : reachable) {
            QWidget* control = w.FindControl(name);
            ASSERT_NE(control, nullptr) << name;
            // The controls have different parents, so their positions are mapped to the window
            // before they are compared.
            QRect r(control->mapTo(&w, QPoint(0, 0)), control->size());
            EXPECT_TRUE(control->isVisibleTo(&w)) << name;
            EXPECT_TRUE(w.rect().contains(r)) << name << " leaves the window";
            EXPECT_GE(r.width(), 16) << name;
            EXPECT_GE(r.height(), 12) << name;
            // Comparing only with the controls placed so far tests each pair once: 17 names make
            // 136 pairs per size.
            for (const auto& [other, at] : placed)
                EXPECT_FALSE(r.intersects(at)) << name << " covers " << other;
            placed.emplace_back(name, r);
        }
        // A row's buttons stay inside the scene panel, whatever the item's name.
        QWidget* panel = w.FindControl("ctnPlaylist");
        QRect inside(panel->mapTo(&w, QPoint(0, 0)), panel->size());
        // The first row comes from the scenes that SetUp wrote to the program home.
        QWidget* row = w.FindControl<CListUI>("scenelist1")->GetItemAt(0);
        ASSERT_NE(row, nullptr);
        // The cast gives null if the row's text is some other kind of widget, which the next line
        // turns into a failure.
        auto* label = qobject_cast<CElidedLabelUI*>(FindSubControl(row, "itemtext"));
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->ShownText() == label->text() ||
                    label->ShownText().endsWith(QChar(0x2026)))
            << "a name that does not fit is cut with an ellipsis: "
            << label->ShownText().toStdString();
        // These are looked up within the row, since other rows have buttons of the same names.
        for (const char* name : {"eyesopt", "Fitbtn", "editbtn", "upbtn", "downbtn", "delbtn"}) {
            QWidget* button = FindSubControl(row, name);
            ASSERT_NE(button, nullptr) << name;
            EXPECT_TRUE(inside.contains(QRect(button->mapTo(&w, QPoint(0, 0)), button->size())))
                << name << " leaves the scene panel";
        }
        if (c.shot)
            WindowShot(c.shot);
    }
}

TEST_F(DeskTest, MessageBoxAndChatPanelAsShown) {
    CFrameWindow& w = Open();
    Pump(0.3);
    QString text;
    Answer("okbtn", &text, "message-box");
    // The call returns only after the box is answered, so the answer had to be arranged
    // beforehand; OK gives 1.
    EXPECT_EQ(ShowMessageBox(&w, "Tidra提醒: 网络帧异常,直播已经停止...", "错误请求", 0), 1);

    ChatNotice joined = ChatJoinedNotice();
    w.AddChatLine(QString::fromStdString(AnsiToUtf8(joined.title)),
                  QString::fromStdString(AnsiToUtf8(joined.body)), joined.titleColor,
                  joined.bodyColor);
    // The second nickname holds a literal backslash-u sequence, as it can stand in a message, and
    // has to be shown decoded as 张三.
    struct Line {
        int32_t type;
        const char* nick;
        const char* extra;
    } lines[] = {{DMS_CHAT, "小王", "主播晚上好!"},
                 {DMS_BULLET_CHAT, "\\u5f20\\u4e09", "这件外套还有吗"},
                 {DMS_GIFT, "李四", "火箭"},
                 {DMS_RED_PACKET, "老顾客", "8.88元"}};
    for (const Line& l : lines) {
        DmsMessage m;
        m.type = l.type;
        m.s_uid = "1";
        // The message carries its strings in the ANSI encoding, so the UTF-8 literals are
        // converted here and the panel's text is compared as Unicode.
        m.s_nick = Utf8ToAnsi(l.nick);
        m.extra = Utf8ToAnsi(l.extra);
        // Goes the way of a received message: the type selects the window message, and value()
        // throws if a type has none. Posting only queues it; the pump below delivers the lines.
        w.Post(DmsWindowMessage(l.type).value(), 0, 0, MakeMessagePayload(m));
    }
    Pump(0.5);
    QString all = w.FindControl<CRichEditUI>("view_richedit")->toPlainText();
    EXPECT_TRUE(all.contains("系统通知")) << all.toStdString();
    EXPECT_TRUE(all.contains("张三 说:这件外套还有吗 "));
    EXPECT_TRUE(all.contains("李四 赠送了一个 火箭 "));
    EXPECT_TRUE(all.contains("老顾客 给您打赏了一个 8.88元  大小的红包"));
    WindowShot("main-chat");
}

TEST_F(DeskTest, WithoutASoundServerTheDeskRecordsSilenceAndTheMetersShowNothing) {
    // Only this process loses the server: libpulse reads the address at each connection.
    const std::string server = std::getenv("PULSE_SERVER");
    // The path lies in this test's own home, where no server has a socket. It must be set before
    // Open, as the window's session connects to the sound server when it starts.
    setenv("PULSE_SERVER", ("unix:" + home.Path("no-sound-server")).c_str(), 1);
    // Restores the address on leaving the test, also when a failed ASSERT returns early, so that
    // later tests find their server again.
    struct Restore {
        std::string value;
        ~Restore() { setenv("PULSE_SERVER", value.c_str(), 1); }
    } restore{server};
    QStringList boxes;
    // Unlike Answer, this collects the text of the boxes it answers, so the test can show that the
    // missing server raises no box.
    SetMessageBoxObserver([&](CMessageBoxWnd& box) {
        boxes << box.FindControl<QLabel>("MessageText")->text();
        QTimer::singleShot(200, &box,
                           [&box] { box.FindControl<QAbstractButton>("okbtn")->click(); });
    });

    CFrameWindow& w = Open();
    ASSERT_TRUE(WaitFrames(15, 60)) << "no preview without a sound server";
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("|").toStdString();
    EXPECT_TRUE(App->IsDesktopSoundMissing());
    auto* desktop = w.FindControl<CLevelMeterUI>("desktop_meter");
    auto* mic = w.FindControl<CLevelMeterUI>("mic_meter");
    ASSERT_TRUE(desktop && mic);
    EXPECT_TRUE(PumpUntil([&] { return !desktop->toolTip().isEmpty(); }, 2));
    EXPECT_EQ(desktop->toolTip(), "Tidra提醒:没有找到声音服务,画面照常,声音为静音");
    bool anyLevel = false;
    // Here running out of time is the good outcome: the predicate ends the wait early only if one
    // of the meters shows a level.
    PumpUntil(
        [&] {
            anyLevel = anyLevel || desktop->Level() || mic->Level();
            return anyLevel;
        },
        1.0);
    EXPECT_FALSE(anyLevel) << "a meter shows a level without a sound server";
    WindowShot("main-no-sound-server");

    // A local recording: the picture as always, the sound track silent and as long.
    w.SendNotify(w.FindControl("startplay"), notify::kClick);
    // The handler returns after the question has been answered by the observer's timer, so the
    // mode is already the new one.
    ASSERT_EQ(w.GetMode(), CFrameWindow::kModeLocalRecording);
    ASSERT_EQ(boxes.size(), 1) << "only the local-recording question";
    ASSERT_TRUE(PumpUntil([] { return App->GetStreamStatistics().framesEncoded >= 45; }, 60));
    std::string recording = App->GetRecordingPath();
    w.SendNotify(w.FindControl("stopplay"), notify::kClick);
    EXPECT_EQ(boxes.size(), 1) << boxes.join("|").toStdString();
    EXPECT_EQ(w.GetMode(), CFrameWindow::kModePreview);

    nlohmann::json probe = Probe(recording);
    ASSERT_FALSE(probe.is_null()) << recording;
    const nlohmann::json* video = StreamOf(probe, "video");
    const nlohmann::json* audio = StreamOf(probe, "audio");
    ASSERT_TRUE(video && audio);
    EXPECT_EQ((*video)["codec_name"], "h264");
    EXPECT_EQ((*audio)["codec_name"], "aac");
    std::vector<float> sound = DecodeAudioStereo(recording);
    double videoSeconds = std::stod((*video)["duration"].get<std::string>());
    // The decoded samples are interleaved stereo at 44100 Hz: 176400 values are 88200 pairs, or 2
    // seconds. The silent track must run as long as the picture.
    EXPECT_NEAR(double(sound.size()) / 2 / 44100, videoSeconds, 0.5);
    float loudest = 0;
    for (float v : sound)
        loudest = std::max(loudest, std::fabs(v));
    // The sound went through a lossy codec, so near silence is asked for and not exact zeros; 1e-3
    // of full scale is -60 dB.
    EXPECT_LT(loudest, 1e-3f);
}

// An RTMP server of the test's own (scripts/rtmp-server), so that killing it disturbs no
// other suite.
class OwnRtmpServer {
public:
    OwnRtmpServer() {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        // The address is zero-initialised, so port 0 is bound and the system picks a free one;
        // getsockname then tells which. The socket is closed before the start so that the server
        // can bind the port itself.
        bind(fd, reinterpret_cast<sockaddr*>(&a), length);
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
        port = ntohs(a.sin_port);
        close(fd);
        bOk = std::system((Script() + " start '" + dir.str() + "' " + std::to_string(port) +
                           " >/dev/null 2>&1")
                              .c_str()) == 0;
    }
    ~OwnRtmpServer() {
        // Members are destroyed after this body, so the directory still exists while the script
        // stops the server.
        std::system((Script() + " stop '" + dir.str() + "' >/dev/null 2>&1").c_str());
    }
    bool Ok() const { return bOk; }
    std::string Url() const { return "rtmp://127.0.0.1:" + std::to_string(port) + "/live/desk"; }
    void Kill() const {
        std::ifstream pidFile(dir / "server.pid");
        pid_t pid = 0;
        pidFile >> pid;
        // An unreadable pid file leaves 0, and kill with 0 would signal the whole process group of
        // the test. SIGKILL cannot be caught, so the server has no chance of an orderly goodbye to
        // the stream.
        if (pid > 0)
            kill(pid, SIGKILL);
    }

private:
    static std::string Script() { return TIDRA_SOURCE_DIR "/scripts/rtmp-server"; }
    TempDir dir;
    int port = 0;
    bool bOk = false;
};

TEST_F(DeskTest, AServerGoneMidStreamStopsTheLiveAndSaysSo) {
    OwnRtmpServer server;
    ASSERT_TRUE(server.Ok()) << "nginx-rtmp did not start";
    // The chat group of the live start: the suite's broker, or nothing that answers.
    const char* broker = std::getenv("TIDRA_MQTT_URL");
    ApplicationFile::WriteString("listenaddr", broker ? broker : "tcp://127.0.0.1:9");
    CClientContext client;
    SetClientContext(&client);
    // Declared after the client and therefore destroyed before it, so the global pointer is
    // cleared while the client still exists, also on an early return.
    struct Unset {
        ~Unset() { SetClientContext(nullptr); }
    } unset;
    client.SetLoggedIn(1);
    // No second try: a host who wants the live to wait for the server sets a reconnection
    // time, and the loss is then said only when it runs out.
    AppConfig().SetInt("Publish", "ReconnectTimeout", 0);
    // Stands in for the room dialog: it fills in the push address and the chat group and returns
    // 1, as if the host had accepted a room.
    Seams().showLiveRooms = [&](CFrameWindow&, LiveRoomChoice& choice) {
        choice.rtmpPush = server.Url();
        choice.imGroupId = "desk";
        return 1;
    };
    CFrameWindow& w = Open();
    ASSERT_TRUE(WaitFrames(5, 60));
    window->SendNotify(w.FindControl("startplay"), notify::kClick);
    ASSERT_EQ(w.GetMode(), CFrameWindow::kModeNetworkLive);
    // Waits until a good amount of data has been sent, so that the server is lost in the middle of
    // a stream and not during the connection.
    ASSERT_TRUE(PumpUntil([] { return App->GetStreamStatistics().bytesSent > 20000; }, 60))
        << "nothing reached the server";
    auto* status = w.FindControl<QLabel>("sysmsg_status");
    EXPECT_TRUE(status->text().startsWith("模式:网络直播")) << status->text().toStdString();
    EXPECT_EQ(status->property("net").toString(), "ok") << "green while the live flows";

    QString said;
    // Replaces the observer before the server is killed, as the message may come at any time after
    // that.
    Answer("okbtn", &said, "message-box-server-gone");
    server.Kill();
    ASSERT_TRUE(PumpUntil([&] { return !said.isEmpty(); }, 60)) << "no message after the loss";
    EXPECT_EQ(said, "Tidra提醒: 网络帧异常,直播已经停止...");
    EXPECT_EQ(w.GetMode(), CFrameWindow::kModePreview) << "the live session ends";
    EXPECT_TRUE(App->IsPreviewOnly());
    // Status text and its "net" property must change together; the property held "ok" while the
    // live was flowing.
    EXPECT_EQ(status->text(), "网络:连接失败");
    EXPECT_EQ(status->property("net").toString(), "failed");
    EXPECT_EQ(GetText(w.FindControl("sysmsg_lab")), "Tidra提醒:准备就绪") << "no longer live";
    WindowShot("main-server-gone");
}

} // namespace
