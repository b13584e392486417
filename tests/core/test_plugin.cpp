// The tests' plug-in, built in several variants (see CMakeLists.txt) that differ in what
// they export and answer. Each one appends "<name> load" / "<name> unload" to the file that
// TIDRA_TEST_PLUGIN_LOG names, so a test sees which entry points the engine called.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "base/xconfig.h"
#include "core/api_interface.h"
#include "core/image_source.h"
#include "core/plugin_exports.h"

namespace {

[[maybe_unused]] void Note(const char* what) {
    const char* path = std::getenv("TIDRA_TEST_PLUGIN_LOG");
    if (!path)
        return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s %s\n", TEST_PLUGIN_NAME, what);
        std::fclose(f);
    }
}

#ifdef TEST_PLUGIN_CLASS
// A source made by the plug-in: its size comes from its data.
class PluginSource : public ImageSource {
public:
    explicit PluginSource(XElement* data)
        : size(data ? float(data->GetInt("width")) : 0, data ? float(data->GetInt("height")) : 0) {}
    void Render(const Vect2&, const Vect2&) override {}
    Vect2 GetSize() const override { return size; }

private:
    Vect2 size;
};

std::unique_ptr<ImageSource> CreatePluginSource(XElement* data) {
    return std::make_unique<PluginSource>(data);
}
#endif

} // namespace

#if TEST_PLUGIN_HAS_LOAD
TIDRA_PLUGIN_EXPORT bool LoadPlugin() {
    Note("load");
    if (!API)
        return false;
#ifdef TEST_PLUGIN_CLASS
    API->RegisterImageSourceClass(TEST_PLUGIN_CLASS, "Plug-in source", CreatePluginSource, nullptr);
#endif
    Note(("folder " + API->GetPluginDataPath()).c_str());
    return TEST_PLUGIN_LOAD_RESULT;
}

TIDRA_PLUGIN_EXPORT void UnloadPlugin() {
    Note("unload");
}
#endif

#ifdef TEST_PLUGIN_DEVICE
TIDRA_PLUGIN_EXPORT void FillOutListOfVideoDevices(StringList* deviceList) {
    deviceList->push_back(TEST_PLUGIN_DEVICE);
}
#endif

#ifdef TEST_PLUGIN_RESOLUTIONS
TIDRA_PLUGIN_EXPORT void GetResolutionListByDeviceName(const char* deviceName,
                                                       List<VideoResolution>* resolutionList) {
    resolutionList->push_back({1280, 720});
    if (String(deviceName) == "second-cam")
        resolutionList->push_back({640, 480});
}
#endif
