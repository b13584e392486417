// A window made by the test, chosen in the desktop dialog by control name, is what the next
// recording shows where the item stands.
#include <QComboBox>
#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

#include "engine_fixture.h"
#include "session_support.h"
#include "sources/source_classes.h"
#include "ui/controls.h"
#include "ui/desk_source_wnd.h"
#include "ui_test_app.h"

// Last: Xlib's macros clash with Qt's names.
#include "x11_test_window.h"

namespace {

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
    TestDisplay x = OpenTestDisplay();
    ASSERT_TRUE(x);
    TestWindow window(x.get(), 900, 500, kWinWidth, kWinHeight, kWinColour, "TidraDlgRecord",
                      "直播商品窗口");
    window.Map();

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
        CDeskSourceWnd dialog;
        dialog.SetElement(element);
        ASSERT_TRUE(dialog.Create(nullptr, dialog.GetWindowClassName()))
            << dialog.SkinError().toStdString();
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
    zundra.StopStream();

    const auto frames = DecodeVideoRGB(file, kBaseWidth, kBaseHeight);
    ASSERT_GT(frames.size(), 30u);
    const std::vector<uint8_t>& frame = frames[frames.size() - 5];
    auto pixel = [&](int px, int py) { return frame.data() + (size_t(py) * kBaseWidth + px) * 3; };
    // Inside the item (away from its edges, which the encoder blurs): the window's colour.
    int inside = 0, total = 0;
    for (int py = 10; py < kWinHeight - 10; py += 7)
        for (int px = 10; px < kWinWidth - 10; px += 7) {
            const uint8_t* p = pixel(px, py);
            ++total;
            inside += std::abs(p[0] - 0x33) < 16 && std::abs(p[1] - 0x66) < 16 &&
                      std::abs(p[2] - 0xcc) < 16;
        }
    EXPECT_EQ(inside, total);
    // Outside it: not the window.
    const uint8_t* outside = pixel(kWinWidth + 100, kWinHeight + 100);
    EXPECT_GT(std::abs(outside[2] - 0xcc), 40);

    std::filesystem::create_directories(TIDRA_BINARY_DIR "/screenshots");
    QImage(frame.data(), kBaseWidth, kBaseHeight, kBaseWidth * 3, QImage::Format_RGB888)
        .save(QStringLiteral(TIDRA_BINARY_DIR "/screenshots/dialog_window_recording.png"));
    StopEngine();
    CloseSettings();
}

} // namespace
