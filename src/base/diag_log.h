// The diagnostic log: one file per run in the program directory's "log" folder, named by
// the local start time ("2026-01-05-0907-03.log"), each record prefixed with
// "[2026-01-05 09:07:03] :". Records carry their own line ends ("Start Running\r\n").
// WriteLog may be called from any thread; records stay whole and in order.
#pragma once

#include <ctime>
#include <string>

#include "base/log.h"

void WriteLog(const char* format, ...) TIDRA_PRINTF(1, 2);

// Formats (up to 8 KiB) to standard error when the debug switch is on (SetDebugOutput).
void DebugPrint(const char* format, ...) TIDRA_PRINTF(1, 2);

// "%u-%02u-%02u-%02u%02u-%02u" of the given local time, without extension.
std::string LogFileStem(const std::tm& localTime);
// "[%u-%02u-%02u %02u:%02u:%02u] :"
std::string DiagnosticPrefix(const std::tm& localTime);

// Path of the open diagnostic log (empty when it could not be created).
std::string DiagnosticLogPath();
// Closes the current diagnostic log, so the next record opens a new one (tests).
void ResetDiagnosticLog();
