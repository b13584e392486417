// A window made by the test, chosen in the desktop dialog by control name, is what the next
// recording shows where the item stands.
#include <QComboBox>
#include <QImage>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

#include "app/settings.h"
#include "engine_fixture.h"
#include "session_support.h"
#include "sources/source_classes.h"
#include "ui/controls.h"
#include "ui/desk_source_wnd.h"
#include "ui/frame_window.h"
#include "ui/message_box.h"
#include "ui/popup_wnd.h"
#include "ui/source_dialogs.h"
#include "ui/window_seams.h"
#include "ui_test_app.h"

// Last: Xlib's macros clash with Qt's names.
#include "x11_test_window.h"

namespace {

// The canvas is twice the window in both directions, so the window at its own size covers only the
// top-left quarter. That leaves points such as (420, 280) free for the check outside the item.
constexpr int kBaseWidth = 640, kBaseHeight = 360;
constexpr int kWinWidth = 320, kWinHeight = 180;
constexpr uint32_t kWinColour = 0x3366cc;

class DialogSession : public EngineHome {};

TEST_F(DialogSession, AWindowChosenInTheDialogIsInTheNextRecording) {
    if (!Display() || !std::getenv("PULSE_SERVER"))
        GTEST_SKIP() << "needs the Xvfb and PulseAudio of scripts/with-services";
    if (!HaveTool("ffmpeg"))
        GTEST_SKIP() << "needs ffmpeg";
    ASSERT_NE(TestApp(), nullptr);
    WithDisplay();
    // Declared before the window that uses it, so the window is destroyed first, while the display
    // is still open. Both stay alive until the recording is done.
    TestDisplay x = OpenTestDisplay();
    ASSERT_TRUE(x);
    TestWindow window(x.get(), 900, 500, kWinWidth, kWinHeight, kWinColour, "TidraDlgRecord",
                      "直播商品窗口");
    window.Map();

    // The item starts as large as the canvas. Saving the dialog must shrink it to 320 x 180,
    // otherwise the point checked outside it would still lie inside.
    const std::string scenes = "scenes : {\nMain : { class : Scene sources : {\n"
                               "win : { class : DesktopImageSource x : 0 y : 0 cx : 640 cy : 360 }"
                               "\n} }\n}\n";
    TestZundra& zundra =
        Start("[Video]\nFPS=30\nBaseWidth=640\nBaseHeight=360\n[Publish]\nMode=1\nSavePath=" +
                  Prog("save") + "\n",
              scenes, BuiltInSourceClasses());
    XElement* element = zundra.AddSourceElement("DesktopImageSource", "win");
    ASSERT_NE(element, nullptr);
    {
        // The dialog is driven directly, without a modal run, and its block ends before the
        // recording starts. What it leaves behind is what it wrote into the element.
        CDeskSourceWnd dialog;
        dialog.SetElement(element);
        ASSERT_TRUE(dialog.Create(nullptr, dialog.GetWindowClassName()))
            << dialog.SkinError().toStdString();
        // Stays -1 when no title matches, which the assertion below catches before the combo box
        // is touched. The position in WindowList() serves as the combo box index, so both must
        // keep the same order.
        int index = -1;
        for (size_t i = 0; i < dialog.WindowList().size(); ++i)
            if (dialog.WindowList()[i].title == "直播商品窗口")
                index = int(i);
        ASSERT_GE(index, 0) << "the test's window is not offered";
        dialog.FindControl<QComboBox>(QStringLiteral("windowcombox"))->setCurrentIndex(index);
        dialog.SendNotify(dialog.FindControl(QStringLiteral("savebtn")),
                          QString::fromLatin1(notify::kClick));
    }
    XElement* data = element->GetElement("data");
    ASSERT_NE(data, nullptr);
    // A saved region gives captureType 0 in dialog_host_test.cpp; a chosen window gives 1.
    EXPECT_EQ(data->GetInt("captureType"), 1);
    EXPECT_EQ(data->GetInt("innerWindow"), 1);
    EXPECT_EQ(element->GetInt("cx"), kWinWidth);
    EXPECT_EQ(element->GetInt("cy"), kWinHeight);

    const std::string file = home / "window.mp4";
    zundra.SetRecordingFile(file);
    ASSERT_TRUE(zundra.StartStream());
    // A second and a half of pictures, however long the machine takes to make them.
    for (int i = 0; i < 6000 && zundra.GetStreamStatistics().framesEncoded < 45; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Stopped before decoding, so that the file is complete when it is read.
    zundra.StopStream();

    const auto frames = DecodeVideoRGB(file, kBaseWidth, kBaseHeight);
    // The wait above gives up after about 60 seconds even short of 45 frames, so a stalled encoder
    // shows up here. The bound also keeps the index size - 5 in range.
    ASSERT_GT(frames.size(), 30u);
    const std::vector<uint8_t>& frame = frames[frames.size() - 5];
    // Rows are packed RGB, three bytes a pixel without padding: (420, 280) starts at byte (280 *
    // 640 + 420) * 3 = 538860.
    auto pixel = [&](int px, int py) { return frame.data() + (size_t(py) * kBaseWidth + px) * 3; };
    // Inside the item (away from its edges, which the encoder blurs): the window's colour.
    int inside = 0, total = 0;
    // A 10-pixel margin and steps of 7 give 43 columns by 23 rows, 989 samples.
    for (int py = 10; py < kWinHeight - 10; py += 7)
        for (int px = 10; px < kWinWidth - 10; px += 7) {
            const uint8_t* p = pixel(px, py);
            ++total;
            // Each channel may be off by up to 15, since encoding does not keep colours exact: red
            // 0x33 (51) passes from 36 to 66.
            inside += std::abs(p[0] - 0x33) < 16 && std::abs(p[1] - 0x66) < 16 &&
                      std::abs(p[2] - 0xcc) < 16;
        }
    EXPECT_EQ(inside, total);
    // Outside it: not the window.
    const uint8_t* outside = pixel(kWinWidth + 100, kWinHeight + 100);
    // Blue alone decides: 0xcc is 204, so a value from 164 to 244 would fail as too close to the
    // window's colour.
    EXPECT_GT(std::abs(outside[2] - 0xcc), 40);

    std::filesystem::create_directories(TIDRA_BINARY_DIR "/screenshots");
    // QImage uses the frame's memory without copying it, so the frame must outlive the save.
    QImage(frame.data(), kBaseWidth, kBaseHeight, kBaseWidth * 3, QImage::Format_RGB888)
        .save(QStringLiteral(TIDRA_BINARY_DIR "/screenshots/dialog_window_recording.png"));
    StopEngine();
    CloseSettings();
}

// The host records, then adds a text through the main window's button and its dialog: the
// running scene shows it at once, so the recording has it without a restart.
TEST_F(DialogSession, ATextAddedWhileRecordingIsInTheSameRecording) {
    if (!Display() || !std::getenv("PULSE_SERVER"))
        GTEST_SKIP() << "needs the Xvfb and PulseAudio of scripts/with-services";
    if (!HaveTool("ffmpeg"))
        GTEST_SKIP() << "needs ffmpeg";
    ASSERT_NE(TestApp(), nullptr);
    WithDisplay();
    // Both files must be written before the settings open: global.ini names the profile Test, and
    // ChooseProfile needs that profile's file.
    WriteProgFile("profiles/Test.ini",
                  "[Video]\nFPS=30\nBaseWidth=640\nBaseHeight=360\n[Publish]\nMode=1\nSavePath=" +
                      Prog("save") + "\n");
    WriteProgFile("global.ini", "[General]\nProfile=Test\nLastAppVersion=1106\n");
    OpenGlobalSettings();
    ChooseProfile();
    const WindowSeams savedSeams = Seams();
    Seams().showLogin = nullptr;
    // A destructor restores the globals even when an assertion leaves the test early. It is
    // declared before the window, so the window goes first, with the replaced seams and observers
    // still in place.
    struct Restore {
        WindowSeams seams;
        ~Restore() {
            Seams() = seams;
            SetMessageBoxObserver(nullptr);
            SetSourceDialogObserver(nullptr);
        }
    } restore{savedSeams};
    // "Only local recording without the network: go on?" is answered yes.
    SetMessageBoxObserver(
        [](CMessageBoxWnd& box) { QTimer::singleShot(0, &box, [&box] { box.Close(1); }); });

    auto window = std::make_unique<CFrameWindow>();
    ASSERT_TRUE(window->Create(nullptr, "Tidra", 0)) << window->SkinError().toStdString();
    ASSERT_NE(App, nullptr);
    const std::string file = home / "added.mp4";
    App->SetRecordingFile(file);
    auto click = [&](const char* name) {
        window->SendNotify(window->FindControl(QString::fromLatin1(name)),
                           QString::fromLatin1(notify::kClick));
    };
    // Pumps events in slices of 0.01 seconds instead of sleeping, because the main window lives on
    // this thread. After 6000 rounds it gives up and returns false.
    auto encodedAtLeast = [](uint32_t frames) {
        for (int i = 0; i < 6000 && App->GetStreamStatistics().framesEncoded < frames; ++i)
            PumpUntil([] { return false; }, 0.01);
        return App->GetStreamStatistics().framesEncoded >= frames;
    };
    click("startplay");
    ASSERT_TRUE(App->IsRunning());
    ASSERT_TRUE(encodedAtLeast(20));

    // Set before the click because the dialog runs modally: the zero timer fires inside its loop,
    // fills the edits and saves, which lets the click return.
    SetSourceDialogObserver([](CPopupSourceWnd& dialog) {
        QTimer::singleShot(0, &dialog, [&dialog] {
            SetText(dialog.FindControl(QStringLiteral("outputTextedit")),
                    QStringLiteral("直播中加的字"));
            SetText(dialog.FindControl(QStringLiteral("fontsizeedit")), QStringLiteral("60"));
            dialog.SendNotify(dialog.FindControl(QStringLiteral("savebtn")),
                              QString::fromLatin1(notify::kClick));
        });
    });
    click("main_textbtn");
    // Read once the dialog has closed, so the 30 further frames are encoded with the text already
    // saved.
    const uint32_t addedAt = App->GetStreamStatistics().framesEncoded;
    ASSERT_TRUE(encodedAtLeast(addedAt + 30));
    EXPECT_TRUE(App->IsRunning()) << "adding a source does not restart the session";
    window.reset(); // stops the session and closes the file

    const auto frames = DecodeVideoRGB(file, kBaseWidth, kBaseHeight);
    ASSERT_GT(frames.size(), size_t(addedAt + 20));
    // The new item stands at the canvas's top-left corner: bright text on the black canvas
    // in the last pictures, none in the first.
    auto brightIn = [&](const std::vector<uint8_t>& frame) {
        // Counts near-white pixels, all three channels above 200, among the 40,000 of the top-left
        // 400 x 100 area.
        int bright = 0;
        for (int py = 0; py < 100; ++py)
            for (int px = 0; px < 400; ++px) {
                const uint8_t* p = frame.data() + (size_t(py) * kBaseWidth + px) * 3;
                bright += p[0] > 200 && p[1] > 200 && p[2] > 200;
            }
        return bright;
    };
    // The text was added only after at least 20 frames were encoded, so the third picture precedes
    // it.
    EXPECT_EQ(brightIn(frames[2]), 0);
    EXPECT_GT(brightIn(frames[frames.size() - 3]), 500);
    QImage(frames[frames.size() - 3].data(), kBaseWidth, kBaseHeight, kBaseWidth * 3,
           QImage::Format_RGB888)
        .save(
            QStringLiteral(TIDRA_BINARY_DIR "/screenshots/dialog_text_added_while_recording.png"));
    CloseSettings();
}

} // namespace
