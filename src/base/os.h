// Operating-system helpers over the standard library: time, sleeping, cores, files.
// Threads, mutexes and semaphores are std::thread, std::mutex and std::counting_semaphore
// directly; only what std lacks lives here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Milliseconds / microseconds of a steady clock (arbitrary origin, never goes back).
uint64_t OSGetTime();
uint64_t OSGetTimeMicro();
void OSSleep(unsigned milliseconds);
// The CPUs this process may run on (its affinity, as taskset sets it).
int OSGetTotalCores();

bool OSFileExists(const std::string& path);
bool OSDirectoryExists(const std::string& path);
// Creates the directory (and missing parents); true when it exists afterwards.
bool OSCreateDirectory(const std::string& path);
bool OSDeleteFile(const std::string& path);

struct OSFindData {
    std::string fileName; // name only, without the folder
    bool bDirectory = false;
};

// The entries of `folder` whose names end with `suffix` (case-insensitive; empty: all),
// sorted by name so "the first one enumerated" is stable from run to run.
std::vector<OSFindData> OSFindFiles(const std::string& folder, const std::string& suffix);

// Writes `data` to `path` through a temporary file renamed over it, so a crash mid-write
// leaves either the old or the new content. False (errno set) on failure.
bool OSWriteFileAtomic(const std::string& path, const std::string& data);
// Reads a whole file; false when it cannot be opened.
bool OSReadFile(const std::string& path, std::string& data);
