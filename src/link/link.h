// The link between the engine, its outputs and threads, the messaging client and the main
// window: the window-message ids and the sink the main window implements. It sits below
// core, output, im and ui so that none of them reaches up into another for it.
//
//   window_message.h  WindowMessage ids, WindowMessagePayload, WindowMessageSink
#pragma once

#include "link/window_message.h"
