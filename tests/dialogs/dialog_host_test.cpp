// The source dialogs as a host meets them on the X server (xcb): opened through the main
// window's path (RunSourceDialog, modal), worked with XTest pointer and keys, and kept as
// X-level screenshots in build/screenshots/.
#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <filesystem>
#include <gtest/gtest.h>

#include "base/text_convert.h"
#include "dialog_fixture.h"
#include "ui/bitmap_source_wnd.h"
#include "ui/camera_source_wnd.h"
#include "ui/color_wnd.h"
#include "ui/desk_source_wnd.h"
#include "ui/source_dialogs.h"
#include "ui/text_source_wnd.h"
#include "x_input.h"

// Last: Xlib's macros clash with Qt's names.
#include "x11_test_window.h"

namespace {

class DialogHostTest : public DialogTest {
protected:
    void SetUp() override {
        input = XInput::Open();
        x = OpenTestDisplay();
        if (!input || !x)
            GTEST_SKIP() << "needs the Xvfb (with XTest) of scripts/with-services";
        OpenHome(true);
    }
    void TearDown() override {
        SetSourceDialogObserver(nullptr);
        SetColorWndObserver(nullptr);
        DialogTest::TearDown();
    }
    void LoadFakeCameras() {
        engine.reset();
        std::filesystem::create_directories(home / "plugin");
        std::filesystem::copy_file(FAKE_CAMERA_MODULE, home / "plugin/camera.so",
                                   std::filesystem::copy_options::overwrite_existing);
        engine = std::make_unique<Zundra>(BuiltInSourceClasses());
    }

    // Runs the dialog of the kind modally; script runs inside the modal loop once the dialog
    // is on the screen.
    int RunDialog(int kind, const std::function<void(CPopupSourceWnd&)>& script) {
        SetSourceDialogObserver([&](CPopupSourceWnd& dialog) {
            QTimer::singleShot(0, &dialog, [&] {
                if (!PumpUntil([&] { return dialog.isVisible() && Exposed(dialog); })) {
                    ADD_FAILURE() << "the dialog did not show";
                    dialog.Close(0);
                    return;
                }
                script(dialog);
                // A script that failed half-way must not leave the modal run behind.
                if (dialog.isVisible())
                    dialog.Close(0);
            });
        });
        return RunSourceDialog(nullptr, kind, &item);
    }
    static bool Exposed(QWidget& w) { return w.windowHandle() && w.windowHandle()->isExposed(); }
    QPoint Centre(QWidget* control) { return control->mapToGlobal(control->rect().center()); }
    void ClickControl(WindowImplBase& w, const char* name) {
        QWidget* control = Control(w, name);
        ASSERT_NE(control, nullptr);
        const QPoint p = Centre(control);
        input->Click(p.x(), p.y());
    }
    // The screen's pixels of a rectangle, as the X server has them.
    static QImage Grab(const QRect& r) {
        QCoreApplication::processEvents();
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, r.x(), r.y(), r.width(), r.height())
            .toImage();
    }
    static void Shot(const QRect& r, const char* name) {
        QDir().mkpath(TIDRA_BINARY_DIR "/screenshots");
        EXPECT_TRUE(Grab(r).save(
            QStringLiteral(TIDRA_BINARY_DIR "/screenshots/%1.png").arg(QString::fromLatin1(name))));
    }
    static void ShotOf(QWidget& w, const char* name) {
        Pump(0.2); // the last paint reaches the server
        Shot(w.frameGeometry(), name);
    }
    XElement* Data() { return item.GetOrCreateElement("data"); }

    std::unique_ptr<XInput> input;
    TestDisplay x;
};

// The region frame over a window of the test: moved and sized by real drags, the left edge
// dragged past the right stops at 32 pixels, and Enter takes the rectangle into the edits.
TEST_F(DialogHostTest, TheRegionWindowIsPickedByDraggingAndEnter) {
    TestWindow backdrop(x.get(), 500, 300, 520, 360, 0x2a7f3f, "TidraRegionBackdrop", "货架");
    backdrop.Map();
    QRect final;
    const int code = RunDialog(0, [&](CPopupSourceWnd& base) {
        auto& dialog = static_cast<CDeskSourceWnd&>(base);
        Type(dialog, "posXedit", "520");
        Type(dialog, "posYedit", "320");
        Type(dialog, "sizeXedit", "300");
        Type(dialog, "sizeYedit", "200");
        ShotOf(dialog, "dialog_desktop");
        ClickControl(dialog, "OpenRangebtn");
        ASSERT_TRUE(PumpUntil([&] {
            return dialog.RegionWindow() && Exposed(*dialog.RegionWindow()) &&
                   dialog.RegionWindow()->isActiveWindow();
        }));
        CCaptureRegionWnd* region = dialog.RegionWindow();
        EXPECT_TRUE(IsSelected(Control(dialog, "regionopt")));
        EXPECT_EQ(region->geometry(), QRect(520, 320, 300, 200));
        Shot(QRect(480, 280, 600, 440), "dialog_region_window");

        // A drag inside moves it.
        input->Drag(670, 420, 710, 450);
        ASSERT_TRUE(PumpUntil([&] { return region->geometry() == QRect(560, 350, 300, 200); }))
            << region->geometry().x() << "," << region->geometry().y();
        // The bottom-right corner sizes it.
        input->Drag(560 + 298, 350 + 198, 560 + 298 + 60, 350 + 198 + 50);
        ASSERT_TRUE(PumpUntil([&] { return region->geometry() == QRect(560, 350, 360, 250); }))
            << region->width() << "x" << region->height();
        // The left edge pulled past the right one gives way at 32 pixels.
        input->Drag(561, 475, 1100, 475);
        ASSERT_TRUE(PumpUntil([&] { return region->width() == 32; })) << region->width();
        EXPECT_EQ(region->geometry().right(), 560 + 360 - 1);
        final = region->geometry();
        Shot(QRect(480, 280, 600, 440), "dialog_region_window_sized");

        input->Key("Return");
        ASSERT_TRUE(PumpUntil([&] { return !dialog.RegionWindow(); }));
        EXPECT_EQ(Text(dialog, "posXedit"), QString::number(final.x()));
        EXPECT_EQ(Text(dialog, "posYedit"), QString::number(final.y()));
        EXPECT_EQ(Text(dialog, "sizeXedit"), "32");
        EXPECT_EQ(Text(dialog, "sizeYedit"), "250");
        ClickControl(dialog, "savebtn");
        PumpUntil([&] { return !dialog.isVisible(); });
    });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(Data()->GetInt("regionCapture"), 1);
    EXPECT_EQ(Data()->GetInt("captureType"), 0);
    EXPECT_EQ(Data()->GetInt("captureX"), final.x());
    EXPECT_EQ(Data()->GetInt("captureY"), 350);
    EXPECT_EQ(Data()->GetInt("captureCX"), 32);
    EXPECT_EQ(Data()->GetInt("captureCY"), 250);
}

// Escape and Q take the rectangle as Enter does; another window taking the focus drops it.
TEST_F(DialogHostTest, TheRegionWindowEndsByKeyOrByLosingTheFocus) {
    struct Case {
        const char* key; // null: the dialog is activated instead
        bool bTaken;
    } cases[] = {{"Escape", true}, {"q", true}, {nullptr, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key ? c.key : "focus lost");
        item.Clear();
        RunDialog(0, [&](CPopupSourceWnd& base) {
            auto& dialog = static_cast<CDeskSourceWnd&>(base);
            Type(dialog, "posXedit", "100");
            Type(dialog, "posYedit", "100");
            ClickControl(dialog, "OpenRangebtn");
            ASSERT_TRUE(PumpUntil([&] {
                return dialog.RegionWindow() && Exposed(*dialog.RegionWindow()) &&
                       dialog.RegionWindow()->isActiveWindow();
            }));
            input->Drag(300, 300, 350, 320); // the 400 x 400 frame moved to (150, 120)
            ASSERT_TRUE(
                PumpUntil([&] { return dialog.RegionWindow()->pos() == QPoint(150, 120); }));
            if (c.key) {
                input->Key(c.key);
            } else {
                dialog.activateWindow();
            }
            ASSERT_TRUE(PumpUntil([&] { return !dialog.RegionWindow(); }));
            EXPECT_EQ(Text(dialog, "posXedit"), c.bTaken ? "150" : "100");
            EXPECT_EQ(Text(dialog, "posYedit"), c.bTaken ? "120" : "100");
            EXPECT_EQ(Text(dialog, "sizeXedit"), "400");
            ClickControl(dialog, "closebtn");
        });
        EXPECT_FALSE(Data()->HasItem("captureX")) << "closed without saving";
    }
}

// Each dialog on the screen, saved with the pointer; the picker and the camera dialog too.
TEST_F(DialogHostTest, EachDialogOnTheScreenSavesWithThePointer) {
    LoadFakeCameras();
    // Camera.
    EXPECT_EQ(RunDialog(1,
                        [&](CPopupSourceWnd& dialog) {
                            SetSelected(Control(dialog, "Horizontalopt"), true);
                            ShotOf(dialog, "dialog_camera");
                            ClickControl(dialog, "savebtn");
                            PumpUntil([&] { return !dialog.isVisible(); });
                        }),
              1);
    EXPECT_EQ(Data()->GetInt("flipImageHorizontal"), 1);
    EXPECT_EQ(Data()->GetInt("resolutionWidth"), 1280);

    // Image, with the colour picker opened by the pointer and saved.
    item.Clear();
    EXPECT_EQ(RunDialog(2,
                        [&](CPopupSourceWnd& dialog) {
                            SetColorWndObserver([&](CColorWnd& picker) {
                                QTimer::singleShot(0, &picker, [&] {
                                    PumpUntil([&] { return Exposed(picker); });
                                    picker.SelectColor(0xFF3366CCu);
                                    ShotOf(picker, "dialog_colour_picker");
                                    ClickControl(picker, "savebtn");
                                });
                            });
                            Type(dialog, "AlpValueedit", "80");
                            ClickControl(dialog, "bitmapcolorbtn");
                            ShotOf(dialog, "dialog_image");
                            ClickControl(dialog, "savebtn");
                            PumpUntil([&] { return !dialog.isVisible(); });
                        }),
              1);
    EXPECT_EQ(uint32_t(Data()->GetInt("color")), 0xFF3366CCu);
    EXPECT_EQ(Data()->GetInt("opacity"), 80);

    // Text.
    item.Clear();
    EXPECT_EQ(RunDialog(3,
                        [&](CPopupSourceWnd& dialog) {
                            Type(dialog, "outputTextedit", QStringLiteral("今日特价 ¥99"));
                            ShotOf(dialog, "dialog_text");
                            ClickControl(dialog, "savebtn");
                            PumpUntil([&] { return !dialog.isVisible(); });
                        }),
              1);
    EXPECT_EQ(Data()->GetString("text"), Utf8ToAnsi("今日特价 ¥99"));
    EXPECT_GE(item.GetFloat("cx"), 32.0f);

    // Cancel changes nothing.
    const auto before = Data()->GetDataItems();
    EXPECT_EQ(RunDialog(3,
                        [&](CPopupSourceWnd& dialog) {
                            Type(dialog, "outputTextedit", QStringLiteral("不要保存"));
                            ClickControl(dialog, "closebtn");
                            PumpUntil([&] { return !dialog.isVisible(); });
                        }),
              0);
    EXPECT_EQ(Data()->GetDataItems(), before);
}

} // namespace
