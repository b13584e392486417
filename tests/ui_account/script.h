// A test's steps through windows that run modal loops of their own: each step waits for its
// condition and then acts, polled from a timer of the window thread, so every step runs
// inside whichever modal loop is current and never holds one up. A step that waits longer
// than its bound fails the test and runs the abort action (which closes what is open).
#pragma once

#include <QTimer>
#include <deque>
#include <functional>
#include <string>

class Script {
public:
    using Ready = std::function<bool()>;
    using Act = std::function<void()>;

    explicit Script(Act abortAction);

    // Appends a step: once ready() holds (within seconds), act() runs.
    Script& Then(std::string what, Ready ready, Act act, double seconds = 15.0);
    // Appends a step that only acts.
    Script& Do(std::string what, Act act) {
        return Then(
            std::move(what), [] { return true; }, std::move(act));
    }

    // Starts polling; the steps run as the window thread's loops turn.
    void Start();
    bool Finished() const { return steps.empty() && !failed; }
    bool Failed() const { return failed; }
    // The step being waited for (or the one that failed).
    const std::string& Current() const { return current; }

private:
    struct Step {
        std::string what;
        Ready ready;
        Act act;
        double seconds;
    };
    void Poll();

    std::deque<Step> steps;
    Act abortAction;
    QTimer timer;
    std::string current;
    long long waitedMs = 0;
    bool failed = false;
    int acting = 0; // actions on the stack (one may run a modal loop)
};
