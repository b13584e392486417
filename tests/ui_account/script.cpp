#include "script.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {
constexpr int kPollMs = 20;
}

Script::Script(Act abort) : abortAction(std::move(abort)) {
    timer.setInterval(kPollMs);
    QObject::connect(&timer, &QTimer::timeout, [this] { Poll(); });
}

Script& Script::Then(std::string what, Ready ready, Act act, double seconds) {
    steps.push_back({std::move(what), std::move(ready), std::move(act), seconds});
    return *this;
}

void Script::Start() {
    timer.start();
}

void Script::Poll() {
    // An action may run a modal loop of its own (a click that opens a dialog); the timer
    // keeps firing inside it, and the steps after it then run from there.
    if (acting > 0 && steps.empty())
        return;
    if (failed || steps.empty()) {
        timer.stop();
        return;
    }
    Step& step = steps.front();
    current = step.what;
    if (!step.ready()) {
        waitedMs += kPollMs;
        if (waitedMs > static_cast<long long>(step.seconds * 1000)) {
            failed = true;
            timer.stop();
            ADD_FAILURE() << "timed out waiting for: " << step.what;
            if (abortAction)
                abortAction();
        }
        return;
    }
    Act act = std::move(step.act);
    steps.pop_front();
    waitedMs = 0;
    if (std::getenv("TIDRA_SCRIPT_TRACE"))
        std::fprintf(stderr, "script: %s\n", current.c_str());
    if (act) {
        ++acting;
        act();
        --acting;
    }
}
