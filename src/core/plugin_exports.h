// What a plug-in module exports. A plug-in is a shared object in lpAppPath + "plugin"; the
// engine loads every "*.so" there at start (sorted by name) and looks these names up:
//
//   "LoadPlugin"                     bool ()          once after loading; false unloads it
//   "UnloadPlugin"                   void ()          at engine teardown, if exported
//   "FillOutListOfVideoDevices"      void (StringList*)
//   "GetResolutionListByDeviceName"  void (const char*, List<VideoResolution>*)
//
// For each device query the engine asks the first loaded plug-in that exports it.
//
// A plug-in reaches the engine through the global `API` (core/api_interface.h) and
// derives its sources from ImageSource. It must not link the engine's libraries itself: it
// resolves them against the program, which exports its symbols (ENABLE_EXPORTS), so the
// plug-in sees the program's one `API`. Registration happens in LoadPlugin, on the UI
// thread.
#pragma once

#include "base/list.h"
#include "base/strings.h"
#include "core/records.h"

#define TIDRA_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

using LoadPluginProc = bool (*)();
using UnloadPluginProc = void (*)();
using FillOutListOfVideoDevicesProc = void (*)(StringList* deviceList);
using GetResolutionListByDeviceNameProc = void (*)(const char* deviceName,
                                                   List<VideoResolution>* resolutionList);
