// Notices written files in one folder (inotify), polled without blocking.
//
// A file counts as written when data is written to it, when a writer closes it, or when
// a file is renamed onto that name (how editors save). Subfolders are not watched. Not
// thread-safe: one owner polls it.
#pragma once

#include <string>
#include <vector>

class FolderWatcher {
public:
    FolderWatcher() = default;
    ~FolderWatcher();
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    // Starts watching the folder (stopping any earlier watch). False when it cannot be
    // watched (missing folder, no permission, inotify limits).
    bool Watch(const std::string& folder);
    void Stop();
    bool IsWatching() const { return fd >= 0; }
    const std::string& Folder() const { return folder; }

    // The names (without the folder) of the files written since the last call, in the
    // order the kernel reported them, repeats included; empty when nothing happened.
    // If the folder itself goes away the watch ends.
    std::vector<std::string> TakeChanges();

private:
    int fd = -1;
    std::string folder;
};
