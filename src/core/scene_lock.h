// The scene lock: a recursive mutex that also carries the session's GL context.
//
// Both the video thread and the UI thread draw: sources make their textures on the UI thread
// when a scene is built or an item re-reads its settings, and the video thread renders every
// frame. A GL context is current on one thread at a time, so the holder of the scene lock
// holds the context: the first lock on a thread makes the graphics system current there, the
// last unlock lets it go. Without a graphics system (no session) it is a plain recursive
// mutex. Meets BasicLockable and Lockable, so std::lock_guard and std::unique_lock work.
#pragma once

#include <mutex>

class GraphicsSystem;

class SceneLock {
public:
    void lock();
    bool try_lock();
    void unlock();

    // Hands the lock a graphics system to carry (null: none). Call while holding the lock;
    // the caller's thread then holds the context when the system is not null.
    void SetGraphics(GraphicsSystem* graphics);

private:
    void Acquired();

    std::recursive_mutex mutex;
    int depth = 0;                      // guarded by mutex
    GraphicsSystem* graphics = nullptr; // guarded by mutex
};
