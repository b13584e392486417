// A window's blocking call on a worker: the window thread keeps delivering its events
// (timers here stand in for repaints and the countdown), a second call meanwhile is
// refused, and a window destroyed during a call waits a bounded time and then leaves the
// call without the call or the waiting Run touching it again.
#include "ui/async_message.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <thread>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "ui_async_message_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

class AsyncMessageTest : public testing::Test {
protected:
    void SetUp() override { App(); }
};

long long Ms(Clock::duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

TEST_F(AsyncMessageTest, TheWindowThreadKeepsDeliveringEventsDuringTheCall) {
    CAsyncMessage async;
    QTimer ticker;
    int ticks = 0;
    Clock::time_point last = Clock::now();
    Clock::duration longestGap{};
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        Clock::time_point now = Clock::now();
        longestGap = std::max(longestGap, now - last);
        last = now;
        ++ticks;
    });
    ticker.start(10);
    const std::thread::id windowThread = std::this_thread::get_id();
    std::thread::id callThread;
    last = Clock::now();
    ASSERT_TRUE(async.Run([&] {
        callThread = std::this_thread::get_id();
        std::this_thread::sleep_for(600ms);
    }));
    ticker.stop();
    std::printf("ticks during a 600 ms call: %d, longest gap between them: %lld ms\n", ticks,
                Ms(longestGap));
    EXPECT_NE(callThread, windowThread);
    EXPECT_FALSE(async.IsRunning());
    // Some ticks at all, and no gap anywhere near the call's length (a loaded two-core
    // machine still manages this).
    EXPECT_GT(ticks, 5);
    EXPECT_LT(longestGap, 400ms);
}

TEST_F(AsyncMessageTest, OneCallAtATime) {
    CAsyncMessage async;
    int secondCalls = 0;
    bool secondAccepted = true;
    bool sawRunning = false;
    QTimer::singleShot(50, [&] {
        sawRunning = async.IsRunning();
        // A second click while the first request is out.
        secondAccepted = async.Run([&] { ++secondCalls; });
    });
    ASSERT_TRUE(async.Run([] { std::this_thread::sleep_for(300ms); }));
    EXPECT_TRUE(sawRunning);
    EXPECT_FALSE(secondAccepted);
    EXPECT_EQ(secondCalls, 0);
    // Free again once the first has ended; an empty function is refused.
    int third = 0;
    EXPECT_TRUE(async.Run([&] { ++third; }));
    EXPECT_EQ(third, 1);
    EXPECT_FALSE(async.Run({}));
}

TEST_F(AsyncMessageTest, ACallThatEndsAtOnceStillReturns) {
    CAsyncMessage async;
    for (int i = 0; i < 50; ++i) {
        int ran = 0;
        ASSERT_TRUE(async.Run([&] { ++ran; }));
        EXPECT_EQ(ran, 1);
    }
}

// A window destroyed from an event handler delivered during its own call.
struct DestroyCase {
    const char* name;
    std::chrono::milliseconds callLength; // from the destruction on
    bool leftBehind;                      // longer than the destructor waits
};

class AsyncMessageDestroyTest : public AsyncMessageTest,
                                public testing::WithParamInterface<DestroyCase> {};

TEST_P(AsyncMessageDestroyTest, WaitsBoundedlyAndTheRunReportsTheWindowGone) {
    const DestroyCase& c = GetParam();
    auto window = std::make_unique<CAsyncMessage>();
    std::promise<void> destroying;
    std::shared_future<void> destroyingSeen = destroying.get_future().share();
    auto callEnded = std::make_shared<std::atomic<bool>>(false);
    Clock::duration destroyTook{};
    QTimer::singleShot(50, [&] {
        Clock::time_point start = Clock::now();
        destroying.set_value();
        window.reset();
        destroyTook = Clock::now() - start;
    });
    // The call keeps only what it was given; it never reaches the window.
    const auto length = c.callLength;
    bool delivered = window->Run([destroyingSeen, callEnded, length] {
        destroyingSeen.wait_for(10s); // in the destructor's wait from here on
        std::this_thread::sleep_for(length);
        *callEnded = true;
    });
    std::printf("%s: destroying the window took %lld ms\n", c.name, Ms(destroyTook));
    EXPECT_FALSE(delivered);
    EXPECT_EQ(window, nullptr);
    if (c.leftBehind) {
        EXPECT_GE(destroyTook, std::chrono::milliseconds(CAsyncMessage::kDestroyWaitMs) - 50ms);
        EXPECT_FALSE(*callEnded);
        // The call left behind ends on its own later without harm.
        ASSERT_TRUE([&] {
            for (Clock::time_point end = Clock::now() + 10s; Clock::now() < end;) {
                if (*callEnded)
                    return true;
                std::this_thread::sleep_for(10ms);
            }
            return false;
        }());
        // Its wake-up for the Run that has gone arrives and does nothing.
        QCoreApplication::processEvents();
    } else {
        EXPECT_TRUE(*callEnded);
        EXPECT_LT(destroyTook, std::chrono::milliseconds(CAsyncMessage::kDestroyWaitMs));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AsyncMessageDestroyTest,
    testing::Values(DestroyCase{"call ends within the wait", 200ms, false},
                    DestroyCase{"call outlasts the wait",
                                std::chrono::milliseconds(CAsyncMessage::kDestroyWaitMs) + 700ms,
                                true}),
    [](const testing::TestParamInfo<DestroyCase>& info) {
        return info.param.leftBehind ? "CallOutlastsTheWait" : "CallEndsWithinTheWait";
    });

TEST_F(AsyncMessageTest, DestroyedIdleIsImmediate) {
    auto async = std::make_unique<CAsyncMessage>();
    ASSERT_TRUE(async->Run([] {}));
    Clock::time_point start = Clock::now();
    async.reset();
    EXPECT_LT(Clock::now() - start, 1s);
}

} // namespace
