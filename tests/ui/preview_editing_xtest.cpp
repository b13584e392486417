// Arranging the scene in the main window as a host does: the window shown on the test display
// with the xcb platform, its preview session running, real X pointer and key events (XTest)
// on the preview's native window and on the row buttons. What the host arranged is checked
// in the live scene, in the scene list, in the scene file on disk, in the preview's pixels
// and in the next recording.
#include <QAbstractButton>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <random>

#include "app/app_paths.h"
#include "app/settings.h"
#include "base/os.h"
#include "base/paths.h"
#include "base/text_convert.h"
#include "base/xconfig.h"
#include "core/scene.h"
#include "core/zundra.h"
#include "session_support.h"
#include "temp_dir.h"
#include "ui/controls.h"
#include "ui/frame_window.h"
#include "ui/list_ui.h"
#include "ui/message_box.h"
#include "ui/popup_wnd.h"
#include "ui/render_view.h"
#include "ui/source_dialogs.h"
#include "ui/window_seams.h"
#include "ui_test_app.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "platform/x11_connection.h"

namespace {

constexpr int kBaseW = 640, kBaseH = 360;

struct Geometry {
    float x = 0, y = 0, cx = 0, cy = 0;
};

struct LiveItem {
    std::string name;
    Geometry at;
    bool bSelected = false;
    bool bVisible = true;
};

struct Box {
    int left = 0, top = 0, right = 0, bottom = 0; // right and bottom exclusive
    int count = 0;
};

template <typename IsColour> Box FindColour(const QImage& image, IsColour isColour) {
    Box box{image.width(), image.height(), 0, 0, 0};
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            QRgb p = image.pixel(x, y);
            if (!isColour(qRed(p), qGreen(p), qBlue(p)))
                continue;
            box.left = std::min(box.left, x);
            box.top = std::min(box.top, y);
            box.right = std::max(box.right, x + 1);
            box.bottom = std::max(box.bottom, y + 1);
            ++box.count;
        }
    return box;
}

bool IsGreen(int r, int g, int b) {
    return g > 128 && r < 96 && b < 96;
}
bool IsBlue(int r, int g, int b) {
    return b > 128 && r < 96 && g < 96;
}
bool IsRed(int r, int g, int b) {
    return r > 160 && g < 80 && b < 80;
}
bool IsYellow(int r, int g, int b) {
    return r > 160 && g > 160 && b < 80;
}

class PreviewEditingX : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TestApp(true))
            GTEST_SKIP() << "needs the Xvfb of scripts/with-services";
        if (!std::getenv("PULSE_SERVER"))
            GTEST_SKIP() << "needs the PulseAudio of scripts/with-services";
        bool bXTest = false;
        x = OpenXConnection(nullptr, [&](Display* display) {
            int event = 0, error = 0, major = 0, minor = 0;
            bXTest = XTestQueryExtension(display, &event, &error, &major, &minor);
        });
        ASSERT_NE(x, nullptr);
        if (!bXTest)
            GTEST_SKIP() << "the X server has no XTest";

        SetAppPath(home.str());
        setenv("HOME", (home / "user").c_str(), 1);
        CreateProgramDirectories();
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(home / "save")));
        QImage block(64, 36, QImage::Format_RGB32);
        block.fill(qRgb(0, 255, 0));
        ASSERT_TRUE(block.save(QString::fromStdString(home / "green.png")));
        block.fill(qRgb(0, 0, 255));
        ASSERT_TRUE(block.save(QString::fromStdString(home / "blue.png")));
        ASSERT_TRUE(OSWriteFileAtomic(home / "profiles/Test.ini",
                                      "[Video]\nFPS=30\nBaseWidth=640\nBaseHeight=360\n"
                                      "[Publish]\nMode=1\nSavePath=" +
                                          (home / "save") + "\n"));
        ASSERT_TRUE(OSWriteFileAtomic(home / "global.ini",
                                      "[General]\nProfile=Test\nLastAppVersion=1106\n"));
        // Green at preview-friendly places, blue below right of it, both 16:9.
        ASSERT_TRUE(OSWriteFileAtomic(home / "scenes.xconfig",
                                      "scenes : {\nA : { class : Scene sources : {\n" +
                                          Block("green", "x : 64 y : 36 cx : 128 cy : 72") +
                                          Block("blue", "x : 320 y : 180 cx : 160 cy : 90") +
                                          "} }\nB : { class : Scene }\n}\n"));
        OpenGlobalSettings();
        ChooseProfile();

        savedSeams = Seams();
        ASSERT_TRUE(Seams().previewMouse) << "the preview's editing is part of the program";
        // The windows that other work brings stay out of the way (the login would be modal).
        Seams().showLogin = nullptr;
        Seams().showLiveRooms = nullptr;
        // What the engine receives, so the test knows when the X events have arrived.
        auto engineMouse = Seams().previewMouse;
        Seams().previewMouse = [this, engineMouse](CFrameWindow& w, const PreviewMouseEvent& e) {
            seen.push_back(e);
            return engineMouse(w, e);
        };
        Seams().editSourceDialog = [this](CFrameWindow&, const QString& cls, XElement* e) {
            edits.push_back(cls.toStdString() + ":" + AnsiToUtf8(e->GetName()));
            return 0; // cancelled: nothing may change
        };
        SetMessageBoxObserver([this](CMessageBoxWnd& box) {
            boxes.push_back(box.FindControl<QLabel>("MessageText")->text());
            QTimer::singleShot(0, &box,
                               [&box] { box.FindControl<QAbstractButton>("okbtn")->click(); });
        });
    }
    void TearDown() override {
        if (x) {
            // Nothing stays pressed for the next test.
            XTestFakeButtonEvent(x, 1, False, CurrentTime);
            for (KeySym k : {XK_Control_L, XK_Shift_L})
                XTestFakeKeyEvent(x, XKeysymToKeycode(x, k), False, CurrentTime);
            XSync(x, False);
        }
        window.reset();
        Seams() = savedSeams;
        SetSourceDialogObserver(nullptr);
        SetMessageBoxObserver(nullptr);
        CloseSettings();
        if (x)
            CloseXConnection(x);
    }

    std::string Block(const std::string& name, const std::string& geometry) const {
        const std::string file = home / (name + ".png");
        return name + " : { class : BitmapImageSource data : { path : \"" + file + "\" } " +
               geometry + " }\n";
    }

    // The main window created, and with show=true shown: that starts its preview session;
    // returns once the preview has been drawn (the engine then knows its size).
    CFrameWindow& Open(bool show = true) {
        window = std::make_unique<CFrameWindow>();
        EXPECT_TRUE(window->Create(nullptr, "Tidra", 0)) << window->SkinError().toStdString();
        if (!show)
            return *window;
        window->move(0, 0);
        window->show();
        window->raise();
        auto* view = window->FindControl<CRenderViewUI>("RenderView");
        EXPECT_NE(view, nullptr);
        previewWidget = view->ChildWidget();
        preview = Window(view->GetChildWindow());
        // The window settles its layout after it is shown: the preview's size counts once
        // the engine has drawn it at the child's final size.
        auto drawnAtChildSize = [&] {
            uint32_t w = 0, h = 0;
            App->GetRenderFrameSize(w, h);
            return App->IsRunning() && w > 0 && int(w) == previewWidget->width() &&
                   int(h) == previewWidget->height();
        };
        EXPECT_TRUE(PumpUntil(drawnAtChildSize, 20)) << "the preview session did not start";
        Pump(0.5);
        EXPECT_TRUE(PumpUntil(drawnAtChildSize, 20));
        scale = float(kBaseW) / float(previewWidget->width());
        return *window;
    }
    CListUI* SceneList(int page) {
        return window->FindControl<CListUI>(page == 0 ? "scenelist1" : "scenelist2");
    }

    // --- what the host does, as X events ---

    // Canvas units to preview pixels and back.
    int Px(float canvas) const { return int(std::lround(canvas / scale)); }
    void PointerTo(int px, int py) {
        Window root = DefaultRootWindow(x), under = 0;
        int rx = 0, ry = 0;
        XTranslateCoordinates(x, preview, root, px, py, &rx, &ry, &under);
        XTestFakeMotionEvent(x, -1, rx, ry, CurrentTime);
        XSync(x, False);
        ASSERT_TRUE(PumpUntil([&] {
            return !seen.empty() && seen.back().x == px && seen.back().y == py;
        })) << "the pointer's move to ("
            << px << "," << py << ") did not reach the engine";
    }
    void Button(bool down) {
        const size_t before = seen.size();
        XTestFakeButtonEvent(x, 1, down ? True : False, CurrentTime);
        XSync(x, False);
        ASSERT_TRUE(PumpUntil([&] {
            for (size_t i = before; i < seen.size(); ++i)
                if ((seen[i].kind == PreviewMouseKind::Release) != down)
                    return true;
            return false;
        })) << "the button event did not reach the engine";
        // Whatever the press or release posted (the edit request) is delivered too.
        QCoreApplication::processEvents();
    }
    void Keys(bool bControl, bool bShift, bool down) {
        if (bControl)
            XTestFakeKeyEvent(x, XKeysymToKeycode(x, XK_Control_L), down, CurrentTime);
        if (bShift)
            XTestFakeKeyEvent(x, XKeysymToKeycode(x, XK_Shift_L), down, CurrentTime);
        XSync(x, False);
    }
    // A new gesture: its release must not make a double click with the one before.
    void Pause() { Pump(0.6); }
    void Click(int px, int py, bool bControl = false) {
        Pause();
        PointerTo(px, py);
        Keys(bControl, false, true);
        Button(true);
        Button(false);
        Keys(bControl, false, false);
    }
    void Drag(int px, int py, int dx, int dy, bool bControl = false, bool bShift = false) {
        Pause();
        PointerTo(px, py);
        Keys(bControl, bShift, true);
        Button(true);
        for (int step = 1; step <= 4; ++step)
            PointerTo(px + dx * step / 4, py + dy * step / 4);
        Button(false);
        Keys(bControl, bShift, false);
    }
    void ClickWidget(QWidget* w) {
        ASSERT_NE(w, nullptr);
        QPoint at = w->mapToGlobal(w->rect().center());
        XTestFakeMotionEvent(x, -1, at.x(), at.y(), CurrentTime);
        XTestFakeButtonEvent(x, 1, True, CurrentTime);
        XTestFakeButtonEvent(x, 1, False, CurrentTime);
        XSync(x, False);
        Pump(0.3);
    }
    void ClickRowButton(int row, const char* name) {
        QWidget* r = SceneList(0)->GetItemAt(row);
        ASSERT_NE(r, nullptr) << "row " << row;
        ClickWidget(FindSubControl(r, name));
    }

    // --- what the host sees ---

    std::vector<LiveItem> Live() const {
        std::vector<LiveItem> items;
        std::lock_guard lock(App->SceneMutex());
        Scene* scene = App->GetScene();
        if (!scene)
            return items;
        for (size_t i = 0; i < scene->NumSceneItems(); ++i) {
            SceneItem* item = scene->GetSceneItem(i);
            items.push_back({AnsiToUtf8(item->GetName()),
                             {item->pos.x, item->pos.y, item->size.x, item->size.y},
                             item->IsSelected(),
                             item->IsVisabled()});
        }
        return items;
    }
    LiveItem LiveNamed(const std::string& name) const {
        for (auto& item : Live())
            if (item.name == name)
                return item;
        ADD_FAILURE() << "no live item " << name;
        return {};
    }
    std::vector<std::string> Selected() const {
        std::vector<std::string> names;
        for (auto& item : Live())
            if (item.bSelected)
                names.push_back(item.name);
        return names;
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (auto& item : Live())
            names.push_back(item.name);
        return names;
    }
    // The item's geometry as the scene file on disk holds it.
    Geometry Saved(const std::string& name) const {
        XConfig file;
        EXPECT_TRUE(file.Open(home / "scenes.xconfig"));
        XElement* sources = file.GetElement("scenes")->GetElement("A")->GetElement("sources");
        XElement* item = sources ? sources->GetElement(name) : nullptr;
        if (!item) {
            ADD_FAILURE() << "no saved item " << name;
            return {};
        }
        return {float(item->GetInt("x")), float(item->GetInt("y")), float(item->GetInt("cx")),
                float(item->GetInt("cy"))};
    }
    // The X server's pixels of a window (the preview's own drawing included).
    QImage Grab(Window w, int width, int height) const {
        XImage* image =
            XGetImage(x, w, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        QImage out;
        if (!image)
            return out;
        out = QImage(width, height, QImage::Format_RGB32);
        for (int yy = 0; yy < height; ++yy)
            for (int xx = 0; xx < width; ++xx) {
                unsigned long p = XGetPixel(image, xx, yy);
                out.setPixel(xx, yy,
                             qRgb(int((p & image->red_mask) >> 16),
                                  int((p & image->green_mask) >> 8), int(p & image->blue_mask)));
            }
        XDestroyImage(image);
        return out;
    }
    QImage GrabPreview() const {
        return Grab(preview, previewWidget->width(), previewWidget->height());
    }
    // Until the preview's pixels satisfy the check (Mesa's present reaches the server a
    // little after the scene changed).
    template <typename Check> QImage PreviewWhen(Check check) {
        QImage shot;
        PumpUntil(
            [&] {
                shot = GrabPreview();
                return !shot.isNull() && check(shot);
            },
            10);
        return shot;
    }
    void SaveShot(const QImage& image, const std::string& name) const {
        QDir().mkpath(TIDRA_BINARY_DIR "/screenshots");
        image.save(QString::fromStdString(TIDRA_BINARY_DIR "/screenshots/" + name));
    }

    // Within one preview pixel (the pointer moves in whole preview pixels).
    void ExpectCanvasNear(float actual, float expected, const char* what) const {
        EXPECT_NEAR(actual, expected, scale + 0.5f) << what;
    }

    TempDir home;
    Display* x = nullptr;
    Window preview = 0;
    QWidget* previewWidget = nullptr;
    float scale = 1; // canvas units per preview pixel
    WindowSeams savedSeams;
    std::unique_ptr<CFrameWindow> window;
    std::vector<PreviewMouseEvent> seen;
    std::vector<std::string> edits;
    std::vector<QString> boxes;
};

TEST_F(PreviewEditingX, AClickSelectsTheItemUnderThePointerAndControlAddsAnother) {
    Open();
    const int gx = Px(64 + 64), gy = Px(36 + 36);   // green's middle
    const int bx = Px(320 + 80), by = Px(180 + 45); // blue's middle
    Click(gx, gy);
    EXPECT_EQ(Selected(), std::vector<std::string>{"green"});
    EXPECT_EQ(SceneList(0)->GetCurSel(), 0) << "the main window was told (0x840A)";
    Click(bx, by);
    EXPECT_EQ(Selected(), std::vector<std::string>{"blue"}) << "the others are deselected";
    EXPECT_EQ(SceneList(0)->GetCurSel(), 1);
    Click(gx, gy, true);
    EXPECT_EQ(Selected(), (std::vector<std::string>{"green", "blue"})) << "Control adds";

    // The preview shows the selection: outlines with handles around both.
    const int outlineLeft = Px(64) - 3, outlineBottom = Px(180 + 90) + 4;
    QImage shot = PreviewWhen([&](const QImage& s) {
        Box red = FindColour(s, IsRed);
        return std::abs(red.left - outlineLeft) <= 2 && std::abs(red.bottom - outlineBottom) <= 2;
    });
    SaveShot(shot, "preview_two_selected.png");
    Box red = FindColour(shot, IsRed);
    EXPECT_NEAR(red.left, outlineLeft, 2);
    EXPECT_NEAR(red.bottom, outlineBottom, 2);
    SaveShot(Grab(Window(window->winId()), window->width(), window->height()),
             "main_window_preview_selected.png");

    Click(Px(600), Px(20)); // nothing there
    EXPECT_TRUE(Selected().empty());
    EXPECT_EQ(SceneList(0)->GetCurSel(), -1) << "the main window was told (0x840B)";
    EXPECT_TRUE(edits.empty()) << "no click here was a double click";
}

TEST_F(PreviewEditingX, SmallMovesNeverDragAndTheLeftEdgeSnapsUnlessControlIsHeld) {
    Open();
    // Moves within 2 preview pixels of the press are a click; beyond, a drag.
    struct Case {
        int dx, dy;
        bool bDrags;
    } cases[] = {{2, 0, false}, {0, -2, false}, {1, 1, false}, {-1, 1, false}, {3, 0, true}};
    for (const Case& c : cases) {
        const Geometry before = LiveNamed("green").at;
        Drag(Px(before.x + 64), Px(before.y + 36), c.dx, c.dy);
        const Geometry after = LiveNamed("green").at;
        EXPECT_EQ(after.x != before.x || after.y != before.y, c.bDrags)
            << "moved by (" << c.dx << "," << c.dy << ")";
    }
    Drag(Px(64 + 64) + 3, Px(72), -3, 0, true);
    ASSERT_EQ(LiveNamed("green").at.x, 64.0f);
    ASSERT_EQ(LiveNamed("green").at.y, 36.0f);

    // Its left edge to 6 preview pixels from the canvas's: it lands on the edge.
    const int left = Px(64);
    Drag(Px(128), Px(72), 6 - left, 0);
    Geometry after = LiveNamed("green").at;
    EXPECT_EQ(after.x, 0.0f);
    ExpectCanvasNear(after.y, 36, "y stays");
    EXPECT_EQ(Saved("green").x, 0.0f) << "written on release";

    // Back out, then in to 10 pixels (still within the snapping reach) with Control: it stays.
    Drag(Px(64), Px(72), 30, 0);
    ASSERT_GT(LiveNamed("green").at.x, 20 * scale);
    const int now = Px(LiveNamed("green").at.x);
    Drag(Px(64) + 30, Px(72), 10 - now, 0, true);
    ExpectCanvasNear(LiveNamed("green").at.x, 10 * scale, "Control: where the host let go");
    EXPECT_GT(LiveNamed("green").at.x, 0.0f);
    ExpectCanvasNear(Saved("green").x, 10 * scale, "saved");
}

TEST_F(PreviewEditingX, ResizingKeepsTheAspectUnlessShiftHoldsTheMinimumAndTheOppositeEdge) {
    Open();
    Click(Px(128), Px(72));
    // Over the bottom-right handle the pointer shows the diagonal resize shape.
    const int rx = Px(64 + 128) - 1, ry = Px(36 + 72) - 1;
    PointerTo(rx, ry);
    EXPECT_EQ(previewWidget->cursor().shape(), Qt::SizeFDiagCursor);
    PointerTo(Px(128), Px(72));
    EXPECT_EQ(previewWidget->cursor().shape(), Qt::ArrowCursor);

    // Corner pulled mostly sideways (Control: no snapping): 16:9 holds.
    Drag(rx, ry, 40, 5, true);
    Geometry g = LiveNamed("green").at;
    EXPECT_EQ(g.x, 64.0f) << "the top-left corner stays";
    EXPECT_EQ(g.y, 36.0f);
    EXPECT_NEAR(g.cx / g.cy, 16.0f / 9.0f, 0.02f);
    ExpectCanvasNear(g.cx, 128 + 40 * scale, "width follows the pointer");

    // With Shift the corner goes where the pointer goes.
    const int rx2 = Px(g.x + g.cx) - 1, ry2 = Px(g.y + g.cy) - 1;
    Drag(rx2, ry2, 0, 30, true, true);
    Geometry s = LiveNamed("green").at;
    ExpectCanvasNear(s.cx, g.cx, "Shift: width stays");
    ExpectCanvasNear(s.cy, g.cy + 30 * scale, "Shift: height follows");
    EXPECT_GT(std::fabs(s.cx / s.cy - 16.0f / 9.0f), 0.2f);

    // Crushed through its own top-left: it keeps the minimum size.
    Drag(Px(s.x + s.cx) - 1, Px(s.y + s.cy) - 1, -Px(s.cx) - 40, -Px(s.cy) - 40, true, true);
    Geometry m = LiveNamed("green").at;
    ExpectCanvasNear(m.cx, 21 * scale, "minimum width");
    ExpectCanvasNear(m.cy, 21 * scale, "minimum height");
    EXPECT_EQ(m.x, 64.0f);
    EXPECT_EQ(m.y, 36.0f);

    // The top-left handle moves that corner; the bottom-right one stays put.
    Click(Px(320 + 80), Px(180 + 45));
    Drag(Px(320) + 1, Px(180) + 1, -20, -20, true, true);
    Geometry b = LiveNamed("blue").at;
    ExpectCanvasNear(b.x, 320 - 20 * scale, "left edge moved");
    ExpectCanvasNear(b.y, 180 - 20 * scale, "top edge moved");
    EXPECT_EQ(b.x + b.cx, 480.0f) << "right edge stays";
    EXPECT_EQ(b.y + b.cy, 270.0f) << "bottom edge stays";
    const Geometry saved = Saved("blue");
    EXPECT_EQ(saved.x, std::floor(b.x + 0.5f));
    EXPECT_EQ(saved.cx, std::floor(b.cx + 0.5f));
}

TEST_F(PreviewEditingX, TwoQuickClicksOnASelectedItemAskForItsDialog) {
    Open();
    Click(Px(400), Px(225));
    ASSERT_EQ(Selected(), std::vector<std::string>{"blue"});
    ASSERT_TRUE(edits.empty());
    // Two clicks at once: the X server's times are well within 500 ms.
    Pause();
    PointerTo(Px(400), Px(225));
    for (int i = 0; i < 2; ++i) {
        Button(true);
        Button(false);
    }
    ASSERT_TRUE(PumpUntil([&] { return !edits.empty(); })) << "no edit request (0x840F)";
    EXPECT_EQ(edits, std::vector<std::string>{"BitmapImageSource:blue"});
    EXPECT_EQ(Selected(), std::vector<std::string>{"blue"});
    EXPECT_EQ(LiveNamed("blue").at.x, 320.0f) << "a cancelled dialog changes nothing";

    // Without the dialog's window the host is told so, and nothing changes.
    Seams().editSourceDialog = nullptr;
    Pause();
    for (int i = 0; i < 2; ++i) {
        Button(true);
        Button(false);
    }
    ASSERT_TRUE(PumpUntil([&] { return !boxes.empty(); }));
    EXPECT_TRUE(boxes.back().contains("尚未提供")) << boxes.back().toStdString();
    EXPECT_EQ(Names(), (std::vector<std::string>{"green", "blue"}));
}

TEST_F(PreviewEditingX, TheArrangementIsSavedKeptAfterARestartAndRecorded) {
    if (!HaveTool("ffmpeg"))
        GTEST_SKIP() << "needs ffmpeg";
    Open();
    // Green moved by (+30,+20) preview pixels and pulled larger by its corner, with Control
    // so the numbers are the pointer's own.
    Drag(Px(128), Px(72), 30, 20, true);
    Geometry g = LiveNamed("green").at;
    Drag(Px(g.x + g.cx) - 1, Px(g.y + g.cy) - 1, 40, 0, true);
    g = LiveNamed("green").at;
    const Geometry saved = Saved("green");
    EXPECT_EQ(saved.x, g.x);
    EXPECT_EQ(saved.y, g.y);
    EXPECT_EQ(saved.cx, g.cx);
    EXPECT_EQ(saved.cy, g.cy);

    // The program closed and started again: the live scene has it where it was left.
    window.reset();
    ASSERT_EQ(App, nullptr);
    Open();
    const Geometry again = LiveNamed("green").at;
    EXPECT_EQ(again.x, saved.x);
    EXPECT_EQ(again.cx, saved.cx);

    // A local recording made now shows it there.
    QString asked;
    SetMessageBoxObserver([&](CMessageBoxWnd& box) {
        asked = box.FindControl<QLabel>("MessageText")->text();
        QTimer::singleShot(0, &box, [&box] { box.FindControl<QAbstractButton>("okbtn")->click(); });
    });
    ClickWidget(window->FindControl("startplay"));
    ASSERT_TRUE(PumpUntil([&] { return App->IsRunning() && !App->GetRecordingPath().empty(); }, 20))
        << asked.toStdString();
    const std::string file = App->GetRecordingPath();
    const uint32_t start = App->GetStreamStatistics().framesEncoded;
    ASSERT_TRUE(
        PumpUntil([&] { return App->GetStreamStatistics().framesEncoded > start + 60; }, 30));
    ClickWidget(window->FindControl("stopplay"));
    ASSERT_TRUE(PumpUntil([&] { return App->IsRunning() && App->GetRecordingPath().empty(); }, 20))
        << "back to the preview";
    auto frames = DecodeVideoRGB(file, kBaseW, kBaseH);
    ASSERT_FALSE(frames.empty()) << file;
    QImage last(frames.back().data(), kBaseW, kBaseH, kBaseW * 3, QImage::Format_RGB888);
    SaveShot(last, "recording_after_arranging.png");
    Box green = FindColour(last, IsGreen);
    EXPECT_NEAR(green.left, saved.x, 2);
    EXPECT_NEAR(green.top, saved.y, 2);
    EXPECT_NEAR(green.right, saved.x + saved.cx, 2);
    EXPECT_NEAR(green.bottom, saved.y + saved.cy, 2);
}

TEST_F(PreviewEditingX, RowButtonsFollowTheirRulesWithAndWithoutAStream) {
    // Created, not shown: no session runs yet.
    Open(false);
    ASSERT_FALSE(App->IsRunning());
    QWidget* row = SceneList(0)->GetItemAt(1);
    ASSERT_NE(row, nullptr);
    window->SendNotify(FindSubControl(row, "Fitbtn"), notify::kClick);
    SceneList(0)->SelectItem(1);
    EXPECT_EQ(Saved("blue").cx, 160.0f) << "fit does nothing without a stream";
    // Order changes work at once and show in the next stream.
    window->SendNotify(FindSubControl(SceneList(0)->GetItemAt(1), "upbtn"), notify::kClick);
    window->SendNotify(FindSubControl(SceneList(0)->GetItemAt(0), "upbtn"), notify::kClick);

    window.reset();
    Open();
    EXPECT_EQ(Names(), (std::vector<std::string>{"blue", "green"}));
    EXPECT_TRUE(Selected().empty()) << "the selection before the stream did not reach it";

    // Live: down on the last and up on the first change nothing.
    ClickRowButton(1, "downbtn");
    ClickRowButton(0, "upbtn");
    EXPECT_EQ(Names(), (std::vector<std::string>{"blue", "green"}));
    // Fit fills the canvas with the 16:9 block.
    ClickRowButton(1, "Fitbtn");
    Geometry fit = LiveNamed("green").at;
    EXPECT_EQ(fit.x, 0.0f);
    EXPECT_EQ(fit.cx, float(kBaseW));
    EXPECT_EQ(fit.cy, float(kBaseH));
    // Selecting a row selects the item alone.
    ClickWidget(FindSubControl(SceneList(0)->GetItemAt(0), "itemtext"));
    EXPECT_EQ(Selected(), std::vector<std::string>{"blue"});
    // The eye hides it from the picture, and shows it again.
    ClickRowButton(1, "eyesopt");
    EXPECT_FALSE(LiveNamed("green").bVisible);
    QImage hidden = PreviewWhen([](const QImage& s) { return FindColour(s, IsGreen).count == 0; });
    EXPECT_EQ(FindColour(hidden, IsGreen).count, 0);
    ClickRowButton(1, "eyesopt");
    EXPECT_TRUE(LiveNamed("green").bVisible);
    // Down while live: green is drawn first now, blue over it.
    ClickRowButton(0, "downbtn");
    EXPECT_EQ(Names(), (std::vector<std::string>{"green", "blue"}));
    // Delete while live: gone from the picture at once.
    ClickRowButton(1, "delbtn");
    EXPECT_EQ(Names(), std::vector<std::string>{"green"});
    QImage gone = PreviewWhen([](const QImage& s) { return FindColour(s, IsBlue).count == 0; });
    SaveShot(gone, "preview_after_delete.png");
    EXPECT_EQ(FindColour(gone, IsBlue).count, 0);
    EXPECT_GT(FindColour(gone, IsGreen).count, 0);
    EXPECT_EQ(SceneList(0)->GetCount(), 1);
}

TEST_F(PreviewEditingX, EditOpensTheItemsOwnDialogAndOnlyASavedOneChangesThePicture) {
    ASSERT_TRUE(savedSeams.editSourceDialog) << "the source dialogs are part of the program";
    Seams().editSourceDialog = savedSeams.editSourceDialog;
    const QString yellow = QString::fromStdString(home / "yellow.png");
    QImage block(64, 36, QImage::Format_RGB32);
    block.fill(qRgb(255, 255, 0));
    ASSERT_TRUE(block.save(yellow));
    Open();

    // Each dialog shows the item's picture, gets the yellow one typed in, then is saved or
    // closed as the step wants.
    struct Opened {
        std::string dialogClass;
        std::string path;
    };
    std::vector<Opened> opened;
    bool bSave = false;
    SetSourceDialogObserver([&](CPopupSourceWnd& dialog) {
        opened.push_back({dialog.GetWindowClassName().toStdString(),
                          GetText(dialog.FindControl("bitpathedit")).toStdString()});
        QTimer::singleShot(0, &dialog, [&dialog, &bSave, yellow] {
            SetText(dialog.FindControl("bitpathedit"), yellow);
            dialog.SendNotify(dialog.FindControl(bSave ? "savebtn" : "closebtn"), notify::kClick);
        });
    });
    // The engine's scene element, which the dialogs edit (the file follows at the next save).
    auto savedPath = [&](const char* name) {
        std::lock_guard lock(App->SceneMutex());
        XElement* sources = App->GetSceneElement()->GetElement("sources");
        XElement* item = sources ? sources->GetElement(name) : nullptr;
        return item ? item->GetElement("data")->GetString("path") : std::string();
    };
    auto yellowWhereGreenWas = [&](const QImage& s) {
        const Box y = FindColour(s, IsYellow);
        return FindColour(s, IsGreen).count == 0 && std::abs(y.left - Px(64)) <= 2 &&
               std::abs(y.top - Px(36)) <= 2 && std::abs(y.right - Px(64 + 128)) <= 2 &&
               std::abs(y.bottom - Px(36 + 72)) <= 2;
    };

    // The row's edit button, closed: the file and the live picture stay as they were.
    ClickRowButton(0, "editbtn");
    ASSERT_TRUE(PumpUntil([&] { return opened.size() == 1; }))
        << "the edit button opened no dialog";
    EXPECT_EQ(opened[0].dialogClass, "BitmapSetWindow");
    EXPECT_EQ(opened[0].path, home / "green.png");
    EXPECT_EQ(savedPath("green"), home / "green.png");
    Pump(0.5);
    const QImage unchanged = GrabPreview();
    EXPECT_GT(FindColour(unchanged, IsGreen).count, 0);
    EXPECT_EQ(FindColour(unchanged, IsYellow).count, 0);

    // Saved: written, and the running session's source shows the new picture at once, in
    // the item's place.
    bSave = true;
    ClickRowButton(0, "editbtn");
    ASSERT_TRUE(PumpUntil([&] { return savedPath("green") == yellow.toStdString(); }));
    EXPECT_EQ(opened.size(), 2u);
    QImage changed = PreviewWhen(yellowWhereGreenWas);
    SaveShot(changed, "preview_after_edit_saved.png");
    EXPECT_TRUE(yellowWhereGreenWas(changed));
    EXPECT_EQ(LiveNamed("green").at.cx, 128.0f) << "the dialog leaves the geometry alone";

    // Two quick clicks on the selected blue item open blue's dialog; closed, blue stays.
    bSave = false;
    Click(Px(400), Px(225));
    ASSERT_EQ(Selected(), std::vector<std::string>{"blue"});
    Pause();
    PointerTo(Px(400), Px(225));
    for (int i = 0; i < 2; ++i) {
        Button(true);
        Button(false);
    }
    ASSERT_TRUE(PumpUntil([&] { return opened.size() == 3; })) << "no dialog for the item";
    EXPECT_EQ(opened[2].dialogClass, "BitmapSetWindow");
    EXPECT_EQ(opened[2].path, home / "blue.png");
    EXPECT_EQ(savedPath("blue"), home / "blue.png");
    EXPECT_TRUE(boxes.empty()) << boxes.front().toStdString();
}

// Random drags, resizes and clicks over the preview while the video thread draws it.
TEST_F(PreviewEditingX, RandomDragsWhileTheVideoThreadRendersAreSafe) {
    Open();
    std::mt19937 random(1515);
    std::uniform_int_distribution<int> px(-10, previewWidget->width() + 10);
    std::uniform_int_distribution<int> py(-10, previewWidget->height() + 10);
    std::uniform_int_distribution<int> pick(0, 99);
    const uint32_t startFrames = App->GetStreamStatistics().framesRendered;
    for (int gesture = 0; gesture < 300; ++gesture) {
        const bool bControl = pick(random) < 25, bShift = pick(random) < 25;
        Window root = DefaultRootWindow(x), under = 0;
        int rx = 0, ry = 0;
        XTranslateCoordinates(x, preview, root, px(random), py(random), &rx, &ry, &under);
        XTestFakeMotionEvent(x, -1, rx, ry, CurrentTime);
        Keys(bControl, bShift, true);
        XTestFakeButtonEvent(x, 1, True, CurrentTime);
        for (int step = 0, steps = pick(random) % 6; step < steps; ++step)
            XTestFakeMotionEvent(x, -1, rx + (pick(random) - 50), ry + (pick(random) - 50),
                                 CurrentTime);
        XTestFakeButtonEvent(x, 1, False, CurrentTime);
        Keys(bControl, bShift, false);
        XSync(x, False);
        QCoreApplication::processEvents();
    }
    Pump(0.5);
    EXPECT_TRUE(App->IsRunning());
    EXPECT_GT(App->GetStreamStatistics().framesRendered, startFrames);
    EXPECT_EQ(Names().size(), 2u);
    for (auto& item : Live()) {
        EXPECT_GE(item.at.cx, 1.0f) << item.name;
        EXPECT_GE(item.at.cy, 1.0f) << item.name;
    }
}

} // namespace
