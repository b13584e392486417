/*
 * Runs queued jobs one at a time on a worker thread, with the queue and the running flag shared
 * under one mutex.
 */
#include "output/disk_sync.h"

DiskSync::DiskSync() : thread([this](std::stop_token stop) { Run(stop); }) {}

DiskSync::~DiskSync() {
    Finish();
    thread.request_stop();
}

void DiskSync::Post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex);
        jobs.push_back(std::move(job));
    }
    wake.notify_one();
}

void DiskSync::Finish() {
    std::unique_lock lock(mutex);
    done.wait(lock, [this] { return jobs.empty() && !bRunning; });
}

void DiskSync::Run(std::stop_token stop) {
    std::unique_lock lock(mutex);
    while (wake.wait(lock, stop, [this] { return !jobs.empty(); })) {
        std::function<void()> job = std::move(jobs.front());
        jobs.pop_front();
        bRunning = true;
        // Unlocked during the job, so that Post does not wait for a slow disk; bRunning keeps
        // Finish waiting although the queue may be empty.
        lock.unlock();
        job();
        lock.lock();
        bRunning = false;
        if (jobs.empty())
            done.notify_all();
    }
}
