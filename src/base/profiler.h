// ProfilerNode: a scope timer. With profiling enabled, each node logs its name and the
// time it took when it leaves scope, if that exceeds the threshold.
#pragma once

#include <cstdint>
#include <string>

void EnableProfiling(bool on, float minPercent = 0, float minTimeMs = 0);
bool ProfilingEnabled();

class ProfilerNode {
public:
    explicit ProfilerNode(const char* name, bool singular = false);
    ~ProfilerNode();
    ProfilerNode(const ProfilerNode&) = delete;
    ProfilerNode& operator=(const ProfilerNode&) = delete;

private:
    const char* name;
    bool bSingular;
    uint64_t startMicro = 0;
};
