// The broadcast engine's core: what it offers the main window, the sources and plug-ins.
//
//   zundra.h          Zundra (the engine, `App`): class registry, scene file and item
//                     operations, plug-ins, fonts, status texts, monitors, sizes
//   api_interface.h   APIInterface / ZundraAPIInterface, the global `API` for sources and
//                     plug-ins
//   scene.h           Scene and SceneItem: the live composition, selections
//   image_source.h    ImageSource: the base of every source
//   link/window_message.h  WindowMessage ids and WindowMessageSink, the link to the main window
//   preview_input.h   the preview's mouse input for editing items (Zundra::PreviewMouse*),
//                     the hit test and pointer shapes
//   source_edit_dispatch.h  SourceEditDispatch: the source-row buttons of the scene lists
//   plugin_exports.h  what a plug-in module exports
//   records.h         ClassInfo, PluginInfo, FontInfo, StreamInfo, MonitorInfo, ...
//   cpu_features.h    SSE2 / AVX2 detection
//   x11_monitors.h    the XRandR monitor list
#pragma once

#include "core/api_interface.h"
#include "core/cpu_features.h"
#include "core/image_source.h"
#include "core/plugin_exports.h"
#include "core/preview_input.h"
#include "core/records.h"
#include "core/scene.h"
#include "core/source_edit_dispatch.h"
#include "link/window_message.h"
#include "core/x11_monitors.h"
#include "core/zundra.h"
