// The window-message link now lives below core, output and ui; this name stays for code
// that still includes it from here.
#pragma once

#include "link/window_message.h"
