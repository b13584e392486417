// CAsyncMessage: a window runs one blocking call (a platform request) on a worker thread
// while its own thread keeps delivering events, so the window repaints, its timers tick and
// its input is handled during the call.
//
// Threads: Run and the destructor are called on the window (GUI) thread only. The function
// runs on a thread of its own and must touch no control and nothing of the window: it
// works on copies and on objects that outlive the window (the API client), and the window
// reads the results after Run has returned.
//
// One call at a time per object: Run refuses a second call while one runs, also one asked
// for from an event delivered during the first (a second click).
//
// Destroying the object during a call (an event handler delivered inside Run deletes the
// window) waits for the call at most kDestroyWaitMs, then leaves it to end on its own; the
// Run still on the stack then returns false, and its caller must return at once without
// touching the window, which is gone.
#pragma once

#include <functional>
#include <memory>
#include <thread>

class CAsyncMessage {
public:
    static constexpr int kDestroyWaitMs = 3000;

    CAsyncMessage();
    virtual ~CAsyncMessage();
    CAsyncMessage(const CAsyncMessage&) = delete;
    CAsyncMessage& operator=(const CAsyncMessage&) = delete;

    enum class CallEnd {
        Finished,   // the function ran to its end; this object is still here
        NotStarted, // a call was running already, no event loop, or no thread: it did not run
        OwnerGone,  // this object was destroyed during the call: touch nothing of it
    };
    // Runs `function` on a worker thread and delivers this thread's events until it has
    // ended.
    CallEnd RunCall(std::function<void()> function);
    // RunCall, true for Finished.
    bool Run(std::function<void()> function) {
        return RunCall(std::move(function)) == CallEnd::Finished;
    }

    // A call is running (Run is on the stack).
    bool IsRunning() const { return current != nullptr; }

private:
    struct Call;

    std::shared_ptr<Call> current; // the running call; window thread only
    std::thread worker;            // window thread only
};
