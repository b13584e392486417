/*
 * Converts frames on a fixed set of threads, one per row range. Start copies the frame's pointers
 * into each Worker and signals its convert event; the worker converts its rows and signals the
 * complete event, which Wait collects from every worker. Each Start that returns true needs a Wait
 * before the next one, and bBusy keeps track of that.
 */
#include "video/convert/convert.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/log.h"
#include "video/convert/convert_internal.h"

namespace {

// An auto-reset event: Signal lets exactly one Wait through; signalling an already
// signalled event changes nothing.
class AutoResetEvent {
public:
    void Signal() {
        {
            std::lock_guard lock(mutex);
            bSignalled = true;
        }
        cond.notify_one();
    }
    void Wait() {
        std::unique_lock lock(mutex);
        // The flag remembers a signal that came before the wait, and testing it again sends a
        // spurious wake-up back to sleep.
        cond.wait(lock, [this] { return bSignalled; });
        bSignalled = false;
    }

private:
    std::mutex mutex;
    std::condition_variable cond;
    bool bSignalled = false;
};

} // namespace

struct ConvertWorkers::Worker {
    // Written by the video thread before convertEvent is signalled and read by the worker
    // after it has passed the event, so the event orders every access.
    const uint8_t* input = nullptr;
    int pitch = 0;
    Planes420 output;
    bool bKill = false;
    RowRange rows;

    AutoResetEvent convertEvent;
    AutoResetEvent completeEvent;
    std::thread thread;

    void Run(int width, ConvertPath path) {
        for (;;) {
            convertEvent.Wait();
            if (bKill)
                return;
            Convert444To420(input, width, pitch, rows.start, rows.end, output, path);
            completeEvent.Signal();
        }
    }
};

ConvertWorkers::ConvertWorkers(int count, int width, int height, ConvertPath path)
    : rows(ConvertRowSplit(height, count)), width(width), height(height) {
    for (const RowRange& range : rows) {
        auto worker = std::make_unique<Worker>();
        worker->rows = range;
        // The thread holds a plain pointer to its Worker, which lives on the heap and so stays put
        // while the vector grows.
        worker->thread = std::thread(&Worker::Run, worker.get(), width, path);
        workers.push_back(std::move(worker));
    }
}

ConvertWorkers::~ConvertWorkers() {
    // Without this wait, a worker that had not yet taken its convert signal would see bKill and
    // quit with its rows unconverted.
    Wait();
    for (auto& worker : workers) {
        worker->bKill = true;
        worker->convertEvent.Signal();
    }
    for (auto& worker : workers)
        worker->thread.join();
}

int ConvertWorkers::Count() const {
    return static_cast<int>(workers.size());
}

bool ConvertWorkers::Start(const uint8_t* input, int pitch, const Planes420& output) {
    if (bBusy)
        CrashError("ConvertWorkers::Start: the previous frame is still being converted");
    // Checked before any worker is signalled, so a rejected frame leaves no completion to wait
    // for.
    if (!convert_internal::ValidGeometry(input, width, pitch, 0, height, output))
        return false;
    for (auto& worker : workers) {
        worker->input = input;
        worker->pitch = pitch;
        worker->output = output;
        worker->convertEvent.Signal();
    }
    bBusy = true;
    return true;
}

void ConvertWorkers::Wait() {
    if (!bBusy)
        return;
    for (auto& worker : workers)
        worker->completeEvent.Wait();
    bBusy = false;
}
