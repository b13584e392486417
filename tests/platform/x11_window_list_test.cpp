// The capture dialog's window list against real windows on the test X server.
#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

#include "platform/x11_display.h"
#include "platform/x11_window_list.h"
#include "x11_test_window.h"

namespace {

// Replaces a whole property with 32-bit items. Xlib takes format 32 data as an array of C longs
// even where a long has 64 bits, which is why the values are longs and the length counts items,
// not bytes.
void SetLongs(Display* d, Window w, const char* name, Atom type, const std::vector<long>& values) {
    XChangeProperty(d, w, XInternAtom(d, name, False), type, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values.data()), int(values.size()));
    // The list is read over another connection, so the server must have handled the change before
    // this returns. Without the sync the reader could still see the old property.
    XSync(d, False);
}

class CaptureWindowList : public testing::Test {
protected:
    void SetUp() override {
        test = OpenTestDisplay();
        if (!test)
            GTEST_SKIP() << "needs the Xvfb of scripts/with-services";
        // The lister gets a connection of its own, apart from the one that owns the test windows,
        // as it would have with windows of other programs.
        display = X11Display::Open();
        ASSERT_TRUE(display);
    }
    void TearDown() override {
        // GoogleTest runs TearDown even after SetUp skipped, when there is no connection. The
        // property sits on the root window, which the tests share, so a list left there would
        // decide what the next test sees.
        if (test) {
            XDeleteProperty(test.get(), DefaultRootWindow(test.get()),
                            XInternAtom(test.get(), "_NET_CLIENT_LIST_STACKING", False));
            XSync(test.get(), False);
        }
    }
    std::vector<std::string> ListedTitles() {
        std::vector<std::string> titles;
        // Only titles that begin with the prefix are kept, in the order they were listed, so
        // unrelated windows on the server cannot upset the comparisons. The process id passed here
        // is what makes a window count as the program's own.
        for (const CaptureWindowEntry& e : ListCaptureWindows(*display, getpid()))
            if (e.title.rfind("listtest ", 0) == 0)
                titles.push_back(e.title);
        return titles;
    }

    TestDisplay test;
    std::unique_ptr<X11Display> display;
};

// Each window that should be missing differs from `plain` in one respect, so a wrong entry in the
// result names the rule that failed.
TEST_F(CaptureWindowList, OnlyViewableTitledApplicationWindowsOfOtherProgramsAreListed) {
    Display* d = test.get();
    TestWindow plain(d, 10, 10, 50, 40, 0x336699, "ListApp", "listtest plain");
    TestWindow untitled(d, 20, 10, 50, 40, 0x336699, "ListApp", nullptr);
    TestWindow overlay(d, 30, 10, 50, 40, 0x336699, "ListApp", "listtest overlay", 0, true);
    TestWindow iconic(d, 40, 10, 50, 40, 0x336699, "ListApp", "listtest iconic");
    TestWindow unmapped(d, 50, 10, 50, 40, 0x336699, "ListApp", "listtest unmapped");
    TestWindow utility(d, 60, 10, 50, 40, 0x336699, "ListApp", "listtest utility");
    TestWindow dock(d, 60, 10, 50, 40, 0x336699, "ListApp", "listtest dock");
    TestWindow normalType(d, 60, 10, 50, 40, 0x336699, "ListApp", "listtest normal type");
    TestWindow ours(d, 70, 10, 50, 40, 0x336699, "ListApp", "listtest ours");
    TestWindow theirs(d, 80, 10, 50, 40, 0x336699, "ListApp", "listtest theirs");
    // `unmapped` is left out on purpose. The mapping order matters too: it gives the stacking
    // order that the first expectation reads from the top down.
    for (TestWindow* w :
         {&plain, &untitled, &overlay, &iconic, &utility, &dock, &normalType, &ours, &theirs})
        w->Map();
    iconic.Iconify();
    auto type = [&](TestWindow& w, const char* atom) {
        SetLongs(d, w.Id(), "_NET_WM_WINDOW_TYPE", XA_ATOM, {long(XInternAtom(d, atom, False))});
    };
    type(utility, "_NET_WM_WINDOW_TYPE_UTILITY");
    type(dock, "_NET_WM_WINDOW_TYPE_DOCK");
    type(normalType, "_NET_WM_WINDOW_TYPE_NORMAL");
    SetLongs(d, ours.Id(), "_NET_WM_PID", XA_CARDINAL, {long(getpid())});
    // Any id other than this process's own will do here; the window has to be listed because the
    // id differs.
    SetLongs(d, theirs.Id(), "_NET_WM_PID", XA_CARDINAL, {long(getpid() + 1)});

    // No window manager: the root's children, top first (the last mapped is on top).
    EXPECT_EQ(ListedTitles(), (std::vector<std::string>{"listtest theirs", "listtest normal type",
                                                        "listtest plain"}));

    // A window manager's stacking list (bottom first) decides which windows and their order.
    SetLongs(d, DefaultRootWindow(d), "_NET_CLIENT_LIST_STACKING", XA_WINDOW,
             {long(theirs.Id()), long(iconic.Id()), long(plain.Id()), long(utility.Id())});
    // Read from the top, the property gives utility, plain, iconic, theirs. The type and state
    // rules still drop utility and iconic, which leaves plain and theirs. The normal type window
    // is still mapped but absent from the property, so it is no longer listed.
    EXPECT_EQ(ListedTitles(), (std::vector<std::string>{"listtest plain", "listtest theirs"}));

    // A window that closed since the list was written is left out, not an error.
    const Window gone = theirs.Id();
    // The id was saved before the window goes, and the new property still names it, so the lister
    // meets an id with no window behind it.
    theirs.Destroy();
    SetLongs(d, DefaultRootWindow(d), "_NET_CLIENT_LIST_STACKING", XA_WINDOW,
             {long(gone), long(plain.Id())});
    EXPECT_EQ(ListedTitles(), (std::vector<std::string>{"listtest plain"}));
}

TEST_F(CaptureWindowList, TitlesAndClassesComeAsUtf8AndClassesAreCutAt255Bytes) {
    const std::string longClass(300, 'C');
    TestWindow w(test.get(), 10, 10, 50, 40, 0x112233, longClass.c_str(), "listtest 直播间 窗口");
    w.Map();
    const std::vector<CaptureWindowEntry> entries = ListCaptureWindows(*display, getpid());
    // The entry is looked up by window id rather than by title, so a badly converted title fails
    // the comparison below instead of looking like a missing window.
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const CaptureWindowEntry& e) { return e.window == w.Id(); });
    ASSERT_NE(it, entries.end());
    EXPECT_EQ(it->title, "listtest 直播间 窗口");
    EXPECT_EQ(it->className, std::string(255, 'C'));
}

} // namespace
