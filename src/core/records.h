// The engine's records: classes in the registry, loaded plug-ins, cached fonts, status
// texts and monitors, and the types handed to plug-ins and the scene lists.
#pragma once

#include <cstdint>
#include <memory>

#include "base/list.h"
#include "base/strings.h"

class XElement;
class Scene;
class ImageSource;

// A class's create procedure takes the item's (or scene's) "data" element and returns the
// new object, or null when it cannot be made. Plain functions, so a class registered by a
// plug-in holds no code of the plug-in beyond the function itself.
using SceneCreateProc = std::unique_ptr<Scene> (*)(XElement* data);
using ImageSourceCreateProc = std::unique_ptr<ImageSource> (*)(XElement* data);
// Configure procedure: the item element and whether the item is being created; true when
// the configuration was accepted.
using ConfigProc = bool (*)(XElement* element, bool bCreating);

template <typename CreateProc> struct ClassInfo {
    String strClass; // class name, unique without regard to case
    String strName;  // display name
    CreateProc createProc = nullptr;
    ConfigProc configProc = nullptr; // may be absent
};
using SceneClassInfo = ClassInfo<SceneCreateProc>;
using ImageSourceClassInfo = ClassInfo<ImageSourceCreateProc>;

// A loaded shared object; the deleter unloads it (dlclose).
struct ModuleCloser {
    void operator()(void* module) const;
};
using ModuleHandle = std::unique_ptr<void, ModuleCloser>;

struct PluginInfo {
    String strFile; // file name in the plug-in folder
    ModuleHandle hModule;
};

// A font the text code asked for; the pointer GetFont hands out stays valid until the
// engine is destroyed. The text code turns it into its own font (Pango) description.
struct FontDescription {
    String faceName; // at most 31 bytes
    int height = 0;  // as given: negative for character height, positive for cell height
    int weight = 0;  // 100..900, 400 normal, 700 bold; 0 default
    bool bAntialiased = true;
};

struct FontInfo {
    std::unique_ptr<FontDescription> hFont;
    String strFontFace;
    int fontHeight = 0;
    int fontWeight = 0;
};

// One status text of the status bar.
struct StreamInfo {
    uint32_t id = 0;
    String strInfo;
    int priority = 0;
};

struct MonitorRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

struct MonitorInfo {
    uint64_t hMonitor = 0; // the RandR output (0 for the stand-in monitor without a display)
    MonitorRect rect;
    String name;
    bool bPrimary = false;
};

// A scene's item as the item list shows it.
struct SceneSourceEntry {
    String strClass;
    String strName;
};

// One capture size a camera offers, with the frame durations it offers at that size in
// 100-nanosecond units, shortest first (empty when the camera does not say).
struct VideoResolution {
    int width = 0;
    int height = 0;
    List<int64_t> frameIntervals = {};
};
