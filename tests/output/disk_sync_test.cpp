// The writers' disk thread: a wait that takes long holds up nobody who posts, the waits keep
// their order (the media reach the disk before the journal that describes them), and a
// writer that closes finds every wait it posted done.
#include <gtest/gtest.h>
#include <latch>
#include <mutex>
#include <string>
#include <vector>

#include "output/disk_sync.h"

namespace {

class Trace {
public:
    void Add(const std::string& what) {
        std::lock_guard lock(mutex);
        events.push_back(what);
    }
    std::vector<std::string> Events() {
        std::lock_guard lock(mutex);
        return events;
    }

private:
    std::mutex mutex;
    std::vector<std::string> events;
};

TEST(DiskSync, ASlowWaitHoldsUpNoPosterAndTheWaitsKeepTheirOrder) {
    Trace trace;
    std::latch diskBack(1);
    DiskSync sync;
    sync.Post([&] {
        diskBack.wait(); // a disk that is slow to answer
        trace.Add("media");
    });
    // Posted while the first wait still runs: had Post waited for it, the disk would
    // never come back and the test would hang.
    sync.Post([&] { trace.Add("journal"); });
    sync.Post([&] { trace.Add("media again"); });
    trace.Add("poster went on");
    diskBack.count_down();
    sync.Finish();
    EXPECT_EQ(trace.Events(),
              (std::vector<std::string>{"poster went on", "media", "journal", "media again"}));
    sync.Post([&] { trace.Add("after finish"); });
    sync.Finish();
    EXPECT_EQ(trace.Events().back(), "after finish");
}

TEST(DiskSync, EndingRunsWhatWasPostedFirst) {
    Trace trace;
    {
        DiskSync sync;
        for (int i = 0; i < 3; ++i)
            sync.Post([&trace, i] { trace.Add(std::to_string(i)); });
    }
    EXPECT_EQ(trace.Events(), (std::vector<std::string>{"0", "1", "2"}));
}

} // namespace
