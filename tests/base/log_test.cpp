/*
 * Checks the diagnostic log's file name and line prefix, its records when several threads write at
 * once, the capture of warnings, and the fatal error a List raises on a bad index. The log's
 * folder and open file are shared by the process, so the threaded test sets the app path to a
 * temporary folder and resets the log both before writing and before that folder is removed. While
 * a ScopedCrashThrows lives, a fatal error arrives as an exception whose message can be examined.
 */
#include "base/diag_log.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "base/list.h"
#include "base/log.h"
#include "base/os.h"
#include "base/paths.h"
#include "temp_dir.h"

namespace {

TEST(DiagnosticLog, NamesAndPrefixHaveTwoDigitFields) {
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so tm_mon 0 must print as 01.
    t.tm_year = 2026 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 5;
    t.tm_hour = 9;
    t.tm_min = 7;
    t.tm_sec = 3;
    EXPECT_EQ(LogFileStem(t), "2026-01-05-0907-03");
    EXPECT_EQ(DiagnosticPrefix(t), "[2026-01-05 09:07:03] :");
}

// Records from many threads stay whole and keep each thread's order.
TEST(DiagnosticLog, RecordsFromThreadsStayWhole) {
    TempDir home;
    SetAppPath(home.str());
    ResetDiagnosticLog();
    constexpr int kThreads = 4, kRecords = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kRecords; ++i)
                WriteLog("thread %d record %d payload-payload-payload\r\n", t, i);
        });
    for (auto& th : threads)
        th.join();
    std::string path = DiagnosticLogPath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.rfind(home.str() + "/log/", 0), 0u) << path;
    std::string text;
    ASSERT_TRUE(OSReadFile(path, text));
    // Holds, for each thread, the record number that must come next. Threads may interleave
    // freely, but after record 5 of thread 2 the next one found for thread 2 must be 6.
    int next[kThreads] = {};
    size_t pos = 0, lines = 0;
    while ((pos = text.find("] :thread ", pos)) != std::string::npos) {
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(text.c_str() + pos,
                              "] :thread %d record %d payload-payload-payload\r\n", &t, &i),
                  2);
        ASSERT_GE(t, 0);
        ASSERT_LT(t, kThreads);
        EXPECT_EQ(i, next[t]++);
        // Steps past the start of this match, or the next search would find the same record again.
        ++pos;
        ++lines;
    }
    EXPECT_EQ(lines, size_t(kThreads * kRecords));
    ResetDiagnosticLog();
}

TEST(Log, WarningsAreCapturedAndCrashErrorCanBeObserved) {
    LogCapture log;
    AppWarning("something %d", 7);
    EXPECT_TRUE(log.Contains("Warning: something 7"));
    ScopedCrashThrows throws;
    EXPECT_THROW(CrashError("fatal %s", "now"), CrashException);
    EXPECT_TRUE(log.Contains("fatal now"));
}

TEST(List, BadIndexIsFatal) {
    ScopedCrashThrows throws;
    List<int> list{1, 2, 3};
    // Index 2 is the last valid one of three elements, and 3 is the first beyond the end.
    EXPECT_EQ(list[2], 3);
    try {
        (void)list[3];
        FAIL() << "no fatal error";
    } catch (const CrashException& e) {
        EXPECT_NE(std::string(e.what()).find("Out of range!  List<"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find(">::operator[](3)"), std::string::npos);
    }
}

} // namespace
