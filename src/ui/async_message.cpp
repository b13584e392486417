#include "ui/async_message.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>

#include "base/log.h"

// What a call's worker, the Run waiting for it and the destructor share. The worker keeps
// it alive as long as it runs, so a worker left behind by the destructor touches nothing
// freed.
struct CAsyncMessage::Call {
    std::function<void()> function;

    std::mutex mutex;
    std::condition_variable ended;
    bool finished = false; // guarded by mutex

    // Window thread only.
    QEventLoop* loop = nullptr; // the loop Run delivers events in
    bool ownerGone = false;     // the CAsyncMessage was destroyed during the call

    static void Body(const std::shared_ptr<Call>& call) {
        call->function();
        {
            std::lock_guard lock(call->mutex);
            call->finished = true;
        }
        call->ended.notify_all();
        // Wakes the waiting Run on the window thread; the loop is looked up there, so a Run
        // that has already gone is no matter.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app,
                [call] {
                    if (call->loop)
                        call->loop->quit();
                },
                Qt::QueuedConnection);
    }
};

CAsyncMessage::CAsyncMessage() = default;

CAsyncMessage::~CAsyncMessage() {
    std::shared_ptr<Call> call = std::move(current);
    if (!call) {
        if (worker.joinable())
            worker.join();
        return;
    }
    bool finished;
    {
        std::unique_lock lock(call->mutex);
        finished = call->ended.wait_for(lock, std::chrono::milliseconds(kDestroyWaitMs),
                                        [&] { return call->finished; });
    }
    if (finished) {
        worker.join();
    } else {
        AppWarning("CAsyncMessage: a call still running after %d ms is left to end on its own",
                   kDestroyWaitMs);
        worker.detach();
    }
    call->ownerGone = true;
    if (call->loop)
        call->loop->quit();
}

bool CAsyncMessage::Run(std::function<void()> function) {
    if (current || !function || !QCoreApplication::instance())
        return false;
    auto call = std::make_shared<Call>();
    call->function = std::move(function);
    try {
        worker = std::thread(&Call::Body, call);
    } catch (const std::system_error& e) {
        AppWarning("CAsyncMessage::Run: could not start a thread: %s", e.what());
        return false;
    }
    current = call;

    QEventLoop loop;
    call->loop = &loop;
    // The worker's wake-up is queued to this thread, so it reaches the loop even when the
    // call has already ended.
    loop.exec();
    call->loop = nullptr;
    if (call->ownerGone)
        return false; // `this` is gone: touch nothing of it
    worker.join();
    current.reset();
    return true;
}
