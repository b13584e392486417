// GL and EGL through libepoxy, which resolves core and extension entry points at run time.
// Only files of this folder include it.
#pragma once

#include <epoxy/egl.h>
#include <epoxy/gl.h>
