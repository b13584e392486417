// The set-up rules of a session: sizes, the conversion shader, the recording name and the
// frame budgets.
#include <ctime>
#include <gtest/gtest.h>
#include <set>

#include "core/stream_settings.h"

namespace {

TEST(StreamSizes, BaseDimensionsAreClampedTo128Through4096) {
    struct Case {
        int value;
        uint32_t clamped;
    };
    for (Case c : {Case{100, 128}, Case{128, 128}, Case{129, 129}, Case{-5, 128}, Case{4096, 4096},
                   Case{4097, 4096}, Case{5000, 4096}})
        EXPECT_EQ(ClampBaseDimension(c.value), c.clamped) << c.value;
}

TEST(StreamSizes, DownscaledSizesTruncateThenRoundWidthTo4AndHeightTo2) {
    struct Case {
        int width, height;
        float downscale;
        uint32_t scaleCX, scaleCY, outputCX, outputCY;
    };
    for (Case c :
         {Case{1920, 1080, 1.5f, 1280, 720, 1280, 720}, Case{1920, 1080, 2.25f, 853, 480, 852, 480},
          Case{1366, 768, 1.5f, 910, 512, 908, 512}, Case{1920, 1080, 1.0f, 1920, 1080, 1920, 1080},
          Case{1366, 768, 3.0f, 455, 256, 452, 256}}) {
        StreamSizes s = ComputeStreamSizes(c.width, c.height, c.downscale);
        EXPECT_EQ(s.baseCX, uint32_t(c.width));
        EXPECT_EQ(s.scaleCX, c.scaleCX) << c.width << "x" << c.height << " / " << c.downscale;
        EXPECT_EQ(s.scaleCY, c.scaleCY) << c.width << "x" << c.height << " / " << c.downscale;
        EXPECT_EQ(s.outputCX, c.outputCX) << c.width << "x" << c.height << " / " << c.downscale;
        EXPECT_EQ(s.outputCY, c.outputCY) << c.width << "x" << c.height << " / " << c.downscale;
    }
    // The clamp comes before the division.
    StreamSizes small = ComputeStreamSizes(100, 5000, 2.0f);
    EXPECT_EQ(small.outputCX, 64u);
    EXPECT_EQ(small.outputCY, 2048u);
}

TEST(StreamSizes, OnlyTheFiveDownscalesHaveAConversionShader) {
    EXPECT_EQ(ConversionShaderFor(1.0f), "shaders/DrawYUVTexture.pShader");
    EXPECT_EQ(ConversionShaderFor(1.5f), "shaders/DownscaleYUV1.5.pShader");
    EXPECT_EQ(ConversionShaderFor(2.0f), "shaders/DownscaleYUV2.pShader");
    EXPECT_EQ(ConversionShaderFor(2.25f), "shaders/DownscaleYUV2.25.pShader");
    EXPECT_EQ(ConversionShaderFor(3.0f), "shaders/DownscaleYUV3.pShader");
    // A value read back from a settings file is near, not equal.
    EXPECT_EQ(ConversionShaderFor(1.499f), "shaders/DownscaleYUV1.5.pShader");
    for (float bad : {1.25f, 0.0f, 1.75f, 2.5f, 4.0f, -1.0f})
        EXPECT_EQ(ConversionShaderFor(bad), std::nullopt) << bad;
}

TEST(RecordingName, TheSecondRecordingOfADayIsNumbered) {
    std::tm day{};
    day.tm_year = 2026 - 1900;
    day.tm_mon = 2;
    day.tm_mday = 7;
    std::set<std::string> existing;
    auto exists = [&](const std::string& p) { return existing.contains(p); };

    std::string first = RecordingPath("/save", day, exists);
    EXPECT_EQ(first, "/save/2026-03-07.MP4");
    existing.insert(first);
    std::string second = RecordingPath("/save", day, exists);
    EXPECT_EQ(second, "/save/2026-03-07 (01).MP4");
    existing.insert(second);
    EXPECT_EQ(RecordingPath("/save", day, exists), "/save/2026-03-07 (02).MP4");
    // A gap is filled before a higher number is taken.
    existing.erase(first);
    EXPECT_EQ(RecordingPath("/save", day, exists), first);
}

TEST(FrameBudget, ThirtyFramesEverySecondAfterTheFirstSumToExactly1000) {
    FrameBudget budget(30);
    EXPECT_EQ(budget.FrameTime(), 33u);
    // The remainder (10 ms a second) piles up past the frame rate only after the fourth frame:
    // the first second is a millisecond short, and every later second is exact.
    uint64_t total = 0;
    for (int second = 1; second <= 600; ++second) {
        uint32_t sum = 0;
        std::set<uint32_t> seen;
        for (int frame = 0; frame < 30; ++frame) {
            uint32_t b = budget.Next();
            seen.insert(b);
            sum += b;
        }
        EXPECT_EQ(sum, second == 1 ? 999u : 1000u) << "second " << second;
        EXPECT_TRUE(seen == std::set<uint32_t>({33, 34})) << "second " << second;
        total += sum;
    }
    // Ten minutes later the budgets are still the one millisecond short of the first second.
    EXPECT_EQ(total, 600u * 1000u - 1u);
}

TEST(FrameBudget, EveryRateKeepsItsLongRunExact) {
    for (uint32_t fps : {1u, 7u, 24u, 25u, 29u, 30u, 60u, 120u, 1000u}) {
        FrameBudget budget(fps);
        uint64_t total = 0;
        for (uint32_t i = 0; i < fps * 100; ++i)
            total += budget.Next();
        // At most one frame's share of the remainder is still owed after a hundred seconds.
        EXPECT_LE(100u * 1000u - total, 1u) << fps << " fps";
        EXPECT_GE(100u * 1000u, total) << fps << " fps";
    }
    EXPECT_EQ(FrameBudget(0).FrameTime(), 33u) << "no rate: 30 fps";
}

} // namespace
