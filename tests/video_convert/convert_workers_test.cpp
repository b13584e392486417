#include "video/convert/convert.h"

#include <gtest/gtest.h>

#include "base/log.h"
#include "convert_fixture.h"

namespace {

// The workers together fill the same picture one thread would, frame after frame, with
// the pictures alternating as the video loop alternates its two.
TEST(ConvertWorkers, MatchSingleThreadedConversionOverManyFrames) {
    struct Case {
        int workers, width, height;
    };
    const Case cases[] = {{1, 64, 32}, {2, 1280, 720},  {3, 1280, 720},
                          {4, 66, 18}, {13, 1364, 768}, {5, 16, 6}};
    for (const Case& c : cases) {
        ConvertWorkers workers(c.workers, c.width, c.height, BestConvertPath());
        EXPECT_EQ(workers.Count(), c.workers);
        TestFrame frames[2] = {TestFrame(c.width, c.height), TestFrame(c.width, c.height)};
        TestPicture pics[2] = {TestPicture(c.width, c.height), TestPicture(c.width, c.height)};
        for (int n = 0; n < 6; n++) {
            TestFrame& frame = frames[n & 1];
            frame.FillRandom(static_cast<uint32_t>(n * 31 + c.workers));
            ASSERT_TRUE(workers.Start(frame.bgra.data(), frame.pitch, pics[n & 1].Planes()));
            EXPECT_TRUE(workers.Busy());
            workers.Wait();
            EXPECT_FALSE(workers.Busy());
            EXPECT_TRUE(pics[n & 1] == Reference(frame))
                << c.workers << " workers, " << c.width << "x" << c.height << " frame " << n;
        }
    }
}

TEST(ConvertWorkers, WaitWithoutFrameAndDestructionInFlightReturn) {
    TestFrame frame(256, 64);
    frame.FillRandom(5);
    TestPicture pic(256, 64);
    {
        ConvertWorkers workers(3, 256, 64, ConvertPath::SSE2);
        workers.Wait(); // nothing in flight: must not block
        ASSERT_TRUE(workers.Start(frame.bgra.data(), frame.pitch, pic.Planes()));
        // Destroyed with the frame in flight: waits for it, then ends the threads.
    }
    EXPECT_TRUE(pic == Reference(frame));
}

TEST(ConvertWorkers, StartRejectsBadFramesAndDoubleStartIsFatal) {
    TestFrame frame(64, 8);
    TestPicture pic(64, 8);
    ConvertWorkers workers(2, 64, 8, ConvertPath::Plain);
    EXPECT_FALSE(workers.Start(nullptr, frame.pitch, pic.Planes()));
    EXPECT_FALSE(workers.Start(frame.bgra.data(), 100, pic.Planes()));
    EXPECT_FALSE(workers.Busy());

    ASSERT_TRUE(workers.Start(frame.bgra.data(), frame.pitch, pic.Planes()));
    ScopedCrashThrows crashThrows;
    EXPECT_THROW(workers.Start(frame.bgra.data(), frame.pitch, pic.Planes()), CrashException);
    workers.Wait();
}

} // namespace
