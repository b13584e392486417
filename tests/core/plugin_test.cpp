// Plug-ins: the real test plug-in, loaded with dlopen from the program's plug-in folder.
#include <dlfcn.h>
#include <filesystem>
#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace {

// Checks how the engine loads, keeps, queries and unloads shared-object plug-ins. A test copies
// chosen builds of the test plug-in into the program's plugin folder, starts the engine, and
// compares what the engine reports with the log the plug-ins write. The log path reaches them
// through an environment variable, so it is set before the engine starts. Because loading affects
// the whole process, the dynamic loader is also asked whether a module is still resident.
class Plugins : public EngineHome {
protected:
    void SetUp() override {
        EngineHome::SetUp();
        logPath = home / "plugin-calls.txt";
        setenv("TIDRA_TEST_PLUGIN_LOG", logPath.c_str(), 1);
    }
    void TearDown() override {
        // The base teardown runs first, while the variable is still set, so a plug-in unloaded
        // there can still find its log path.
        EngineHome::TearDown();
        unsetenv("TIDRA_TEST_PLUGIN_LOG");
    }
    void Install(std::initializer_list<const char*> names) {
        for (const char* name : names) {
            std::string file = std::string(name) + ".so";
            // copy_file without options fails when the target exists, so a name can be installed
            // once per fresh folder.
            std::filesystem::copy_file(std::string(CORE_TEST_PLUGIN_DIR) + "/" + file,
                                       Prog("plugin/" + file));
        }
    }
    // Reads the log afresh on each call, so it can be asked again after the engine stops. Blank
    // lines are dropped, so a trailing newline adds no entry.
    std::vector<std::string> Calls() const {
        std::string text;
        OSReadFile(logPath, text);
        std::vector<std::string> lines;
        for (const std::string& line : Split(text, '\n'))
            if (!line.empty())
                lines.push_back(line);
        return lines;
    }
    bool StillLoaded(const char* name) const {
        // RTLD_NOLOAD gives a handle just when the module is already resident, and that handle
        // counts as a reference. Without the dlclose, the check itself would keep the module
        // loaded.
        void* module =
            dlopen(Prog(std::string("plugin/") + name + ".so").c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (module)
            dlclose(module);
        return module != nullptr;
    }

    std::string logPath;
};

TEST_F(Plugins, OnlyModulesThatLoadAndAcceptAreKept) {
    Install({"a_plain", "b_first", "c_second", "d_refuses", "e_noload"});
    WriteProgFile("plugin/garbage.so", "this is not a shared object\n");
    WriteProgFile("plugin/notes.txt", "not a plug-in name\n");
    OSCreateDirectory(Prog("plugin/folder.so"));

    // Capturing starts before the engine does, because the plug-ins are loaded inside Start.
    LogCapture log;
    Zundra& zundra = Start();
    EXPECT_EQ(zundra.GetPluginNames(), (StringList{"a_plain.so", "b_first.so", "c_second.so"}));
    EXPECT_EQ(log.Count("Warning"), 0) << "bad plug-ins are skipped without warnings";
    EXPECT_EQ(Calls(),
              (std::vector<std::string>{"a_plain load", "a_plain folder " + Prog("plugin"),
                                        "b_first load", "b_first folder " + Prog("plugin"),
                                        "c_second load", "c_second folder " + Prog("plugin"),
                                        "d_refuses load", "d_refuses folder " + Prog("plugin")}));
    EXPECT_FALSE(StillLoaded("d_refuses")) << "a refusing plug-in is unloaded";
    EXPECT_FALSE(StillLoaded("e_noload")) << "so is one without LoadPlugin";
    EXPECT_TRUE(StillLoaded("a_plain"));

    // The plug-in registered its class through API, so the engine can make its sources.
    XElement data("data");
    data.SetInt("width", 320);
    data.SetInt("height", 240);
    auto source = zundra.CreateImageSource("pluginsource", &data);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->GetSize(), Vect2(320, 240));
    // The object's code lives in the plug-in, so it is destroyed before StopEngine unloads that
    // module.
    source.reset();
    // What the refusing plug-in registered went with it.
    EXPECT_EQ(zundra.GetImageSourceClass("RefusedSource"), nullptr);

    StopEngine();
    auto calls = Calls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()),
              (std::vector<std::string>{"a_plain unload", "b_first unload", "c_second unload"}))
        << "UnloadPlugin in load order, never for a refused one";
    EXPECT_FALSE(StillLoaded("a_plain"));
    EXPECT_FALSE(StillLoaded("c_second"));
}

TEST_F(Plugins, DeviceQueriesAskTheFirstPluginThatExportsThem) {
    struct Case {
        std::initializer_list<const char*> installed;
        StringList devices;
        size_t resolutions; // from GetResolutionList("second-cam")
    };
    // The two queries are resolved separately: in the first case the device list holds first-cam
    // alone, yet second-cam still yields its two resolutions.
    const Case cases[] = {
        {{"a_plain", "b_first", "c_second"}, {"first-cam"}, 2}, // c_second answers resolutions
        {{"c_second", "d_refuses", "e_noload"}, {"second-cam"}, 2},
        {{"a_plain", "d_refuses", "e_noload"}, {}, 0}, // none kept exports them
        {{}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.devices));
        // Wiping the folder keeps one case's modules out of the next and lets Install copy the
        // same names again.
        std::filesystem::remove_all(Prog("plugin"));
        OSCreateDirectory(Prog("plugin"));
        Install(c.installed);
        Zundra& zundra = Start();
        StringList devices;
        EXPECT_EQ(zundra.GetVideoDevices(devices), c.devices.size());
        EXPECT_EQ(devices, c.devices);
        List<VideoResolution> resolutions;
        EXPECT_EQ(zundra.GetResolutionList("second-cam", resolutions), c.resolutions);
        // The entries are indexed just where two are expected; in the other cases the list has
        // none.
        if (c.resolutions) {
            EXPECT_EQ(resolutions[0].width, 1280);
            EXPECT_EQ(resolutions[1].height, 480);
        }
        StopEngine();
        CloseSettings();
    }
}

TEST_F(Plugins, AMissingPluginFolderLoadsNothing) {
    std::filesystem::remove_all(Prog("plugin"));
    Zundra& zundra = Start();
    EXPECT_TRUE(zundra.GetPluginNames().empty());
    StringList devices;
    EXPECT_EQ(zundra.GetVideoDevices(devices), 0u);
}

} // namespace
