// An event that releases one wait and then closes again, as the messaging client's
// connect wait needs: signalled by a library thread, waited for on the window thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

class AutoResetEvent {
public:
    void Signal() {
        std::lock_guard lock(mutex);
        signalled = true;
        changed.notify_one();
    }
    void Reset() {
        std::lock_guard lock(mutex);
        signalled = false;
    }
    // True when signalled within the time; the event is then closed again.
    bool Wait(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, limit, [this] { return signalled; }))
            return false;
        signalled = false;
        return true;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool signalled = false; // guarded by mutex
};
