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

    // Runs `function` on a worker thread and delivers this thread's events until it has
    // ended. True when it ran to its end and this object still exists. False at once when a
    // call is already running, when there is no application event loop or when the thread
    // could not be started (the function did not run); false after the call when this
    // object was destroyed meanwhile.
    bool Run(std::function<void()> function);

    // A call is running (Run is on the stack).
    bool IsRunning() const { return current != nullptr; }

private:
    struct Call;

    std::shared_ptr<Call> current; // the running call; window thread only
    std::thread worker;            // window thread only
};
