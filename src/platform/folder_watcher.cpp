/*
 * Watches one folder through a non-blocking inotify descriptor: Watch opens it, TakeChanges drains
 * the queued events into file names, and Stop closes it and forgets the folder. A descriptor of -1
 * marks the idle state, so Stop can be repeated without closing anything twice.
 */
#include "platform/folder_watcher.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

FolderWatcher::~FolderWatcher() {
    Stop();
}

bool FolderWatcher::Watch(const std::string& path) {
    Stop();
    fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return false;
    if (inotify_add_watch(fd, path.c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_ONLYDIR) <
        0) {
        Stop();
        return false;
    }
    folder = path;
    return true;
}

void FolderWatcher::Stop() {
    if (fd >= 0)
        close(fd);
    fd = -1;
    folder.clear();
}

std::vector<std::string> FolderWatcher::TakeChanges() {
    std::vector<std::string> names;
    if (fd < 0)
        return names;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t length = read(fd, buffer, sizeof buffer);
        if (length <= 0) {
            if (length < 0 && errno == EINTR)
                continue;
            break; // EAGAIN: nothing more for now
        }
        bool bGone = false;
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT))
                bGone = true;
            else if (event->len > 0 && !(event->mask & IN_ISDIR))
                names.emplace_back(event->name, strnlen(event->name, event->len));
            // len counts the padded name field, so a 16-byte header with len 16 moves on 32 bytes.
            offset += ssize_t(sizeof(inotify_event) + event->len);
        }
        // Stopping also discards events still queued; the names collected so far are returned.
        if (bGone) {
            Stop();
            break;
        }
    }
    return names;
}
