// Mouse input on the preview, as the preview's editing code receives it: the engine's plain
// values (core/preview_input.h), so the control and the engine speak one type.
#pragma once

#include "core/preview_input.h"
