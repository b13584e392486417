// The process's start and shutdown steps that need no window. The process entry (with the
// main window and the single-instance check) calls AppStartup before showing the window
// and AppShutdown after it closes.
#pragma once

#include <ctime>
#include <functional>
#include <optional>
#include <string>

// Start, in order: base library, createClient (the process entry makes the platform API
// client there), desktop entry, lpAppPath, folders, global settings,
// [General] "LastAppDirectory", profile, "Start Running" in the diagnostic log, log
// rotation and this run's log. Fatal errors end the process through CrashError.
// False when the base library did not start (the caller then shuts down at once).
bool AppStartup(const std::function<void()>& createClient = nullptr);

// Shutdown writes: "LastAppVersion" = 1106, profile then global settings closed, then
// releaseClient (the process entry deletes the platform API client there), then
// "Stop Running" in the diagnostic log.
void AppShutdown(const std::function<void()>& releaseClient = nullptr);

// Deletes the first (by name) of lpAppPath/logs/*.log when there are at least maxLogs of
// them; returns the name of the file removed. At most one per call.
std::optional<std::string> RotateLogs(int maxLogs);

// lpAppPath + "logs/" + "%u-%02u-%02u-%02u%02u-%02u.log" of the given local time.
std::string RunLogPath(const std::tm& localTime);

// Writes "Tidra.desktop" into the user's desktop folder (when there is one) and
// applications folder, every start. Failures are silent. Returns the files written.
int WriteDesktopEntry(const std::string& executable);
// The user's desktop folder (XDG user dirs), if it exists.
std::optional<std::string> DesktopFolder();
