// X capture on several threads at once, each with its own connection, as several capture
// sources would run: the error trap must keep each thread's X errors to that thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "x11_test_window.h"

// Threads 0 and 2 capture a live window while threads 1 and 3 provoke X errors, so an error that
// leaked to another thread could spoil a capture that should succeed. Mismatches from the workers
// meet in one atomic counter, which the main thread checks after the joins.
TEST(X11Threads, ErrorsOfGoneWindowsStayWithTheThreadThatMadeThem) {
    TestDisplay client = OpenTestDisplay();
    if (!client)
        GTEST_SKIP() << "no X server: run under scripts/with-services -s xvfb";
    TestWindow alive(client.get(), 10, 10, 64, 64, 0x00FF00, "ThreadsAlive", "alive");
    alive.Map();
    std::atomic<int> wrongResults{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            auto display = X11Display::Open();
            if (!display) {
                ++wrongResults;
                return;
            }
            // The capture works on this thread's own connection. Being declared after `display`,
            // it is destroyed first, while the connection is still open.
            WindowCapture capture(*display);
            std::vector<uint32_t> pixels(32 * 32);
            const BgraView view{reinterpret_cast<uint8_t*>(pixels.data()), 32, 32, 32 * 4};
            for (int round = 0; round < 30; ++round) {
                int ox = 0, oy = 0;
                // Odd threads ask for a window id that does not exist: BadWindow, trapped.
                const Window window = (t & 1) ? Window(0x7FFFFF0 + round) : alive.Id();
                const bool ok = capture.Capture(window, true, 0, 0, view, ox, oy);
                // Even threads must succeed and odd ones must fail. Pixels are looked at only
                // after a success: index 5 is row 0, column 5 of the 32x32 copy, inside the 64x64
                // green window, so 0x00FF00 comes back with full alpha as 0xFF00FF00.
                if (ok != !(t & 1) || (ok && pixels[5] != 0xFF00FF00u))
                    ++wrongResults;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrongResults.load(), 0);
}

TEST(X11Threads, BigScreenCopiesSplitAcrossTwoThreadsAreWhole) {
    TestDisplay client = OpenTestDisplay();
    if (!client)
        GTEST_SKIP() << "no X server: run under scripts/with-services -s xvfb";
    // Known pixels in the upper and the lower half of the copy.
    TestWindow upper(client.get(), 10, 10, 40, 40, 0x00FF00, "ThreadsUpper", "upper");
    // Row 700 of 768 lies well below the middle row 384, so this window is visible only in the
    // lower half of the copy.
    TestWindow lower(client.get(), 10, 700, 40, 40, 0x0000FF, "ThreadsLower", "lower");
    upper.Map();
    lower.Map();
    std::atomic<int> wrongResults{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            auto display = X11Display::Open();
            if (!display) {
                ++wrongResults;
                return;
            }
            ScreenCapture capture(*display);
            std::vector<uint32_t> pixels(1024 * 768);
            const BgraView view{reinterpret_cast<uint8_t*>(pixels.data()), 1024, 768, 1024 * 4};
            for (int round = 0; round < 10; ++round) {
                // Without the clearing, pixels left by the previous round could pass for a half
                // that was not copied this time.
                std::fill(pixels.begin(), pixels.end(), 0u);
                // Column 20 with rows 20 and 710 falls inside the two 40x40 windows. The very last
                // pixel has no colour set by the test, so only its alpha is checked: after the
                // clearing, 0xFF there shows that the copy reached the end.
                if (!capture.Capture(0, 0, view) || view.Pixel(20, 20) != 0xFF00FF00u ||
                    view.Pixel(20, 710) != 0xFF0000FFu || view.Pixel(1023, 767) >> 24 != 0xFF)
                    ++wrongResults;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrongResults.load(), 0);
}

TEST(X11Threads, ConnectionsOpenAndCloseOnSeveralThreadsAtOnce) {
    TestDisplay client = OpenTestDisplay();
    if (!client)
        GTEST_SKIP() << "no X server: run under scripts/with-services -s xvfb";
    client.reset(); // the last connection's close is the one that tears libXext's lists down
    std::atomic<int> failedOpens{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < 40; ++round) {
                // The connection closes at the end of each round, so six threads make 240 opens
                // and closes that overlap freely.
                auto display = X11Display::Open();
                if (!display)
                    ++failedOpens;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failedOpens.load(), 0);
}
