// The toolkit adapter driven by control name (offscreen): skins, notifications, modal codes,
// custom messages across threads, message boxes and popup bases.
#include <QAbstractButton>
#include <QLabel>
#include <QSlider>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "ui/controls.h"
#include "ui/message_box.h"
#include "ui/popup_widget.h"
#include "ui/popup_wnd.h"
#include "ui/window_impl_base.h"
#include "ui_test_app.h"

namespace {

class TestWnd : public WindowImplBase {
public:
    explicit TestWnd(QString skinName = "messagebox.xml", QString skinFolder = QString())
        : skin(std::move(skinName)), folder(std::move(skinFolder)) {}
    QString GetWindowClassName() const override { return "TestWnd"; }
    QString GetSkinFile() override { return skin; }
    QString GetSkinFolder() override {
        return folder.isEmpty() ? WindowImplBase::GetSkinFolder() : folder;
    }
    void InitWindow() override { ++initCount; }
    void Notify(TNotifyUI& msg) override {
        notes.push_back(
            {msg.sType, msg.pSender ? msg.pSender->objectName() : QString(), msg.wParam});
        WindowImplBase::Notify(msg);
    }
    intptr_t HandleCustomMessage(uint32_t uMsg, uintptr_t wParam, intptr_t lParam,
                                 WindowMessagePayload* payload, bool& bHandled) override {
        bHandled = true;
        int* v = MessagePayloadValue<int>(payload);
        messages.push_back({uMsg, wParam, lParam, v ? *v : -1});
        return intptr_t(wParam) + lParam;
    }

    struct Note {
        QString type, sender;
        uintptr_t wParam;
    };
    struct Msg {
        uint32_t id;
        uintptr_t wParam;
        intptr_t lParam;
        int payload;
    };
    QString skin, folder;
    int initCount = 0;
    std::vector<Note> notes;
    std::vector<Msg> messages;
};

class AdapterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(TestApp(), nullptr); }
    void TearDown() override { SetMessageBoxObserver(nullptr); }
};

TEST_F(AdapterTest, SkinControlsAreFoundByNameWithOrWithoutCase) {
    TestWnd w;
    ASSERT_TRUE(w.Create(nullptr, "t")) << w.SkinError().toStdString();
    EXPECT_EQ(w.initCount, 1);
    QWidget* ok = w.FindControl("okbtn");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(w.FindControl("OkBtn"), ok);
    EXPECT_NE(w.FindControl<QLabel>("MessageText"), nullptr);
    EXPECT_EQ(w.FindControl<QLabel>("okbtn"), nullptr); // wrong class
    EXPECT_EQ(w.FindControl("nosuchcontrol"), nullptr);
    EXPECT_EQ(w.FindControl(""), nullptr);
}

TEST_F(AdapterTest, ButtonsNotifyClickAndWindowInitFollowsTheFirstShow) {
    TestWnd w;
    ASSERT_TRUE(w.Create(nullptr, "t"));
    w.show();
    ASSERT_TRUE(
        PumpUntil([&] { return !w.notes.empty() && w.notes.front().type == notify::kWindowInit; }));
    w.FindControl<QAbstractButton>("cancelbtn")->click();
    ASSERT_EQ(w.notes.size(), 2u);
    EXPECT_EQ(w.notes[1].type, notify::kClick);
    EXPECT_EQ(w.notes[1].sender, "cancelbtn");
    // A disabled control sends no click.
    QWidget* ok = w.FindControl("okbtn");
    ok->setEnabled(false);
    w.SendNotify(ok, notify::kClick);
    EXPECT_EQ(w.notes.size(), 2u);
    w.hide();
    w.show();
    Pump(0.05);
    int inits = 0;
    for (auto& n : w.notes)
        inits += n.type == notify::kWindowInit;
    EXPECT_EQ(inits, 1);
}

TEST_F(AdapterTest, ShowModalReturnsTheCodeGivenToClose) {
    for (int code : {0, 1, 2, 7}) {
        TestWnd w;
        ASSERT_TRUE(w.Create(nullptr, "t", 0));
        QTimer::singleShot(0, &w, [&w, code] { w.Close(code); });
        EXPECT_EQ(w.ShowModal(), code);
    }
    // "closebtn" is the base's close with 0.
    TestWnd w;
    ASSERT_TRUE(w.Create(nullptr, "t", 0));
    QTimer::singleShot(0, &w, [&w] { w.FindControl<QAbstractButton>("closebtn")->click(); });
    EXPECT_EQ(w.ShowModal(), 0);
}

TEST_F(AdapterTest, MissingOrBrokenSkinsFailWithTheFileNamed) {
    struct Case {
        const char* what;
        QByteArray contents; // empty: no file at all
    } cases[] = {
        {"missing", {}},
        {"not xml", "this is not a skin"},
        {"truncated", "<?xml version=\"1.0\"?><ui version=\"4.0\"><widget class=\"QWidget\""},
        {"no widget", "<?xml version=\"1.0\"?><ui version=\"4.0\"></ui>"},
    };
    for (const Case& c : cases) {
        QString folder = c.contents.isEmpty() ? TempSkinFolder("other.ui", "x")
                                              : TempSkinFolder("broken.ui", c.contents);
        TestWnd w("broken.xml", folder);
        EXPECT_FALSE(w.Create(nullptr, "t")) << c.what;
        EXPECT_TRUE(w.SkinError().contains(folder + "/broken.ui"))
            << c.what << ": " << w.SkinError().toStdString();
        EXPECT_EQ(w.FindControl("okbtn"), nullptr);
    }
}

TEST_F(AdapterTest, PostsFromOtherThreadsArriveInOrderWithTheirPayloads) {
    TestWnd w;
    ASSERT_TRUE(w.Create(nullptr, "t", 0));
    constexpr int kCount = 200;
    std::thread sender([&w] {
        for (int i = 0; i < kCount; ++i)
            EXPECT_TRUE(w.Post(WindowMessage::StatusUpdate, uintptr_t(i), -i,
                               i % 2 ? MakeMessagePayload(i) : nullptr));
    });
    sender.join();
    ASSERT_TRUE(PumpUntil([&] { return w.messages.size() == kCount; }));
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(w.messages[size_t(i)].id, 0x840Eu);
        EXPECT_EQ(w.messages[size_t(i)].wParam, uintptr_t(i));
        EXPECT_EQ(w.messages[size_t(i)].payload, i % 2 ? i : -1);
    }
}

TEST_F(AdapterTest, SendIsADirectCallOnTheUiThreadAndRefusedElsewhere) {
    TestWnd w;
    ASSERT_TRUE(w.Create(nullptr, "t", 0));
    EXPECT_EQ(w.Send(WindowMessage::QueryItemVisible, 3, 4), 7);
    ASSERT_EQ(w.messages.size(), 1u);
    intptr_t answer = -1;
    std::thread other([&] { answer = w.Send(WindowMessage::QueryItemVisible, 3, 4); });
    other.join();
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(w.messages.size(), 1u);
}

// Presses a button of the next message box once its modal run has started.
void PressInNextBox(const char* button, QString* titleSeen = nullptr, QString* textSeen = nullptr) {
    SetMessageBoxObserver([=](CMessageBoxWnd& box) {
        if (titleSeen)
            *titleSeen = box.FindControl<QLabel>("MessageTitle")->text();
        if (textSeen)
            *textSeen = box.FindControl<QLabel>("MessageText")->text();
        QTimer::singleShot(0, &box,
                           [&box, button] { box.FindControl<QAbstractButton>(button)->click(); });
    });
}

TEST_F(AdapterTest, MessageBoxReturnsOneForOkAndTwoForCloseOrCancel) {
    struct Case {
        const char* button;
        int code;
    } cases[] = {{"okbtn", 1}, {"cancelbtn", 2}, {"closebtn", 2}};
    for (const Case& c : cases) {
        QString title, text;
        PressInNextBox(c.button, &title, &text);
        EXPECT_EQ(ShowMessageBox(nullptr, "正文", "标题", 0), c.code) << c.button;
        EXPECT_EQ(title, "标题");
        EXPECT_EQ(text, "正文");
    }
}

TEST_F(AdapterTest, MessageBoxWithEmptyCaptionKeepsTheSkinTitle) {
    QString title, text;
    PressInNextBox("okbtn", &title, &text);
    EXPECT_EQ(ShowMessageBox(nullptr, "只有正文", "", 0), 1);
    EXPECT_EQ(title, "提示");
    EXPECT_EQ(text, "只有正文");
    PressInNextBox("okbtn", &title, &text);
    EXPECT_EQ(ShowMessageBox(nullptr, "", "只有标题", 0), 1);
    EXPECT_EQ(text, "提示信息");
}

class HookedPopup : public CPopupWnd {
public:
    void OnCancel() override { ++cancels; }
    void OnSave() override { ++saves; }
    int cancels = 0, saves = 0;
};

TEST_F(AdapterTest, PopupCloseAndSaveRunTheirHooksAndEndWithZeroOrOne) {
    struct Case {
        const char* button;
        int code, cancels, saves;
    } cases[] = {{"closebtn", 0, 1, 0}, {"savebtn", 1, 0, 1}};
    for (const Case& c : cases) {
        HookedPopup p;
        ASSERT_TRUE(p.Create(nullptr, "p", 0)) << p.SkinError().toStdString();
        QTimer::singleShot(0, &p, [&p, &c] { p.FindControl<QAbstractButton>(c.button)->click(); });
        EXPECT_EQ(p.ShowModal(), c.code);
        EXPECT_EQ(p.cancels, c.cancels);
        EXPECT_EQ(p.saves, c.saves);
    }
}

TEST_F(AdapterTest, PopupMaximiseAndRestoreSwapTheirButtons) {
    HookedPopup p;
    ASSERT_TRUE(p.Create(nullptr, "p"));
    QWidget* maxBtn = p.FindControl("maxbtn");
    QWidget* restoreBtn = p.FindControl("restorebtn");
    EXPECT_FALSE(restoreBtn->isVisibleTo(&p));
    p.SendNotify(maxBtn, notify::kClick);
    EXPECT_FALSE(maxBtn->isVisibleTo(&p));
    EXPECT_TRUE(restoreBtn->isVisibleTo(&p));
    p.SendNotify(restoreBtn, notify::kClick);
    EXPECT_TRUE(maxBtn->isVisibleTo(&p));
    EXPECT_FALSE(restoreBtn->isVisibleTo(&p));
    p.Close(0);
}

class SourceDialog : public CPopupSourceWnd {
public:
    QString GetSkinFile() override { return "pupwnd.xml"; }
    void InitControls() override { order += "i"; }
    void LoadValues() override { order += "l"; }
    void SaveValues() override { order += "s"; }
    void OnCancel() override { order += "c"; }
    std::string order;
};

TEST_F(AdapterTest, SourceDialogInitialisesLoadsAndSavesInOrder) {
    SourceDialog d;
    EXPECT_EQ(d.SourceKind(), -1);
    ASSERT_TRUE(d.Create(nullptr, "d", 0));
    EXPECT_EQ(d.order, "il");
    QTimer::singleShot(0, &d, [&d] { d.FindControl<QAbstractButton>("savebtn")->click(); });
    EXPECT_EQ(d.ShowModal(), 1);
    EXPECT_EQ(d.order, "ils");
    SourceDialog cancelled;
    ASSERT_TRUE(cancelled.Create(nullptr, "d", 0));
    QTimer::singleShot(0, &cancelled,
                       [&] { cancelled.FindControl<QAbstractButton>("closebtn")->click(); });
    EXPECT_EQ(cancelled.ShowModal(), 0);
    EXPECT_EQ(cancelled.order, "il"); // no cancel hook
}

class VolumeOwner : public TestWnd {
public:
    VolumeOwner() : TestWnd("messagebox.xml") {}
};

TEST_F(AdapterTest, VolumePopupStartsAtTheButtonTagAndReportsToItsOwner) {
    VolumeOwner owner;
    ASSERT_TRUE(owner.Create(nullptr, "o"));
    QWidget* micButton = owner.FindControl("okbtn");
    SetTag(micButton, 35);
    CPopupWidget* popup = CPopupWidget::Show("silder.xml", &owner, &owner, 10, 100,
                                             CPopupWidget::kMicrophone, micButton);
    ASSERT_NE(popup, nullptr);
    QPointer<CPopupWidget> alive(popup);
    auto* slider = popup->FindControl<QSlider>("Widget_slider");
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->value(), 35);
    EXPECT_EQ(slider->maximum(), 100);
    owner.notes.clear();
    slider->setValue(0);
    slider->setValue(50);
    EXPECT_EQ(GetTag(micButton), 50);
    EXPECT_EQ(GetTag(slider), CPopupWidget::kMicrophone);
    ASSERT_EQ(owner.notes.size(), 2u);
    EXPECT_EQ(owner.notes[0].type, notify::kValueChanged);
    EXPECT_EQ(owner.notes[0].wParam, 0u);
    EXPECT_EQ(owner.notes[1].wParam, 50u);
    popup->SendNotify(popup->FindControl("Widget_slider"), notify::kClick);
    popup->Close(1);
    ASSERT_TRUE(PumpUntil([&] { return alive.isNull(); })) << "the popup deletes itself";
}

TEST_F(AdapterTest, VolumePopupForNoVolumeLeavesTheSliderAlone) {
    VolumeOwner owner;
    ASSERT_TRUE(owner.Create(nullptr, "o"));
    QWidget* button = owner.FindControl("okbtn");
    SetTag(button, 80);
    CPopupWidget* popup =
        CPopupWidget::Show("silder.xml", &owner, &owner, 0, 100, CPopupWidget::kNone, button);
    ASSERT_NE(popup, nullptr);
    auto* slider = popup->FindControl<QSlider>("Widget_slider");
    EXPECT_EQ(slider->value(), 0);
    slider->setValue(20);
    EXPECT_EQ(GetTag(button), 80);
    EXPECT_EQ(GetTag(slider), CPopupWidget::kNone);
    popup->Close(1);
    EXPECT_EQ(CPopupWidget::Show("nosuchskin.xml", &owner, &owner, 0, 0, 0, button), nullptr);
}

} // namespace
