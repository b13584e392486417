// The main window driven by control name (offscreen, not shown, so no session starts): rows
// and their buttons, the add-source naming, custom messages, the chat panel, the volume
// popup, session profiles, status texts and display sizes, and the seams' plain "not there
// yet" while they are empty.
#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QSlider>
#include <QTextBlock>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

#include "app/app_paths.h"
#include "app/settings.h"
#include "base/log.h"
#include "base/os.h"
#include "base/paths.h"
#include "base/text_convert.h"
#include "core/zundra.h"
#include "im/dms_message.h"
#include "temp_dir.h"
#include "ui/controls.h"
#include "ui/frame_window.h"
#include "ui/list_ui.h"
#include "ui/message_box.h"
#include "ui/popup_widget.h"
#include "ui/rich_edit.h"
#include "ui/window_seams.h"
#include "ui_test_app.h"

namespace {

// The engine's strings are in the ANSI code page while the literals here are UTF-8. Text handed to
// the engine goes through this, and text read back goes through AnsiToUtf8 before it is compared.
std::string A(const char* utf8) {
    return Utf8ToAnsi(utf8);
}

class FrameWindowTest : public ::testing::Test {
protected:
    // The order matters: the application path and HOME point into the temporary folder before the
    // program directories are created there, and both ini files are written before the settings
    // are opened, so that ChooseProfile finds Profile=Test. The seams are copied last, for
    // TearDown to put back.
    void SetUp() override {
        ASSERT_NE(TestApp(), nullptr);
        InitXT("", "DebugAlloc");
        SetAppPath(home.str());
        setenv("HOME", (home / "user").c_str(), 1);
        CreateProgramDirectories();
        // Offscreen: the engine sees no display and uses its stand-in monitor.
        if (const char* d = std::getenv("DISPLAY"))
            savedDisplay = d;
        // The value was copied into a std::string above, because the pointer from getenv need not
        // stay valid once the variable is removed.
        unsetenv("DISPLAY");
        OSWriteFileAtomic(home / "profiles/Test.ini", "[Video]\nFPS=30\n");
        OSWriteFileAtomic(home / "global.ini", "[General]\nProfile=Test\nLastAppVersion=1106\n");
        OpenGlobalSettings();
        ChooseProfile();
        savedSeams = Seams();
    }
    // The window goes first, while the settings it may still use are open. Tests install seams and
    // message box observers whose lambdas capture the test's own locals by reference, so neither
    // may stay in place for the next test. An empty savedDisplay leaves DISPLAY unset.
    void TearDown() override {
        window.reset();
        Seams() = savedSeams;
        SetMessageBoxObserver(nullptr);
        CloseSettings();
        if (!savedDisplay.empty())
            setenv("DISPLAY", savedDisplay.c_str(), 1);
    }

    // A restart needs window.reset() before calling this again: make_unique builds the new window
    // before the assignment destroys the old one. EXPECT is used because a fatal ASSERT cannot
    // return from a function that has a result.
    CFrameWindow& Open() {
        window = std::make_unique<CFrameWindow>();
        EXPECT_TRUE(window->Create(nullptr, "Tidra", 0)) << window->SkinError().toStdString();
        return *window;
    }
    CListUI* SceneList(int page) {
        return window->FindControl<CListUI>(page == 0 ? "scenelist1" : "scenelist2");
    }
    // Notifies the window directly, so no pointer event or visible window is needed. Row buttons
    // have the same names in every row; pass the row as the second argument to search inside it
    // alone. A failed ASSERT here leaves this helper, not the calling test.
    void Click(const QString& name, QWidget* in = nullptr) {
        QWidget* w = in ? FindSubControl(in, name) : window->FindControl(name);
        ASSERT_NE(w, nullptr) << name.toStdString();
        window->SendNotify(w, notify::kClick);
    }
    // Adds a source of the kind through the add button with a dialog that saves.
    void AddSource(int kind) {
        // A result of 1 stands for a saved dialog and keeps the new element; 0 makes the window
        // remove it again. This replaces whatever dialog seam the test had set.
        Seams().addSourceDialog = [](CFrameWindow&, int, XElement*) { return 1; };
        // Indexed by kind, so the order is fixed: 0 desktop, 1 camera, 2 bitmap, 3 text. The kind
        // must lie in 0 to 3.
        static const char* buttons[] = {"main_windowbtn", "main_videobtn", "main_bitmapbtn",
                                        "main_textbtn"};
        Click(buttons[kind]);
    }
    // Reads the engine's current scene, so the result changes with the selected page. RowTexts
    // reads the widgets instead; comparing the two shows whether list and scene have drifted
    // apart.
    std::vector<std::string> SceneItems() {
        List<SceneSourceEntry> sources;
        App->GetSceneSources(App->GetSceneElement()->GetName(), sources);
        std::vector<std::string> names;
        for (auto& s : sources)
            names.push_back(AnsiToUtf8(s.strName));
        return names;
    }
    std::vector<std::string> RowTexts(int page) {
        std::vector<std::string> texts;
        for (int i = 0; i < SceneList(page)->GetCount(); ++i)
            texts.push_back(
                GetText(FindSubControl(SceneList(page)->GetItemAt(i), "itemtext")).toStdString());
        return texts;
    }

    // Declared first, so it is destroyed after the other members, and the folder outlives the
    // window that works in it.
    TempDir home;
    std::string savedDisplay;
    WindowSeams savedSeams;
    std::unique_ptr<CFrameWindow> window;
};

// The first number tried is the item count plus one, and it rises until the callback reports a
// free name. With 2 items and 3 and 4 taken, the result is 5. With no items and 2 taken, 1 is free
// at once and the taken name never matters.
TEST(FrameWindowRules, SourceNamesCountFromTheItemsAndSkipTakenOnes) {
    struct Case {
        int kind;
        size_t count;
        std::vector<const char*> taken;
        const char* expected;
    } cases[] = {
        {0, 0, {}, "桌面源 1"},
        {0, 1, {"桌面源 2"}, "桌面源 3"},
        {1, 2, {"摄像头源 3", "摄像头源 4"}, "摄像头源 5"},
        {2, 0, {"位图源 2"}, "位图源 1"},
        {3, 4, {}, "文本源 5"},
    };
    for (const Case& c : cases) {
        String name = CFrameWindow::NextSourceName(c.kind, c.count, [&](const String& n) {
            for (const char* t : c.taken)
                if (n == A(t))
                    return true;
            return false;
        });
        EXPECT_EQ(AnsiToUtf8(name), c.expected);
    }
}

TEST(FrameWindowRules, StatusTextsFollowTheSessionClock) {
    // 3723999 ms is 3723 whole seconds, which is 1 h, 2 min and 3 s; the remaining 999 ms are
    // dropped, not rounded up.
    EXPECT_EQ(CFrameWindow::StatusText(1, 3723999, 30, 0, 125000).toStdString(),
              "模式:网络直播 时间:01:02:03 FPS:30 丢帧:0 网络:97.6kb/s");
    EXPECT_EQ(CFrameWindow::StatusText(2, 59000, 25, 7, 0).toStdString(),
              "模式:本地录播 时间:00:00:59 FPS:25 丢帧:7 网络:0.0kb/s");
    // The byte rate x 8 wraps in 32 bits before the shift, as the status bar always did.
    EXPECT_EQ(CFrameWindow::StatusText(1, 0, 0, 0, 0x20000000).toStdString(),
              "模式:网络直播 时间:00:00:00 FPS:0 丢帧:0 网络:0.0kb/s");
    // The last argument is the reconnect attempt. The calls above omit it and get no suffix.
    EXPECT_EQ(CFrameWindow::StatusText(1, 75000, 30, 12, 0, 3).toStdString(),
              "模式:网络直播 时间:00:01:15 FPS:30 丢帧:12 网络:0.0kb/s reconnecting (attempt 3)");
    // 360000000 ms is exactly 100 hours: the hours grow to three digits instead of wrapping at a
    // day or at 100.
    EXPECT_EQ(CFrameWindow::TimeText(360000000).toStdString(), "100:00:00");
}

// The failure flag wins over the mode, so even a preview reports it. A drop counts in live mode
// alone, and the limit is exclusive: at 52999 the drop at 50000 is 2999 ms old and still strains,
// at 53000 it is 3000 ms old and the state is ok again.
TEST(FrameWindowRules, NetworkStateTurnsAmberForThreeSecondsAfterADropAndRedAfterAFailure) {
    struct Case {
        int mode;
        bool failed;
        uint64_t now, lastDrop;
        const char* state;
    } cases[] = {
        {CFrameWindow::kModeNetworkLive, false, 50000, 0, "ok"},
        {CFrameWindow::kModeNetworkLive, false, 50000, 49000, "strained"},
        {CFrameWindow::kModeNetworkLive, false, 52999, 50000, "strained"},
        {CFrameWindow::kModeNetworkLive, false, 53000, 50000, "ok"},
        {CFrameWindow::kModeNetworkLive, true, 50000, 0, "failed"},
        {CFrameWindow::kModePreview, true, 50000, 0, "failed"},
        {CFrameWindow::kModeLocalRecording, false, 50000, 49000, "idle"},
        {CFrameWindow::kModePreview, false, 50000, 0, "idle"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(CFrameWindow::NetworkState(c.mode, c.failed, c.now, c.lastDrop), c.state)
            << c.mode << " " << c.failed << " " << c.now << " " << c.lastDrop;
}

// The upper bounds 1024, 1280 and 1366 belong to the smaller layout, and one pixel more selects
// the next. In all four layouts the search field is 32 narrower than the playlist (225 and 193)
// and its button starts 8 after the field (201), so these three values must change together.
TEST(FrameWindowRules, DisplayWidthsChooseTheWindowSize) {
    struct Case {
        int width, cx, cy, playlist, search, button, chat;
    } cases[] = {
        {800, 775, 470, 225, 193, 201, 200},   {1024, 775, 470, 225, 193, 201, 200},
        {1025, 968, 600, 225, 193, 201, 240},  {1280, 968, 600, 225, 193, 201, 240},
        {1281, 1058, 656, 246, 214, 222, 260}, {1366, 1058, 656, 246, 214, 222, 260},
        {1367, 1224, 760, 291, 259, 267, 300}, {3840, 1224, 760, 291, 259, 267, 300},
    };
    for (const Case& c : cases) {
        CFrameWindow::DisplayLayout l = CFrameWindow::LayoutForMonitorWidth(c.width);
        EXPECT_EQ(l.windowWidth, c.cx) << c.width;
        EXPECT_EQ(l.windowHeight, c.cy) << c.width;
        EXPECT_EQ(l.playlistWidth, c.playlist) << c.width;
        EXPECT_EQ(l.searchWidth, c.search) << c.width;
        EXPECT_EQ(l.searchButtonX, c.button) << c.width;
        EXPECT_EQ(l.chatWidth, c.chat) << c.width;
    }
}

TEST_F(FrameWindowTest, LiveProfileSplitsThePushAddressAtItsLastSlash) {
    ConfigFile& p = AppConfig();
    EXPECT_TRUE(CFrameWindow::WriteLiveProfile("rtmp://a/b/c"));
    EXPECT_EQ(p.GetString("Publish", "URL"), "rtmp://a/b/");
    EXPECT_EQ(p.GetString("Publish", "PlayPath"), "c");
    EXPECT_EQ(p.GetInt("Publish", "Mode"), 0);
    EXPECT_EQ(p.GetInt("Publish", "SaveToFile"), 0);
    // An address without a slash is refused before anything is written, so the previous address
    // survives.
    EXPECT_FALSE(CFrameWindow::WriteLiveProfile("no-slash-at-all"));
    EXPECT_EQ(p.GetString("Publish", "URL"), "rtmp://a/b/");
    EXPECT_EQ(p.GetString("Publish", "PlayPath"), "c");
    CFrameWindow::WriteRecordingProfile();
    EXPECT_EQ(p.GetInt("Publish", "Mode"), 1);
    EXPECT_EQ(p.GetInt("Publish", "SaveToFile"), 1);
}

TEST_F(FrameWindowTest, WindowBindsTheEngineAndBuildsBothSceneLists) {
    CFrameWindow& w = Open();
    ASSERT_NE(App, nullptr);
    EXPECT_EQ(App->GetMainWindow(), &w);
    EXPECT_EQ(w.objectName(), "MainWnd");
    ASSERT_NE(SceneList(0), nullptr);
    ASSERT_NE(SceneList(1), nullptr);
    // The button's tag carries the volume as a whole percentage, cut off by the integer
    // conversion; the volume popup starts its slider from it.
    EXPECT_EQ(GetTag(w.FindControl("main_hornbtn")), intptr_t(App->GetDesktopVolume() * 100));
    EXPECT_EQ(GetTag(w.FindControl("main_volumebtn")), intptr_t(App->GetMicVolume() * 100));
    // The rows of a saved scene come back at the next start, named and classed.
    AddSource(0);
    // This text source gets number 2 although it is the first of its kind, because the number
    // counts all items of the scene.
    AddSource(3);
    // Ends the first window before the second is created, so the rows below can come only from
    // what was saved.
    window.reset();
    CFrameWindow& again = Open();
    ASSERT_EQ(SceneList(0)->GetCount(), 2);
    EXPECT_EQ(RowTexts(0), (std::vector<std::string>{"桌面源 1", "文本源 2"}));
    EXPECT_EQ(SceneList(0)->GetItemAt(0)->objectName(), "DesktopImageSource");
    EXPECT_EQ(SceneList(0)->GetItemAt(1)->objectName(), "TextSource");
    EXPECT_EQ(SceneList(1)->GetCount(), 0);
    (void)again;
}

TEST_F(FrameWindowTest, AddingASourceNamesItAfterTheItemsAndSkipsATakenName) {
    Open();
    AddSource(0); // 桌面源 1
    // Rename the only desktop source to "桌面源 2": the next one tries 2, finds it taken.
    App->GetSceneElement()->GetElement("sources")->GetElementByID(0)->SetName(A("桌面源 2"));
    AddSource(0);
    EXPECT_EQ(SceneItems(), (std::vector<std::string>{"桌面源 2", "桌面源 3"}));
    // Just the last row is compared, because the rename above went straight to the element and not
    // through the list.
    EXPECT_EQ(RowTexts(0).back(), "桌面源 3");
}

TEST_F(FrameWindowTest, ACancelledSourceDialogRemovesTheNewElement) {
    Open();
    int calls = 0;
    // The dialog is called after the element exists with its class already set, so cancelling has
    // something to undo.
    Seams().addSourceDialog = [&](CFrameWindow&, int kind, XElement* e) {
        ++calls;
        EXPECT_EQ(kind, 2);
        EXPECT_EQ(e->GetString("class"), "BitmapImageSource");
        return 0;
    };
    // Clicks the button directly, since AddSource would replace this dialog with one that saves.
    Click("main_bitmapbtn");
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(SceneItems().empty());
    EXPECT_EQ(SceneList(0)->GetCount(), 0);
}

TEST_F(FrameWindowTest, RowsMoveUpAndDownExceptAtTheEndsAndDeleteWithTheirItem) {
    Open();
    // Numbers follow the item count, so the three names end in 1, 2 and 3 and any change of order
    // is visible.
    for (int kind : {0, 2, 3})
        AddSource(kind);
    std::vector<std::string> start = {"桌面源 1", "位图源 2", "文本源 3"};
    ASSERT_EQ(SceneItems(), start);
    Click("upbtn", SceneList(0)->GetItemAt(0));
    Click("downbtn", SceneList(0)->GetItemAt(2));
    EXPECT_EQ(SceneItems(), start) << "up on the first and down on the last change nothing";
    EXPECT_EQ(RowTexts(0), start);
    // Selects the row before it moves; without this the check for -1 below would pass with no
    // selection ever made.
    SceneList(0)->SelectItem(1);
    Click("upbtn", SceneList(0)->GetItemAt(1));
    std::vector<std::string> moved = {"位图源 2", "桌面源 1", "文本源 3"};
    EXPECT_EQ(SceneItems(), moved);
    EXPECT_EQ(RowTexts(0), moved);
    EXPECT_EQ(SceneList(0)->GetCurSel(), -1) << "the moved row is unselected";
    // Row 1 now holds the desktop source that was pushed down, so this swaps it with the text
    // source in the last row.
    Click("downbtn", SceneList(0)->GetItemAt(1));
    moved = {"位图源 2", "文本源 3", "桌面源 1"};
    EXPECT_EQ(SceneItems(), moved);
    EXPECT_EQ(RowTexts(0), moved);
    Click("delbtn", SceneList(0)->GetItemAt(0));
    EXPECT_EQ(SceneItems(), (std::vector<std::string>{"文本源 3", "桌面源 1"}));
    EXPECT_EQ(RowTexts(0), SceneItems());
}

TEST_F(FrameWindowTest, SceneOptionsSwitchThePageAndTheEngineScene) {
    CFrameWindow& w = Open();
    auto* second = w.FindControl<QAbstractButton>("screen2opt");
    // Uses the Qt button's own click(), so the option becomes checked and emits its signals as it
    // would for a user.
    second->click();
    EXPECT_EQ(GetCurSel(w.FindControl("screen_tab")), 1);
    EXPECT_EQ(App->GetCurrentSceneIndex(), 1);
    AddSource(3);
    EXPECT_EQ(SceneList(1)->GetCount(), 1);
    EXPECT_EQ(SceneList(0)->GetCount(), 0);
    w.FindControl<QAbstractButton>("screen1opt")->click();
    EXPECT_EQ(App->GetCurrentSceneIndex(), 0);
    // The text source went into the second scene; an empty list here shows that the first one was
    // left untouched.
    EXPECT_TRUE(SceneItems().empty());
}

TEST_F(FrameWindowTest, EngineQuestionsAndPreviewMessagesReachTheRows) {
    CFrameWindow& w = Open();
    AddSource(0);
    AddSource(3);
    // 0x840C: the row's eye option says whether the item is shown.
    EXPECT_EQ(w.Send(WindowMessage::QueryItemVisible, 0, 1), 1);
    SetSelected(FindSubControl(SceneList(0)->GetItemAt(1), "eyesopt"), false);
    EXPECT_EQ(w.Send(WindowMessage::QueryItemVisible, 0, 1), 0);
    EXPECT_EQ(w.Send(WindowMessage::QueryItemVisible, 7, 0), 1) << "a page without a list";
    // 0x840A selects quietly; 0x840B clears.
    int notes = 0;
    // Counts the list's own signal, to tell a selection set by message from one that is also
    // announced.
    QObject::connect(SceneList(0), &CListUI::ItemSelected, [&] { ++notes; });
    w.Send(WindowMessage::ItemSelected, 0, 1);
    EXPECT_EQ(SceneList(0)->GetCurSel(), 1);
    EXPECT_EQ(notes, 0);
    // Row 2 does not exist in this list of two, yet the selection in row 1 is cleared: the message
    // does not depend on the row it names.
    w.Send(WindowMessage::SelectionCleared, 0, 2);
    EXPECT_EQ(SceneList(0)->GetCurSel(), -1);
    // 0x840F: the row's edit button, which opens the class's dialog on the item's element.
    QString editedClass;
    std::string editedName;
    Seams().editSourceDialog = [&](CFrameWindow&, const QString& cls, XElement* e) {
        editedClass = cls;
        editedName = AnsiToUtf8(e->GetName());
        return 1;
    };
    // Posted, not sent, so the dialog opens later from the event loop and the test has to pump
    // until the seam has been called.
    ASSERT_TRUE(w.Post(WindowMessage::EditItem, 0, 1));
    ASSERT_TRUE(PumpUntil([&] { return !editedClass.isEmpty(); }));
    EXPECT_EQ(editedClass, "TextSource");
    EXPECT_EQ(editedName, "文本源 2");
}

TEST_F(FrameWindowTest, ChatMessagesShowAsTitledIndentedNotices) {
    CFrameWindow& w = Open();
    DmsMessage bullet;
    bullet.type = DMS_BULLET_CHAT;
    bullet.s_uid = "9";
    bullet.s_nick = "\\u5f20\\u4e09";
    bullet.extra = "hi";
    ASSERT_TRUE(w.Post(WindowMessage::BulletChat, 0, 0, MakeMessagePayload(bullet)));
    DmsMessage gift = bullet;
    gift.type = DMS_GIFT;
    gift.s_nick = "";
    gift.extra = A("火箭");
    ASSERT_TRUE(w.Post(WindowMessage::GiftNotice, 0, 0, MakeMessagePayload(gift)));
    auto* view = w.FindControl<CRichEditUI>("view_richedit");
    // Two messages give a title and a body line each, and the line break after the last one opens
    // a fifth, empty block. Waiting for five means both have fully arrived.
    ASSERT_TRUE(PumpUntil([&] { return view->document()->blockCount() >= 5; }));
    QStringList lines = view->toPlainText().split('\n');
    ASSERT_GE(lines.size(), 4);
    EXPECT_TRUE(lines[0].startsWith("弹幕通知[")) << lines[0].toStdString();
    EXPECT_TRUE(QRegularExpression("\\[\\d\\d:\\d\\d:\\d\\d\\]$").match(lines[0]).hasMatch());
    EXPECT_EQ(lines[1].toStdString(), "张三 说:hi ");
    // The empty nickname leaves just the space that follows it, so the line begins with a blank.
    EXPECT_EQ(lines[3].toStdString(), " 赠送了一个 火箭 ");
    QTextBlock title = view->document()->findBlockByNumber(0);
    QTextBlock body = view->document()->findBlockByNumber(1);
    EXPECT_DOUBLE_EQ(title.blockFormat().leftMargin(), 0.0);
    EXPECT_NEAR(body.blockFormat().leftMargin(), view->TwipsToPixels(220), 0.01);
    QTextCursor c(title);
    // QTextCursor::charFormat describes the character before the cursor, so the position is moved
    // one past the block's start to read its first character.
    c.setPosition(title.position() + 1);
    EXPECT_EQ(c.charFormat().foreground().color(), QColor(220, 0, 0));
    EXPECT_TRUE(c.charFormat().isAnchor());
    EXPECT_FALSE(c.charFormat().fontUnderline());
    c.setPosition(body.position() + 1);
    EXPECT_EQ(c.charFormat().foreground().color(), QColor(0, 0, 0));
}

TEST_F(FrameWindowTest, SliderMovesSetTheVolumesThroughThePopup) {
    CFrameWindow& w = Open();
    QWidget* horn = w.FindControl("main_hornbtn");
    Click("main_hornbtn");
    CPopupWidget* popup = w.findChild<CPopupWidget*>();
    ASSERT_NE(popup, nullptr);
    auto* slider = popup->FindControl<QSlider>("Widget_slider");
    EXPECT_EQ(slider->value(), GetTag(horn));
    // QSlider emits valueChanged only for a real change. Going to 0 first makes sure that the
    // following 50 is one, whatever volume the test started with.
    slider->setValue(0);
    EXPECT_FLOAT_EQ(App->GetDesktopVolume(), 0.0f);
    slider->setValue(50);
    EXPECT_FLOAT_EQ(App->GetDesktopVolume(), 0.5f);
    EXPECT_EQ(GetTag(horn), 50);
    EXPECT_FLOAT_EQ(AppConfig().GetFloat("Audio", "DesktopVolume"), 0.5f);
    popup->Close(1);
    Click("main_volumebtn");
    Pump(0.05);
    CPopupWidget* mic = nullptr;
    // Picks the popup by the volume it controls, because the closed desktop popup may still be
    // among the window's children and findChild could return that one.
    for (CPopupWidget* p : w.findChildren<CPopupWidget*>())
        if (p->WhichVolume() == CPopupWidget::kMicrophone)
            mic = p;
    ASSERT_NE(mic, nullptr);
    mic->FindControl<QSlider>("Widget_slider")->setValue(35);
    EXPECT_FLOAT_EQ(App->GetMicVolume(), 0.35f);
    EXPECT_FLOAT_EQ(App->GetDesktopVolume(), 0.5f);
}

TEST_F(FrameWindowTest, CancellingTheRecordingQuestionChangesNothing) {
    CFrameWindow& w = Open();
    QString asked;
    SetMessageBoxObserver([&](CMessageBoxWnd& box) {
        asked = box.FindControl<QLabel>("MessageText")->text();
        // The click is queued so that it runs once the box is processing events, and it is tied to
        // the box, so it is dropped if the box goes first.
        QTimer::singleShot(0, &box,
                           [&box] { box.FindControl<QAbstractButton>("cancelbtn")->click(); });
    });
    // isHidden is asked instead of isVisible, because the main window is never shown and isVisible
    // would be false for all its children.
    bool startShown = !w.FindControl("startplay")->isHidden();
    bool stopShown = !w.FindControl("stopplay")->isHidden();
    // Starts from 0, so that a recording profile written before the question was answered would
    // show up as 1 at the end.
    AppConfig().SetInt("Publish", "SaveToFile", 0);
    Click("startplay");
    EXPECT_TRUE(asked.startsWith("当前没有加入网络模块")) << asked.toStdString();
    EXPECT_EQ(w.GetMode(), CFrameWindow::kModePreview);
    EXPECT_EQ(!w.FindControl("startplay")->isHidden(), startShown);
    EXPECT_EQ(!w.FindControl("stopplay")->isHidden(), stopShown);
    EXPECT_FALSE(App->IsRunning());
    EXPECT_EQ(AppConfig().GetInt("Publish", "SaveToFile"), 0);
}

TEST_F(FrameWindowTest, EmptySeamsSayPlainlyThatTheFunctionIsNotThereYet) {
    CFrameWindow& w = Open();
    // Clears every seam at once. The buttons below are then clicked directly, as AddSource would
    // fill the dialog seam again.
    Seams() = WindowSeams{};
    std::vector<QString> said;
    SetMessageBoxObserver([&](CMessageBoxWnd& box) {
        said.push_back(box.FindControl<QLabel>("MessageText")->text());
        QTimer::singleShot(0, &box, [&box] { box.FindControl<QAbstractButton>("okbtn")->click(); });
    });
    for (const char* button : {"loadbtn", "main_settingbtn", "main_windowbtn"})
        Click(button);
    ASSERT_EQ(said.size(), 3u);
    for (const QString& s : said)
        EXPECT_TRUE(s.contains("尚未提供")) << s.toStdString();
    EXPECT_TRUE(SceneItems().empty()) << "the new element is removed again";
    EXPECT_TRUE(w.isHidden() == true) << "the window stays as it was";
}

TEST_F(FrameWindowTest, ASkinWithoutSceneListsEndsTheWindowWithItsMessage) {
    QFile skin(QString(TIDRA_DATA_DIR) + "/Skins/main.ui");
    ASSERT_TRUE(skin.open(QIODevice::ReadOnly));
    QByteArray text = skin.readAll().replace("name=\"scenelist2\"", "name=\"otherlist\"");
    QString folder = TempSkinFolder("main.ui", text);
    // The failure is reported in a message box, which loads its own skin from the same folder, so
    // that file has to be there too.
    QFile::copy(QString(TIDRA_DATA_DIR) + "/Skins/messagebox.ui", folder + "/messagebox.ui");
    setenv("TIDRA_SKIN_DIR", folder.toUtf8().constData(), 1);
    QString said, caption;
    SetMessageBoxObserver([&](CMessageBoxWnd& box) {
        said = box.FindControl<QLabel>("MessageText")->text();
        caption = box.FindControl<QLabel>("MessageTitle")->text();
        QTimer::singleShot(0, &box, [&box] { box.FindControl<QAbstractButton>("okbtn")->click(); });
    });
    window = std::make_unique<CFrameWindow>();
    bool created = window->Create(nullptr, "Tidra", 0);
    // Restored before the first ASSERT, because a failing one returns at once and would leave the
    // changed skin folder to later tests.
    setenv("TIDRA_SKIN_DIR", TIDRA_DATA_DIR "/Skins", 1);
    // Create itself still succeeds here; the failure shows in InitFailed, with an exit code of 0.
    ASSERT_TRUE(created);
    EXPECT_TRUE(window->InitFailed());
    EXPECT_EQ(window->InitExitCode(), 0);
    EXPECT_EQ(said, "初始化场景列表异常!请删除配置文件再试");
    EXPECT_EQ(caption, "XML ERROR!");
}

TEST_F(FrameWindowTest, AnUnusableSceneFileIsMovedAsideNotDeleted) {
    std::string path = home / "scenes.xconfig";
    ASSERT_TRUE(OSWriteFileAtomic(path, "scenes : {}\n"));
    std::string aside = MoveSceneFileAside(path);
    EXPECT_EQ(aside, path + ".old");
    EXPECT_FALSE(OSFileExists(path));
    EXPECT_TRUE(OSFileExists(aside));
    // The file moved first still occupies ".old", so the second move has to take the next free
    // name, ".old2".
    ASSERT_TRUE(OSWriteFileAtomic(path, "again\n"));
    EXPECT_EQ(MoveSceneFileAside(path), path + ".old2") << "an older copy is not overwritten";
    // With no file to move, the result is an empty path.
    EXPECT_EQ(MoveSceneFileAside(home / "missing.xconfig"), "");
}

} // namespace
