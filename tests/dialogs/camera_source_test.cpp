// The camera dialog driven by control name, with the engine asking a loaded camera module
// for the devices: the stand-in cameras' module, the real V4L2 module (on these machines
// without a camera) or none at all.
#include <QComboBox>
#include <dlfcn.h>
#include <filesystem>
#include <gtest/gtest.h>

#include "base/text_convert.h"
#include "dialog_fixture.h"
#include "ui/camera_source_wnd.h"
#include "ui/source_dialogs.h"

namespace {

// Runs the camera source dialog against an engine with a chosen camera module and checks the keys
// it stores in the item's "data" child, the item's position and size, and the error boxes. The
// module has to be loaded before the dialog opens, because the devices and their sizes come from
// the engine. Tests that need a usable dialog open it with OpenCamera and drive its controls,
// while those expecting it to give up call RunSourceDialog and look for a result of 0. Error boxes
// collect in the shared `boxes`, which is cleared before a test counts them again.
const char* const kUsbCam = "USB 摄像头";

class CameraSourceTest : public DialogTest {
protected:
    // The engine again, with the module in the program's plugin folder.
    void LoadModule(const char* file) {
        // The old engine goes first, so that it is not using the module file while that file is
        // overwritten.
        engine.reset();
        modulePath = home / "plugin/camera.so";
        std::filesystem::create_directories(home / "plugin");
        std::filesystem::copy_file(file, modulePath,
                                   std::filesystem::copy_options::overwrite_existing);
        // Created only after the copy, so that the module is already in the plugin folder when the
        // engine starts.
        engine = std::make_unique<Zundra>(BuiltInSourceClasses());
    }
    void LoadFakeCameras() { LoadModule(FAKE_CAMERA_MODULE); }
    // Unplugs or replugs a stand-in camera in the loaded module.
    void SetPlugged(const char* name, bool bPlugged) {
        // RTLD_NOLOAD yields a handle only if the module is already in the process. The call
        // therefore changes the very copy the engine uses, and fails the assertion below if
        // LoadFakeCameras has not run.
        void* module = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(module, nullptr);
        auto set =
            reinterpret_cast<void (*)(const char*, bool)>(dlsym(module, "FakeCameraSetPlugged"));
        ASSERT_NE(set, nullptr);
        set(name, bPlugged);
        // Gives back only the reference taken by dlopen above; the engine's own keeps the module
        // loaded.
        dlclose(module);
    }
    std::unique_ptr<CCameraSourceWnd> OpenCamera() { return Open<CCameraSourceWnd>(item); }
    XElement* Data() { return item.GetOrCreateElement("data"); }
    // The unlikely fallback makes a missing key fail every comparison. Neither 0 nor -1 would do,
    // since both are expected as saved values, -1 for keyColor.
    int Key(const char* name) { return Data()->GetInt(name, -12345); }
    static QComboBox* Combo(CCameraSourceWnd& w, const char* name) {
        QComboBox* combo = w.FindControl<QComboBox>(QString::fromLatin1(name));
        EXPECT_NE(combo, nullptr) << name;
        return combo;
    }
    // A null combo gives an empty list, so a missing control shows up as a failed comparison and
    // not as a crash.
    static QStringList Entries(QComboBox* combo) {
        QStringList texts;
        for (int i = 0; combo && i < combo->count(); ++i)
            texts << combo->itemText(i);
        return texts;
    }

    std::string modulePath;
};

TEST_F(CameraSourceTest, WithoutACameraTheDialogSays10035AndChangesNothing) {
    struct Case {
        const char* what;
        const char* module;
    } cases[] = {{"no camera module", nullptr},
                 {"the V4L2 module on a machine without cameras", CAMERA_PLUGIN_FILE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        item.Clear();
        // A marker: after the dialog gives up, this must still be the item's only key, with its
        // value unchanged.
        item.SetInt("x", 7);
        if (c.module) {
            LoadModule(c.module);
            StringList devices;
            // A non-zero result means that a real camera is attached, and then the dialog would
            // open normally and the expectations below would not apply.
            if (engine->GetVideoDevices(devices) != 0) {
                std::cout << "this machine has a camera (" << devices.front()
                          << "): the no-camera case of the V4L2 module is not checked\n";
                continue;
            }
        }
        EXPECT_EQ(RunSourceDialog(nullptr, 1, &item), 0);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "错误ID = 10035!当前机器没有摄像头设备!不可以执行这项操作");
        EXPECT_EQ(boxes[0].caption, "错误");
        EXPECT_EQ(item.GetDataItems().size(), 1u);
        EXPECT_EQ(item.GetInt("x"), 7);
        // GetElement is used because Data() would create the child being checked. An empty "data"
        // is accepted as well as none, but not one holding keys.
        XElement* data = item.GetElement("data");
        EXPECT_TRUE(!data || (data->GetDataItems().empty() && data->NumElements() == 0));
    }
}

TEST_F(CameraSourceTest, ANewSourceOffersEveryCameraAndWritesEveryKey) {
    LoadFakeCameras();
    auto dialog = OpenCamera();
    ASSERT_FALSE(dialog->Stopped());
    QComboBox* devices = Combo(*dialog, "devicecombox");
    EXPECT_EQ(Entries(devices), (QStringList{QString::fromUtf8(kUsbCam), "Second Cam"}));
    EXPECT_TRUE(devices->isEnabled());
    EXPECT_EQ(devices->currentIndex(), 0);
    // The first camera's sizes, largest first.
    EXPECT_EQ(Entries(Combo(*dialog, "resolutioncombox")),
              (QStringList{"1280 x 720 YUV", "640 x 480 YUV"}));
    EXPECT_EQ(Combo(*dialog, "resolutioncombox")->currentIndex(), 0);
    EXPECT_EQ(Combo(*dialog, "fpscombox")->currentText(), "15");
    EXPECT_EQ(Text(*dialog, "AlpValueedit"), "100");

    // Entry 1 is 640 x 480, so the saved size has to come from this choice and not from the
    // preselected 1280 x 720.
    Combo(*dialog, "resolutioncombox")->setCurrentIndex(1);
    SetSelected(Control(*dialog, "Verticalopt"), true);
    SetSelected(Control(*dialog, "OldRenderopt"), true);
    Click(*dialog, "savebtn");
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Data()->GetString("device"), Utf8ToAnsi(kUsbCam));
    // The interval counts 100 ns units: 10,000,000 / 15 is 666666 after truncation. Verticalopt
    // gives flipImage 1 with flipImageHorizontal 0, and OldRenderopt gives flipOldImage 1. Keys
    // without a control are written too, with their defaults.
    const std::pair<const char*, int> expected[] = {
        {"flipImage", 1},          {"flipImageHorizontal", 0}, {"flipOldImage", 1},
        {"opacity", 100},          {"resolutionWidth", 640},   {"resolutionHeight", 480},
        {"frameInterval", 666666}, {"customResolution", 1},    {"usePreferredType", 0},
        {"useChromaKey", 0},       {"keyColor", -1},           {"keySimilarity", 0},
        {"keyBlend", 80},          {"keySpillReduction", 50}};
    for (const auto& [key, value] : expected)
        EXPECT_EQ(Key(key), value) << key;
    EXPECT_EQ(item.GetInt("x", -1), 0);
    EXPECT_EQ(item.GetInt("y", -1), 0);
    EXPECT_EQ(item.GetInt("cx"), 640);
    EXPECT_EQ(item.GetInt("cy"), 480);
}

TEST_F(CameraSourceTest, AnExistingSourceKeepsItsCameraAndTheValuesWithoutControls) {
    LoadFakeCameras();
    XElement* data = Data();
    data->SetString("device", "Second Cam");
    data->SetInt("resolutionWidth", 1280);
    data->SetInt("resolutionHeight", 720);
    data->SetInt("frameInterval", 333333);
    // Spelled with a small "o", unlike the "flipOldImage" that saving writes. The OldRenderopt
    // check below shows that the dialog still picks the value up.
    data->SetInt("flipoldImage", 1);
    data->SetInt("flipImageHorizontal", 1);
    data->SetInt("opacity", 60);
    // These values differ from the ones a new source gets, such as 3 against 80 for keyBlend, so a
    // save that reset them to the defaults would be noticed.
    data->SetInt("useChromaKey", 1);
    data->SetInt("keyColor", 0x00FF00);
    data->SetInt("keySimilarity", 12);
    data->SetInt("keyBlend", 3);
    data->SetInt("keySpillReduction", 9);
    data->SetInt("usePreferredType", 1);
    item.SetInt("x", 50);
    item.SetInt("y", 60);

    auto dialog = OpenCamera();
    ASSERT_FALSE(dialog->Stopped());
    QComboBox* devices = Combo(*dialog, "devicecombox");
    // An existing source lists only its own camera and the box is disabled, so editing cannot move
    // the source to another device.
    EXPECT_EQ(Entries(devices), QStringList{"Second Cam"});
    EXPECT_FALSE(devices->isEnabled());
    EXPECT_EQ(Entries(Combo(*dialog, "resolutioncombox")), QStringList{"320 x 240 YUV"});
    EXPECT_EQ(Combo(*dialog, "fpscombox")->currentText(), "30");
    EXPECT_TRUE(IsSelected(Control(*dialog, "Horizontalopt")));
    EXPECT_TRUE(IsSelected(Control(*dialog, "OldRenderopt")));
    EXPECT_FALSE(IsSelected(Control(*dialog, "Verticalopt")));
    EXPECT_EQ(Text(*dialog, "AlpValueedit"), "60");

    Click(*dialog, "savebtn");
    EXPECT_EQ(Data()->GetString("device"), "Second Cam");
    // The stored size was not one the camera offers: the first one it does is saved.
    EXPECT_EQ(Key("resolutionWidth"), 320);
    EXPECT_EQ(Key("resolutionHeight"), 240);
    EXPECT_EQ(Key("frameInterval"), 333333);
    EXPECT_EQ(Key("flipOldImage"), 1);
    EXPECT_EQ(Key("flipImageHorizontal"), 1);
    EXPECT_EQ(Key("opacity"), 60);
    const std::pair<const char*, int> kept[] = {{"useChromaKey", 1},      {"keyColor", 0x00FF00},
                                                {"keySimilarity", 12},    {"keyBlend", 3},
                                                {"keySpillReduction", 9}, {"usePreferredType", 1}};
    for (const auto& [key, value] : kept)
        EXPECT_EQ(Key(key), value) << key;
    // The position is kept even though the size below changes to 320 x 240; a new source gets 0, 0
    // instead.
    EXPECT_EQ(item.GetInt("x"), 50);
    EXPECT_EQ(item.GetInt("y"), 60);
    EXPECT_EQ(item.GetInt("cx"), 320);
    EXPECT_EQ(item.GetInt("cy"), 240);
}

TEST_F(CameraSourceTest, TypedFrameRatesAndOpacitiesAsSaved) {
    LoadFakeCameras();
    // The interval is 10,000,000 divided by the rate, so "25" gives 400000 and "29.97" gives
    // 333667. A leading number is enough, as in "25 fps". Zero, negative and non-numeric rates
    // fall back to 15 fps (666666), but an empty box gives 83333, which is 120 fps. An opacity
    // outside 0..100 becomes 100 on either side, so "-20" saves 100 and not 0, while "x" saves 0.
    struct Case {
        const char* fps;
        int interval;
        const char* opacity;
        int savedOpacity;
    } cases[] = {
        {"25", 400000, "-20", 100}, {"30", 333333, "150", 100},    {"29.97", 333667, "0", 0},
        {"", 83333, "55", 55},      {"0", 666666, "100", 100},     {"-5", 666666, "101", 100},
        {"abc", 666666, "x", 0},    {"25 fps", 400000, "-1", 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("fps '") + c.fps + "', opacity '" + c.opacity + "'");
        // Makes each case a new source again, so nothing saved by the previous case is loaded into
        // the controls.
        item.RemoveElement("data");
        auto dialog = OpenCamera();
        Combo(*dialog, "fpscombox")->setEditText(QString::fromUtf8(c.fps));
        Type(*dialog, "AlpValueedit", QString::fromUtf8(c.opacity));
        Click(*dialog, "savebtn");
        EXPECT_EQ(Key("frameInterval"), c.interval);
        EXPECT_EQ(Key("opacity"), c.savedOpacity);
    }
}

TEST_F(CameraSourceTest, TheFrameRateBoxShowsTheStoredInterval) {
    LoadFakeCameras();
    // The stored intervals are truncated, so the way back is not exact: 10,000,000 / 666666 is
    // slightly above 15 and must still read "15". A stored 0 cannot be divided by and shows "30",
    // unlike a new source, which shows "15".
    const std::pair<int, const char*> cases[] = {
        {0, "30"}, {333333, "30"}, {400000, "25"}, {666666, "15"}, {166666, "60"}};
    for (const auto& [interval, shown] : cases) {
        SCOPED_TRACE(interval);
        item.RemoveElement("data");
        Data()->SetInt("frameInterval", interval);
        auto dialog = OpenCamera();
        EXPECT_EQ(Combo(*dialog, "fpscombox")->currentText(), shown);
    }
}

TEST_F(CameraSourceTest, ACameraThatIsGoneOrLeavesTheBoxEmptyWritesNothing) {
    LoadFakeCameras();
    // A source for a camera that is no longer there has no sizes to offer.
    Data()->SetString("device", "Gone Cam");
    // Another marker: this value must survive and no frameInterval may appear beside it, which
    // shows that nothing was saved.
    Data()->SetInt("resolutionWidth", 800);
    EXPECT_EQ(RunSourceDialog(nullptr, 1, &item), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "错误ID = 10036!当前机器没有此设备!无法执行这项操作");
    EXPECT_EQ(boxes[0].caption, "错误");
    EXPECT_EQ(Key("resolutionWidth"), 800);
    EXPECT_FALSE(Data()->HasItem("frameInterval"));

    // Saving with no device chosen.
    boxes.clear();
    item.RemoveElement("data");
    auto dialog = OpenCamera();
    // Emptying the box after a normal opening gets past the earlier device checks, so the failure
    // comes from saving itself.
    Combo(*dialog, "devicecombox")->clear();
    Click(*dialog, "savebtn");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "错误ID = 10037!配置异常");
    EXPECT_FALSE(Data()->HasItem("device"));
    EXPECT_FALSE(Data()->HasItem("frameInterval"));
    // The item's size must stay unwritten too, not just the keys in "data".
    EXPECT_FALSE(item.HasItem("cx"));
}

// A camera unplugged while its dialog is open is still the host's choice: the settings are
// saved, and the source shows its notice until the camera is back.
TEST_F(CameraSourceTest, ACameraUnpluggedWhileTheDialogIsOpenIsSavedAsChosen) {
    LoadFakeCameras();
    auto dialog = OpenCamera();
    Combo(*dialog, "resolutioncombox")->setCurrentIndex(1);
    // Unplugged only after the dialog has read the devices and sizes, so the choice on screen is
    // no longer backed by the module.
    SetPlugged(kUsbCam, false);
    Click(*dialog, "savebtn");
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Data()->GetString("device"), Utf8ToAnsi(kUsbCam));
    EXPECT_EQ(Key("resolutionWidth"), 640);
    // Opened again while it is away, it has no sizes to offer.
    EXPECT_EQ(RunSourceDialog(nullptr, 1, &item), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "错误ID = 10036!当前机器没有此设备!无法执行这项操作");
    SetPlugged(kUsbCam, true);
    boxes.clear();
    auto back = OpenCamera();
    EXPECT_FALSE(back->Stopped());
    EXPECT_EQ(Entries(Combo(*back, "devicecombox")), QStringList{QString::fromUtf8(kUsbCam)});
    EXPECT_TRUE(boxes.empty());
}

} // namespace
