// The built-in image-source classes, for the engine's registry.
#pragma once

#include "base/list.h"
#include "core/records.h"

// "DesktopImageSource", "BitmapImageSource" and "TextSource" with their localised display
// names ("Sources.SoftwareCaptureSource", "Sources.BitmapSource", "Sources.TextSource") and
// create procedures (null data element: null source). No configure procedures: the
// dialogs are the UI's.
List<ImageSourceClassInfo> BuiltInSourceClasses();

std::unique_ptr<ImageSource> CreateDesktopSource(XElement* data);
std::unique_ptr<ImageSource> CreateBitmapSource(XElement* data);
std::unique_ptr<ImageSource> CreateTextSource(XElement* data);
