/*
 * Measures how long a scope lasts, from constructor to destructor, against a switch and a
 * threshold shared by the whole process.
 */
#include "base/profiler.h"

#include <atomic>

#include "base/log.h"
#include "base/os.h"

namespace {
std::atomic<bool> gEnabled{false};
std::atomic<float> gMinTimeMs{0};
} // namespace

void EnableProfiling(bool on, float /*minPercent*/, float minTimeMs) {
    gEnabled = on;
    gMinTimeMs = minTimeMs;
}

bool ProfilingEnabled() {
    return gEnabled;
}

ProfilerNode::ProfilerNode(const char* name_, bool singular) : name(name_), bSingular(singular) {
    if (gEnabled)
        startMicro = OSGetTimeMicro();
}

ProfilerNode::~ProfilerNode() {
    // A zero start means profiling was off at construction, so there is no valid time to subtract.
    if (!gEnabled || startMicro == 0 || !bSingular)
        return;
    float ms = float(OSGetTimeMicro() - startMicro) / 1000.0f;
    if (ms >= gMinTimeMs)
        Log("profiler: %s took %.3f ms", name, ms);
}
