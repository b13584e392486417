// The base library: what every subsystem builds on.
//
//   log.h            Log, AppWarning, CrashError, the run's log, LogCapture
//   strings.h        String helpers: FormattedString, CompareI, FindReplace, Split
//   list.h           List<T>: std::vector with a fatal bad-index check
//   os.h             time in ms, sleeping, cores, files and folder listing, atomic writes
//   paths.h          lpAppPath, AppFile, AppDataPath
//   config_file.h    ConfigFile: INI files written through at once
//   xconfig.h        XConfig / XElement: the element-tree file (scenes, services)
//   serializer.h     Serializer, BufferOutputSerializer, XFile, XFileOutputSerializer
//   vector_math.h    Vect2, Vect, Vect4, Matrix and the 4x4 helpers
//   profiler.h       ProfilerNode scope timer
//   locale_lookup.h  zundralocale(): localised texts by key
//   diag_log.h       WriteLog / DebugPrint: the diagnostic log
//   text_convert.h   Utf8ToAnsi, AnsiToUtf8, DecodeUnicodeEscapes, the 8-bit charset
#pragma once

#include "base/config_file.h"
#include "base/diag_log.h"
#include "base/list.h"
#include "base/locale_lookup.h"
#include "base/log.h"
#include "base/os.h"
#include "base/paths.h"
#include "base/profiler.h"
#include "base/serializer.h"
#include "base/strings.h"
#include "base/text_convert.h"
#include "base/vector_math.h"
#include "base/xconfig.h"
