#include "ui/async_message.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>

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
    // The window thread's dispatcher, woken when the call ends. Waking it is safe from any
    // thread and posts nothing, so a worker left behind by the destructor touches no
    // object of the window's.
    QAbstractEventDispatcher* dispatcher = nullptr;

    std::mutex mutex;
    std::condition_variable ended;
    bool finished = false; // guarded by mutex

    bool ownerGone = false; // window thread only: the CAsyncMessage was destroyed meanwhile

    bool Finished() {
        std::lock_guard lock(mutex);
        return finished;
    }

    static void Body(const std::shared_ptr<Call>& call) {
        call->function();
        {
            std::lock_guard lock(call->mutex);
            call->finished = true;
        }
        call->ended.notify_all();
        call->dispatcher->wakeUp();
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
}

CAsyncMessage::CallEnd CAsyncMessage::RunCall(std::function<void()> function) {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (current || !function || !dispatcher || !QCoreApplication::instance())
        return CallEnd::NotStarted;
    auto call = std::make_shared<Call>();
    call->function = std::move(function);
    call->dispatcher = dispatcher;
    try {
        worker = std::thread(&Call::Body, call);
    } catch (const std::system_error& e) {
        AppWarning("CAsyncMessage::Run: could not start a thread: %s", e.what());
        return CallEnd::NotStarted;
    }
    current = call;

    // As an event loop of its own: posted events, input, timers and deferred deletions are
    // all delivered. A wake-up that comes between the check and the wait ends the wait.
    QEventLoop loop;
    while (!call->ownerGone && !call->Finished())
        loop.processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::EventLoopExec);
    if (call->ownerGone)
        return CallEnd::OwnerGone; // `this` is gone: touch nothing of it
    worker.join();
    current.reset();
    return CallEnd::Finished;
}
