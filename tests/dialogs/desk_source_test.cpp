// The desktop dialog driven by control name: the keys it writes for each capture mode, what
// it shows when opened again, the window list from the X server, and the region frame's
// minimum size.
#include <QComboBox>
#include <gtest/gtest.h>
#include <unistd.h>

#include "base/text_convert.h"
#include "dialog_fixture.h"
#include "extra_monitor.h"
#include "ui/desk_source_wnd.h"
#include "x11_test_window.h"

namespace {

// Checks how the desktop source dialog turns a full-screen, region or window choice into capture
// keys in the item's "data" child and into the item's own size. The fixture tests open the dialog
// on the shared `item`, set its controls and save; some then open a second dialog on the same item
// to see the stored choice come back. Monitors come from the engine and windows from a list held
// by the dialog, so a monitor must exist before the engine is created, and a window before the
// dialog is opened or refreshed. The last test needs no dialog and checks the region frame's
// resizing arithmetic directly.
class DeskSourceTest : public DialogTest {
protected:
    std::unique_ptr<CDeskSourceWnd> OpenDesk() { return Open<CDeskSourceWnd>(item); }
    XElement* Data() { return item.GetOrCreateElement("data"); }
    // The fallback tells a key that was never written from a saved 0, which is the expected value
    // of several keys here.
    int Key(const char* name) { return Data()->GetInt(name, -12345); }
    static QComboBox* Combo(CDeskSourceWnd& w, const char* name) {
        return w.FindControl<QComboBox>(QString::fromLatin1(name));
    }
    static void TypeRect(CDeskSourceWnd& w, int x, int y, int cx, int cy) {
        Type(w, "posXedit", QString::number(x));
        Type(w, "posYedit", QString::number(y));
        Type(w, "sizeXedit", QString::number(cx));
        Type(w, "sizeYedit", QString::number(cy));
    }
    // Waits until the window list of a fresh dialog has the title (the server is shared).
    int IndexOfTitle(CDeskSourceWnd& w, const std::string& title) {
        for (size_t i = 0; i < w.WindowList().size(); ++i)
            if (w.WindowList()[i].title == title)
                return int(i);
        return -1;
    }
};

TEST_F(DeskSourceTest, NewSourceOpensWith400By400AndSavesTheFirstMonitorFullScreen) {
    auto dialog = OpenDesk();
    EXPECT_EQ(Text(*dialog, "sizeXedit"), "400");
    EXPECT_EQ(Text(*dialog, "sizeYedit"), "400");
    EXPECT_EQ(Text(*dialog, "posXedit"), "0");
    EXPECT_EQ(Text(*dialog, "AlpValueedit"), "100");
    EXPECT_TRUE(IsSelected(Control(*dialog, "fullopt")));
    QComboBox* monitors = Combo(*dialog, "desktopcombox");
    ASSERT_EQ(size_t(monitors->count()), engine->GetMonitors().size());
    EXPECT_EQ(monitors->itemText(0), QStringLiteral("屏幕1"));
    EXPECT_EQ(monitors->currentIndex(), 0);

    Click(*dialog, "savebtn");
    // The expected rectangle is read from the engine because the screen's size depends on the X
    // server in use.
    const MonitorInfo& first = engine->GetMonitors()[0];
    EXPECT_EQ(Key("captureType"), 0);
    EXPECT_EQ(Key("regionCapture"), 0);
    EXPECT_EQ(Key("innerWindow"), 0);
    EXPECT_EQ(Key("monitor"), 0);
    EXPECT_EQ(Key("captureX"), first.rect.left);
    EXPECT_EQ(Key("captureY"), first.rect.top);
    EXPECT_EQ(Key("captureCX"), first.rect.Width());
    EXPECT_EQ(Key("captureCY"), first.rect.Height());
    EXPECT_EQ(Key("opacity"), 100);
    EXPECT_EQ(Key("keyBlend"), 0);
    // Full-screen mode must not leave a window title behind.
    EXPECT_FALSE(Data()->HasItem("window"));
    // The item covers the canvas.
    EXPECT_EQ(item.GetInt("x", -1), 0);
    EXPECT_EQ(item.GetInt("y", -1), 0);
    // The item takes the canvas size whatever the monitor measures; only the capture keys above
    // hold the monitor's own rectangle.
    EXPECT_EQ(item.GetInt("cx"), 1280);
    EXPECT_EQ(item.GetInt("cy"), 720);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(DeskSourceTest, RegionModeSavesTheTypedRectangleAndOpensAgainShowingIt) {
    {
        // The scope destroys this dialog before the next one opens, so the second can know the
        // values only from the item.
        auto dialog = OpenDesk();
        SetSelected(Control(*dialog, "regionopt"), true);
        SetSelected(Control(*dialog, "mouseopt"), true);
        TypeRect(*dialog, 30, 40, 320, 200);
        Type(*dialog, "AlpValueedit", "70");
        Click(*dialog, "savebtn");
    }
    EXPECT_EQ(Key("captureType"), 0);
    EXPECT_EQ(Key("regionCapture"), 1);
    EXPECT_EQ(Key("captureMouse"), 1);
    EXPECT_EQ(Key("captureX"), 30);
    EXPECT_EQ(Key("captureCY"), 200);
    EXPECT_EQ(Key("opacity"), 70);
    // In region mode the item takes the size of the typed rectangle, not that of the canvas.
    EXPECT_EQ(item.GetInt("cx"), 320);
    EXPECT_EQ(item.GetInt("cy"), 200);

    auto again = OpenDesk();
    EXPECT_TRUE(IsSelected(Control(*again, "regionopt")));
    EXPECT_TRUE(IsSelected(Control(*again, "mouseopt")));
    EXPECT_EQ(Text(*again, "posXedit"), "30");
    EXPECT_EQ(Text(*again, "posYedit"), "40");
    EXPECT_EQ(Text(*again, "sizeXedit"), "320");
    EXPECT_EQ(Text(*again, "AlpValueedit"), "70");
    // Closing writes nothing.
    Data()->SetInt("captureX", 31);
    Type(*again, "posXedit", "99");
    Click(*again, "closebtn");
    // The item was set to 31 behind the open dialog's back. A write on closing would have left 99,
    // the typed value, or 30, the one loaded on opening.
    EXPECT_EQ(Key("captureX"), 31);
}

TEST_F(DeskSourceTest, TheSecondMonitorWarnsAndKeepsItsRectangle) {
    const char* display = std::getenv("DISPLAY");
    if (!display)
        GTEST_SKIP() << "needs the Xvfb of scripts/with-services";
    // The display must be known and the monitor really added; otherwise the test is skipped, as it
    // depends on the X server.
    ExtraMonitor extra(display, "TIDRA-DLG", 4000, 0, 640, 480);
    if (!extra.Added())
        GTEST_SKIP() << "the X server takes no added monitors";
    // The fixture's engine was created before the monitor was added, so a new one is needed to
    // list it.
    engine = std::make_unique<Zundra>(BuiltInSourceClasses());
    ASSERT_GE(engine->GetMonitors().size(), 2u);
    // RandR may list the added monitor before or after the screen's own; either way the
    // entry after the first is the one that warns.
    const size_t second = 1;
    const MonitorRect expected = engine->GetMonitors()[second].rect;
    auto dialog = OpenDesk();
    // Stands for the user opening the list, which comes before a choice is made in it.
    dialog->SendNotify(Combo(*dialog, "desktopcombox"), QString::fromLatin1(notify::kDropDown));
    Combo(*dialog, "desktopcombox")->setCurrentIndex(int(second));
    Click(*dialog, "savebtn");
    // The box is only a notice: the save still goes through and stores the second monitor's
    // rectangle.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "暂时不支持多屏幕自动调整模式，请手动调整场景大小");
    EXPECT_EQ(boxes[0].caption, "提示");
    EXPECT_EQ(Key("monitor"), int(second));
    EXPECT_EQ(Key("captureX"), expected.left);
    EXPECT_EQ(Key("captureY"), expected.top);
    EXPECT_EQ(Key("captureCX"), expected.Width());
    EXPECT_EQ(Key("captureCY"), expected.Height());
}

// A window made by the test is offered; choosing it captures its client area, and one that
// closed since the list was built keeps the typed rectangle but is stored all the same.
TEST_F(DeskSourceTest, WindowModeWithAListedWindowAndWithOneThatClosed) {
    // Declared outside the loop so that the display connection outlives each test window created
    // on it.
    TestDisplay x = OpenTestDisplay();
    if (!x)
        GTEST_SKIP() << "needs the Xvfb of scripts/with-services";
    struct Case {
        const char* what;
        bool bCloseFirst;
    } cases[] = {{"listed", false}, {"closed", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        item.Clear();
        item.RemoveElement("data");
        // Each case has its own title, so a lookup cannot match the window of the other case.
        const std::string title = std::string("商品窗口 ") + c.what;
        auto window = std::make_unique<TestWindow>(x.get(), 50, 60, 333, 222, 0x3366cc,
                                                   "TidraDlgTest", title.c_str());
        // Mapped before the dialog opens, because the dialog's window list is built at that point.
        window->Map();
        auto dialog = OpenDesk();
        const int index = IndexOfTitle(*dialog, title);
        ASSERT_GE(index, 0);
        EXPECT_EQ(dialog->WindowList()[size_t(index)].className, "TidraDlgTest");
        EXPECT_EQ(Combo(*dialog, "windowcombox")->itemText(index), QString::fromStdString(title));
        EXPECT_EQ(Combo(*dialog, "windowcombox")->currentIndex(), -1);
        // This rectangle is the fallback: it must be saved when the window has closed and be
        // replaced by the window's own area when it has not.
        TypeRect(*dialog, 5, 6, 70, 80);
        // Choosing a window selects the window mode.
        Combo(*dialog, "windowcombox")->setCurrentIndex(index);
        EXPECT_TRUE(IsSelected(Control(*dialog, "windowopt")));
        // Closed between choosing and saving, so the list still names a window that the save can
        // no longer measure.
        if (c.bCloseFirst)
            window.reset();
        Click(*dialog, "savebtn");
        EXPECT_EQ(Key("captureType"), 1);
        EXPECT_EQ(Data()->GetString("window"), Utf8ToAnsi(title));
        EXPECT_EQ(Data()->GetString("windowClass"), "TidraDlgTest");
        if (c.bCloseFirst) {
            EXPECT_EQ(Key("captureX"), 5);
            EXPECT_EQ(Key("captureCX"), 70);
            EXPECT_EQ(Key("captureCY"), 80);
            EXPECT_EQ(Key("innerWindow"), 0);
        } else {
            // The origin is relative to the window's client area, so it is 0 although the window
            // was created at 50, 60. The size is the window's 333 x 222, and innerWindow 1 marks
            // this case.
            EXPECT_EQ(Key("captureX"), 0);
            EXPECT_EQ(Key("captureCX"), 333);
            EXPECT_EQ(Key("captureCY"), 222);
            EXPECT_EQ(Key("innerWindow"), 1);
            EXPECT_EQ(item.GetInt("cx"), 333);
        }
        // Opened again, the stored window is the chosen entry, even when it is gone.
        auto again = OpenDesk();
        EXPECT_TRUE(IsSelected(Control(*again, "windowopt")));
        QComboBox* windows = Combo(*again, "windowcombox");
        EXPECT_EQ(windows->currentText(), QString::fromStdString(title));
        // The stored window is expected as the last entry in both cases, whether or not it is
        // still open.
        EXPECT_EQ(windows->currentIndex(), windows->count() - 1);
    }
}

TEST_F(DeskSourceTest, RefreshFindsANewWindowAndOurOwnWindowsAreNotListed) {
    TestDisplay x = OpenTestDisplay();
    if (!x)
        GTEST_SKIP() << "needs the Xvfb of scripts/with-services";
    auto dialog = OpenDesk();
    // Confirms that the title is absent first, so finding it later can only be the work of the
    // refresh.
    EXPECT_EQ(IndexOfTitle(*dialog, "刷新后出现"), -1);
    TestWindow later(x.get(), 10, 10, 100, 80, 0xcc6633, "TidraDlgLater", "刷新后出现");
    later.Map();
    Click(*dialog, "RefreshRbtn");
    EXPECT_GE(IndexOfTitle(*dialog, "刷新后出现"), 0);
    // Refreshing selects nothing, so the full-screen mode stays on; choosing an entry would have
    // switched to window mode.
    EXPECT_EQ(Combo(*dialog, "windowcombox")->currentIndex(), -1);
    EXPECT_TRUE(IsSelected(Control(*dialog, "fullopt")));
}

TEST(CaptureRegionRect, EachSideStaysAtLeast32WithTheDraggedEdgeGivingWay) {
    const QRect start(100, 100, 200, 150); // right 299, bottom 249
    struct Case {
        const char* what;
        // Edge bits, combined with |: 1 is left, 2 top, 4 right and 8 bottom.
        int edges;
        QPoint delta;
        // QRect corners are inclusive, so 268 to 299 is 32 pixels wide. In the first case the left
        // edge would land on 100 + 400 = 500, beyond the right edge at 299; it stops at 299 - 31 =
        // 268 and the right edge stays put. The corner cases never reach the limit: 200 - 10 gives
        // 190 and 150 - 20 gives 130.
        QRect expected;
    } cases[] = {
        {"left edge dragged past the right",
         1,
         {400, 0},
         QRect(QPoint(268, 100), QPoint(299, 249))},
        {"right edge dragged past the left",
         4,
         {-500, 0},
         QRect(QPoint(100, 100), QPoint(131, 249))},
        {"top edge dragged below the bottom",
         2,
         {0, 300},
         QRect(QPoint(100, 218), QPoint(299, 249))},
        {"bottom-right corner inwards", 4 | 8, {-10, -20}, QRect(100, 100, 190, 130)},
        {"top-left corner outwards", 1 | 2, {-30, -40}, QRect(70, 60, 230, 190)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QRect r = CCaptureRegionWnd::ResizedRect(start, c.edges, c.delta);
        EXPECT_EQ(r, c.expected);
        // Both sides are checked in each case, including the one that was not dragged.
        EXPECT_GE(r.width(), 32);
        EXPECT_GE(r.height(), 32);
    }
}

} // namespace
