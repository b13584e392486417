// The live-room list driven by control name (offscreen) against the platform simulator: the
// rows and their texts and logos, the first row selected, the live start of the chosen
// room, no request without a choice, the back-office question for a host without rooms,
// and a long list that is listed whole while the window stays responsive.
#include "ui/lives_wnd.h"

#include <QAbstractButton>
#include <QLabel>

#include <cstdio>

#include "account_fixture.h"
#include "script.h"
#include "ui/controls.h"
#include "ui/head_button.h"
#include "ui/list_ui.h"
#include "ui/message_box.h"
#include "ui_test_app.h"

using namespace std::chrono_literals;

namespace {

// One account ("1", password "p") with these rooms (JSON objects, comma-separated).
std::string AccountWithRooms(const std::string& rooms) {
    // The rooms text is pasted unescaped between the array brackets, so the caller supplies the
    // commas between objects, and an empty string yields an account with an empty room array.
    return R"([{"mobile":"1","password":"p","code":"1","account":{"id":"9"},"rooms":[)" + rooms +
           "]}]";
}

// Nothing is escaped, so a quote or backslash in the logo would break the JSON. The day is id % 9
// + 1, which stays between 1 and 9 and so fits the single digit after the fixed 0: id 200 gives
// 200 % 9 + 1 = 3, hence 2026-01-03.
std::string Room(int id, const std::string& logo) {
    const std::string n = std::to_string(id);
    return R"({"id":")" + n + R"(","title":"room )" + n + R"(","desc":"desc )" + n +
           R"(","live_at":"2026-01-0)" + std::to_string(id % 9 + 1) + R"( 20:00:00","logo":")" +
           logo + R"(","stream":"s)" + n + R"(","im_group_id":"g)" + n + R"("})";
}

class LivesWndTest : public AccountTest {
protected:
    // Clears the observer even when a fatal assertion leaves a test early; otherwise it would keep
    // references to that test's dead locals.
    void TearDown() override {
        SetMessageBoxObserver(nullptr);
        AccountTest::TearDown();
    }

    // Shows the room list modally over a stand-in main window; `script` runs inside its
    // modal loop. Returns the dialog's code.
    int RunLives(Script& script) {
        ParentWindow parent;
        EXPECT_TRUE(parent.Create(nullptr, "main", 0));
        CLivesWnd lives(&parent);
        EXPECT_TRUE(lives.Create(&parent, "", 0)) << lives.SkinError().toStdString();
        // The pointer must be set before the script starts, because the script's steps and the
        // test helpers reach the window only through it. ShowModal then blocks until something
        // closes the window.
        wnd = &lives;
        script.Start();
        int code = lives.ShowModal();
        // Reset while the dialog still exists, so a late call of Listed() or of the closing
        // callback sees null instead of a destroyed window.
        wnd = nullptr;
        return code;
    }
    Script MakeScript() {
        // The callback ends the modal loop with -1. The tests expect 0 or 1 from RunLives, so a
        // run closed this way fails on its return code.
        return Script([this] {
            if (wnd)
                wnd->Close(-1);
        });
    }
    CListUI* List() { return wnd->FindControl<CListUI>("TreeView"); }
    QString RowText(int row, const char* control) {
        return GetText(FindSubControl(List()->GetItemAt(row), control));
    }
    // Yields null when the control is missing or is of another class, so check the result before
    // dereferencing it.
    CHeadButtonUI* RowLogo(int row) {
        return qobject_cast<CHeadButtonUI*>(
            FindSubControl(List()->GetItemAt(row), "trage_headbtn"));
    }
    bool Listed() { return wnd && wnd->Listed(); }
    // The fatal assertion returns from this helper alone; the calling step carries on, and the
    // window then stays open because no button was pressed.
    void Click(const char* control) {
        auto* button = wnd->FindControl<QAbstractButton>(control);
        ASSERT_NE(button, nullptr) << control;
        button->click();
    }

    CLivesWnd* wnd = nullptr;
};

TEST_F(LivesWndTest, TheDemoRoomsAreListedWithTheFirstSelectedAndTheChosenOneStarts) {
    if (!StartSimulator())
        GTEST_SKIP() << "the platform simulator did not start: " << sim->Output();
    ASSERT_TRUE(client->LoginWithPassword(kDemoMobile, kDemoPassword));
    Script script = MakeScript();
    script.Then(
        "three rows", [&] { return Listed(); },
        [&] {
            ASSERT_EQ(List()->GetCount(), 3);
            EXPECT_EQ(List()->GetCurSel(), 0);
            EXPECT_EQ(RowText(0, "trage_namelab"), "直播间:春季新品首发");
            EXPECT_EQ(RowText(0, "trage_desclab"), "描述:新款春装限时特惠");
            EXPECT_EQ(RowText(0, "trage_statuslab"), "状态:2026-01-05 20:00:00");
            EXPECT_EQ(FindSubControl(List()->GetItemAt(1), "trage_namelab")->toolTip(),
                      "直播间:家居好物专场");
            for (int i = 0; i < 3; ++i) {
                ASSERT_NE(RowLogo(i), nullptr);
                EXPECT_NE(RowLogo(i)->Image(), "") << i;
            }
            // Moves the choice off the preselected row 0, so the group502 and room502 checks after
            // the loop show that the selected room was started and not simply the first one.
            List()->SelectItem(1);
            Click("savebtn");
        });
    EXPECT_EQ(RunLives(script), 1);
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(client->ImGroupId(), "group502");
    EXPECT_NE(client->RtmpPush().find("room502"), std::string::npos) << client->RtmpPush();
}

// Room 1 points at an image that fails and room 2 at one that loads. Both must still be listed,
// which shows that one failed logo neither drops its row nor affects the next.
TEST_F(LivesWndTest, ARoomWhoseLogoFailedShowsAnEmptyLogo) {
    if (!StartSimulatorWith(
            AccountWithRooms(Room(1, "/images/gone.png") + "," + Room(2, "/images/logo-501.png"))))
        GTEST_SKIP() << "the platform simulator did not start: " << sim->Output();
    ASSERT_TRUE(client->LoginWithPassword("1", "p"));
    Script script = MakeScript();
    script.Then(
        "two rows", [&] { return Listed(); },
        [&] {
            ASSERT_EQ(List()->GetCount(), 2);
            EXPECT_EQ(RowText(0, "trage_namelab"), "直播间:room 1");
            EXPECT_EQ(RowLogo(0)->Image(), "");
            EXPECT_NE(RowLogo(1)->Image(), "");
            Click("closebtn");
        });
    EXPECT_EQ(RunLives(script), 0);
    EXPECT_TRUE(script.Finished());
}

TEST_F(LivesWndTest, SaveWithoutASelectionClosesWithZeroAndStartsNothing) {
    UseRawServer();
    raw->SetReply("/v1/live/list",
                  RawHttpServer::Whole(R"({"api_code":200,"data":[{"id":"7","title":"t"}]})"));
    Script script = MakeScript();
    script.Then(
        "one row", [&] { return Listed(); },
        [&] {
            ASSERT_EQ(List()->GetCount(), 1);
            // Needed because listing selects the first row by itself; without this, the save
            // button would act on room 7.
            List()->UnselectAll();
            Click("savebtn");
        });
    EXPECT_EQ(RunLives(script), 0);
    EXPECT_TRUE(script.Finished());
    // The list request is the sole one recorded, so saving without a choice sent no start request.
    // The size is asserted first because the next line indexes the vector.
    ASSERT_EQ(raw->Requests().size(), 1u);
    EXPECT_EQ(raw->Requests()[0].Target(), "/v1/live/list");
}

TEST_F(LivesWndTest, NoRoomsAsksForTheBackOfficeAndOpensItOnlyOnOk) {
    struct Case {
        const char* what;
        const char* listReply; // null: the platform is down
        const char* button;    // pressed in the question
        bool opens;
    };
    // An empty list, a refused request and an unreachable platform must all lead to the same
    // question; only the OK button may open the link.
    const Case cases[] = {
        {"an empty list, Cancel", R"({"api_code":200,"data":[]})", "cancelbtn", false},
        {"an empty list, OK", R"({"api_code":200,"data":[]})", "okbtn", true},
        {"a refused list request", R"({"api_code":40101,"api_msg":"token"})", "cancelbtn", false},
        {"the platform down", nullptr, "cancelbtn", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseRawServer();
        if (c.listReply)
            raw->SetReply("/v1/live/list", RawHttpServer::Whole(c.listReply));
        else
            home->SetSetting("apiaddr", DeadServerUrl());
        home->SetSetting("backofficeaddr", "http://back.office.example/rooms");
        OpenedLinks links;
        QString text, caption;
        SetMessageBoxObserver([&](CMessageBoxWnd& box) {
            text = GetText(box.FindControl("MessageText"));
            caption = GetText(box.FindControl("MessageTitle"));
            // The click is deferred to the event loop, so it arrives after the observer has
            // returned. Passing the box as context drops the click if the box is destroyed first.
            QTimer::singleShot(0, &box, [&box, &c] {
                box.SendNotify(box.FindControl(c.button), QString::fromLatin1(notify::kClick));
            });
        });
        Script script = MakeScript();
        // The script has no steps: the answer to the question is what ends the run, and the code
        // is 0 for either button.
        EXPECT_EQ(RunLives(script), 0);
        EXPECT_EQ(text, "当前没有配置直播间 是否为您跳转到后台配置直播间");
        EXPECT_EQ(caption, "温馨提示");
        if (c.opens) {
            ASSERT_EQ(links.Links().size(), 1u);
            EXPECT_EQ(links.Links()[0].toString(), "http://back.office.example/rooms");
        } else {
            EXPECT_TRUE(links.Links().empty());
        }
        // The observer captures text and caption by reference, and both die at the end of this
        // iteration, so it is removed before then.
        SetMessageBoxObserver(nullptr);
    }
}

TEST_F(LivesWndTest, TwoHundredRoomsAreAllListedWhileTheWindowKeepsItsPace) {
    std::string rooms;
    // Odd ids get a logo and even ids an empty one, giving 100 rows of each kind. The comma goes
    // before every room but the first.
    for (int i = 1; i <= 200; ++i)
        rooms += (i > 1 ? "," : "") + Room(i, i % 2 ? "/images/logo-501.png" : "");
    if (!StartSimulatorWith(AccountWithRooms(rooms)))
        GTEST_SKIP() << "the platform simulator did not start: " << sim->Output();
    ASSERT_TRUE(client->LoginWithPassword("1", "p"));
    std::unique_ptr<EventGapMeter> meter;
    Script script = MakeScript();
    // The meter is created in a script step, so it starts inside the modal loop and leaves out the
    // time spent creating the window. It is declared outside so that the later step can read it.
    script.Do("meter", [&] { meter = std::make_unique<EventGapMeter>(); })
        .Then(
            "all rows", [&] { return Listed(); },
            [&] {
                std::printf("200 rooms: longest gap between the window thread's timer ticks "
                            "while they were fetched and listed %lld ms (%d ticks)\n",
                            Milliseconds(meter->Longest()), meter->Ticks());
                EXPECT_LT(meter->Longest(), 1000ms);
                ASSERT_EQ(List()->GetCount(), 200);
                EXPECT_EQ(List()->GetCurSel(), 0);
                // Ids start at 1 and rows at 0, so the last row, 199, holds room 200.
                EXPECT_EQ(RowText(199, "trage_namelab"), "直播间:room 200");
                Click("closebtn");
            });
    EXPECT_EQ(RunLives(script), 0);
    EXPECT_TRUE(script.Finished());
}

} // namespace
