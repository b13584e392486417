// The built plug-in module loaded by the engine as the program loads it: it registers
// "DeviceCapture" and answers the device queries with what V4L2 finds on this machine.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/xconfig.h"
#include "engine_fixture.h"
#include "sources/source_classes.h"

namespace {

class CameraPlugin : public EngineHome {
protected:
    void SetUp() override {
        EngineHome::SetUp();
        OSCreateDirectory(Prog("plugin"));
        std::filesystem::copy_file(CAMERA_PLUGIN_FILE, Prog("plugin/camera.so"));
    }
};

TEST_F(CameraPlugin, LoadsRegistersTheCameraClassAndAnswersTheDeviceQueries) {
    // With the built-in classes, as the program starts the engine.
    TestZundra& zundra = Start("[Video]\nFPS=30\n", std::nullopt, BuiltInSourceClasses());
    EXPECT_EQ(zundra.GetPluginNames(), (StringList{"camera.so"}));

    StringList devices;
    const size_t count = zundra.GetVideoDevices(devices);
    EXPECT_EQ(count, devices.size());
    for (const String& name : devices) {
        EXPECT_FALSE(name.empty());
        List<VideoResolution> resolutions;
        EXPECT_GT(zundra.GetResolutionList(name, resolutions), 0u) << name;
    }
    List<VideoResolution> none;
    EXPECT_EQ(zundra.GetResolutionList("No Such Camera", none), 0u);
    EXPECT_TRUE(none.empty());

    // A source of the class, for a camera that is not there: made, empty, and gone cleanly.
    XConfig config;
    XElement* data = config.GetRootElement()->CreateElement("data");
    data->SetString("device", "No Such Camera");
    data->SetInt("resolutionWidth", 640);
    data->SetInt("resolutionHeight", 480);
    std::unique_ptr<ImageSource> source = zundra.CreateImageSource("devicecapture", data);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->GetSize().x, 640.0f);
    source->Preprocess();
    source.reset();
    StopEngine();
}

} // namespace
