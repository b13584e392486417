// DiskSync: the recording writers' waits for the disk, on a thread of their own. A writer
// hands its data to the system on the video thread (cheap), then posts the waits
// (fdatasync) in the order the data must reach the disk: the media before the journal that
// describes them. A busy disk can take a second or more to sync, and on the video thread
// that was a second of lost pictures in the recording and the live stream alike.
//
// Jobs run one at a time, in the order they were posted. Finish waits for every job posted
// so far; the destructor finishes too, so a writer that owns a DiskSync as its last member
// never has a job touching what it has already destroyed.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class DiskSync {
public:
    DiskSync();
    ~DiskSync();
    DiskSync(const DiskSync&) = delete;
    DiskSync& operator=(const DiskSync&) = delete;

    void Post(std::function<void()> job);
    void Finish();

private:
    void Run(std::stop_token stop);

    std::mutex mutex;
    std::condition_variable_any wake;
    std::condition_variable done;
    std::deque<std::function<void()>> jobs;
    bool bRunning = false; // a job taken from the queue is running
    std::jthread thread;   // last: it starts once the members above exist
};
