// Plug-in modules: every "*.so" of lpAppPath + "plugin", loaded at engine start.
#include "core/zundra.h"

#include <dlfcn.h>

#include "base/log.h"
#include "base/os.h"
#include "base/paths.h"
#include "core/plugin_exports.h"

void ModuleCloser::operator()(void* module) const {
    if (module)
        dlclose(module);
}

namespace {

template <typename Proc> Proc LookUp(void* module, const char* name) {
    return reinterpret_cast<Proc>(dlsym(module, name));
}

} // namespace

void Zundra::LoadPlugins() {
    String folder = AppFile("plugin");
    for (const OSFindData& entry : OSFindFiles(folder, ".so")) {
        if (entry.bDirectory)
            continue;
        String path = folder + "/" + entry.fileName;
        // RTLD_NOW: a plug-in with unresolved symbols is refused here rather than failing
        // on its first call.
        ModuleHandle module(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
        if (!module) {
            const char* reason = dlerror();
            Log("Zundra: plug-in '%s' not loaded: %s", entry.fileName.c_str(),
                reason ? reason : "unknown reason");
            continue;
        }
        auto loadPlugin = LookUp<LoadPluginProc>(module.get(), "LoadPlugin");
        size_t sceneClassCount = sceneClasses.size();
        size_t sourceClassCount = imageSourceClasses.size();
        if (!loadPlugin || !loadPlugin()) {
            // Classes a refusing plug-in registered first would point into freed code.
            sceneClasses.erase(sceneClasses.begin() + long(sceneClassCount), sceneClasses.end());
            imageSourceClasses.erase(imageSourceClasses.begin() + long(sourceClassCount),
                                     imageSourceClasses.end());
            continue; // the module is freed here
        }
        plugins.push_back(PluginInfo{entry.fileName, std::move(module)});
    }
}

void Zundra::UnloadPlugins() {
    for (PluginInfo& plugin : plugins) {
        if (auto unloadPlugin = LookUp<UnloadPluginProc>(plugin.hModule.get(), "UnloadPlugin"))
            unloadPlugin();
        plugin.hModule.reset();
    }
    plugins.clear();
}

void* Zundra::FindPluginExport(const char* name) const {
    for (const PluginInfo& plugin : plugins)
        if (void* proc = dlsym(plugin.hModule.get(), name))
            return proc;
    return nullptr;
}

size_t Zundra::GetVideoDevices(StringList& deviceList) {
    auto proc = reinterpret_cast<FillOutListOfVideoDevicesProc>(
        FindPluginExport("FillOutListOfVideoDevices"));
    if (!proc)
        return 0;
    proc(&deviceList);
    return deviceList.size();
}

size_t Zundra::GetResolutionList(const String& deviceName, List<VideoResolution>& resolutionList) {
    auto proc = reinterpret_cast<GetResolutionListByDeviceNameProc>(
        FindPluginExport("GetResolutionListByDeviceName"));
    if (!proc)
        return 0;
    proc(deviceName.c_str(), &resolutionList);
    return resolutionList.size();
}

StringList Zundra::GetPluginNames() const {
    StringList names;
    for (const PluginInfo& plugin : plugins)
        names.push_back(plugin.strFile);
    return names;
}
