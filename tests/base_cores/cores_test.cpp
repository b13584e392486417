#include "base/os.h"

#include <gtest/gtest.h>

#include <sched.h>

namespace {

// Thread counts (conversion workers, encoder threads) come from the core count, so a
// process limited to some CPUs (taskset) must be told how many it has, not the machine's.
TEST(OSGetTotalCores, CountsTheCpusTheProcessMayUse) {
    cpu_set_t original;
    ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
    EXPECT_EQ(OSGetTotalCores(), CPU_COUNT(&original));

    int first = -1, second = -1;
    for (int cpu = 0; cpu < CPU_SETSIZE && second < 0; cpu++)
        if (CPU_ISSET(cpu, &original))
            (first < 0 ? first : second) = cpu;
    for (int n : {1, 2}) {
        if (n == 2 && second < 0)
            continue;
        cpu_set_t limited;
        CPU_ZERO(&limited);
        CPU_SET(first, &limited);
        if (n == 2)
            CPU_SET(second, &limited);
        ASSERT_EQ(sched_setaffinity(0, sizeof limited, &limited), 0);
        EXPECT_EQ(OSGetTotalCores(), n);
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof original, &original), 0);
}

} // namespace
