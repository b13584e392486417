// The device queries the engine passes on to the camera plug-in, answered from the current
// camera provider. Names are in the program's 8-bit charset, as settings hold them.
#pragma once

#include "base/list.h"
#include "base/strings.h"
#include "core/records.h"

// Appends the names of the cameras present now.
void FillCameraDeviceList(StringList& deviceList);
// Appends the sizes the named camera offers, largest first, each with its frame durations;
// nothing when there is no such camera.
void FillCameraResolutionList(const String& deviceName, List<VideoResolution>& resolutionList);
