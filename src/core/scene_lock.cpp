#include "core/scene_lock.h"

#include "graphics/graphics_system.h"

void SceneLock::lock() {
    mutex.lock();
    Acquired();
}

bool SceneLock::try_lock() {
    if (!mutex.try_lock())
        return false;
    Acquired();
    return true;
}

void SceneLock::Acquired() {
    if (depth++ == 0 && graphics)
        graphics->MakeCurrent();
}

void SceneLock::unlock() {
    if (--depth == 0 && graphics)
        graphics->ReleaseCurrent();
    mutex.unlock();
}

void SceneLock::SetGraphics(GraphicsSystem* newGraphics) {
    std::lock_guard lock(mutex);
    if (graphics == newGraphics)
        return;
    graphics = newGraphics;
    // The caller holds the lock (depth counts it and our own guard does not touch depth),
    // so its thread is the one that draws from now on.
    if (graphics && depth > 0)
        graphics->MakeCurrent();
}
