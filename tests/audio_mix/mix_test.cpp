/*
 * Tests the in-place operations on interleaved float samples: scaling, mono averaging, clamped
 * mixing, and the step that combines them for desktop and microphone. Most tests run on both the
 * plain and the SSE2 path, and one compares the two bit by bit, so a change to one path must be
 * mirrored in the other. Inputs are copied before each call because the operations overwrite their
 * buffers. The last test covers the conversion of a frame count into a millisecond timestamp.
 */
#include "audio/mix/mix.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

using Samples = std::vector<float>;

const MixPath kPaths[] = {MixPath::Plain, MixPath::SSE2};

// Exact comparison by bits, so that NaN and the sign of zero count too.
::testing::AssertionResult SameBits(const Samples& a, const Samples& b) {
    // Sizes come first because the loop indexes b by the length of a.
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size();
    // With ==, a NaN would differ from itself and -0.0 would equal 0.0; comparing the bit patterns
    // avoids both.
    for (size_t i = 0; i < a.size(); i++)
        if (std::bit_cast<uint32_t>(a[i]) != std::bit_cast<uint32_t>(b[i]))
            return ::testing::AssertionFailure() << "at " << i << ": " << a[i] << " vs " << b[i];
    return ::testing::AssertionSuccess();
}

// The fixed seed makes failures repeatable. The range goes past full scale, so sums of two such
// buffers also reach the clamp.
Samples Random(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.5f, 1.5f);
    Samples s(n);
    for (float& v : s)
        v = dist(rng);
    return s;
}

TEST(AudioMix, MixingClampsToFullScale) {
    struct Case {
        float desktop, mic, want;
    };
    // The last case shows that the sum is clamped, not the inputs: 3 - 1 = 2 becomes 1, while
    // clamping 3 to 1 first would give 0.
    const Case cases[] = {{0.8f, 0.5f, 1.0f}, {-0.9f, -0.6f, -1.0f}, {0.25f, 0.5f, 0.75f},
                          {1.0f, 0.0f, 1.0f}, {-1.0f, 0.0f, -1.0f},  {0.9f, -0.95f, -0.05f},
                          {3.0f, -1.0f, 1.0f}};
    for (MixPath path : kPaths)
        for (const Case& c : cases) {
            // Eleven samples: a SIMD body and a plain tail both see the case.
            Samples dest(11, c.desktop), src(11, c.mic);
            MixAudio(dest, src, path);
            for (float v : dest)
                ASSERT_FLOAT_EQ(v, c.want)
                    << c.desktop << " + " << c.mic << " " << MixPathName(path);
        }
}

TEST(AudioMix, VolumesNearUnityChangeNothing) {
    struct Case {
        float factor;
        bool unchanged;
    };
    // A factor within 0.005 of 1 leaves the samples alone and one 0.02 away is applied; the exact
    // limit between them is not pinned down here. Scaling does not clamp: at factor 20 a sample of
    // 1.2 is expected to become 24.
    const Case cases[] = {{1.0f, true},   {1.005f, true}, {0.995f, true}, {1.02f, false},
                          {0.98f, false}, {0.5f, false},  {0.0f, false},  {20.0f, false}};
    // Thirteen samples are three groups of four plus one left over, so the SIMD body and the tail
    // are both used.
    const Samples input = Random(13, 3);
    for (MixPath path : kPaths)
        for (const Case& c : cases) {
            Samples s = input;
            ScaleAudio(s, c.factor, path);
            for (size_t i = 0; i < s.size(); i++)
                ASSERT_EQ(s[i], c.unchanged ? input[i] : input[i] * c.factor)
                    << "factor " << c.factor << " " << MixPathName(path);
        }
}

TEST(AudioMix, MonoAveragesEachFrame) {
    // Seven samples make three frames and a lone last one, which has no partner and must keep its
    // 0.3. The first frame becomes (0.2 + 0.6) / 2 = 0.4 on both sides.
    Samples s = {0.2f, 0.6f, -1.0f, 1.0f, 0.5f, 0.5f, 0.3f};
    MakeMono(s);
    const Samples want = {0.4f, 0.4f, 0.0f, 0.0f, 0.5f, 0.5f, 0.3f};
    for (size_t i = 0; i < want.size(); i++)
        EXPECT_FLOAT_EQ(s[i], want[i]) << i;
}

// The fast and plain paths agree bit for bit on every length (SIMD body plus tail) and on
// values beyond full scale, infinities and NaN.
TEST(AudioMix, FastAndPlainPathsAreIdentical) {
    if (!MixPathSupported(MixPath::SSE2))
        GTEST_SKIP() << "no SSE2 on this processor";
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 882 samples are one 441-frame stereo block; 883 adds a one-sample tail to it.
    for (size_t n : {0, 1, 2, 3, 4, 5, 7, 8, 9, 31, 882, 883, 1764}) {
        Samples a = Random(n, static_cast<uint32_t>(n)),
                b = Random(n, static_cast<uint32_t>(n + 1));
        // The special values go up to index 8, so shorter buffers cannot hold them. NaN appears in
        // a at some places and in b at others because SSE min and max return their second operand
        // when either is NaN, which makes operand order visible in the result.
        if (n >= 9) {
            a[1] = inf, a[2] = -inf, a[3] = nan, a[4] = -0.0f, a[8] = nan;
            b[5] = nan, b[6] = inf, b[7] = -0.0f;
        }
        // 1.005 takes the near-unity case, where both paths must leave even NaN and -0.0
        // untouched.
        for (float factor : {0.3f, 1.7f, 1.005f}) {
            Samples plain = a, sse = a;
            ScaleAudio(plain, factor, MixPath::Plain);
            ScaleAudio(sse, factor, MixPath::SSE2);
            EXPECT_TRUE(SameBits(plain, sse)) << "scale " << factor << " length " << n;
        }
        Samples plain = a, sse = a;
        MixAudio(plain, b, MixPath::Plain);
        MixAudio(sse, b, MixPath::SSE2);
        EXPECT_TRUE(SameBits(plain, sse)) << "mix, length " << n;
    }
}

// The loop's mixing step with the settings a session can have.
TEST(AudioMix, DesktopAndMicrophoneByLevels) {
    struct Case {
        const char* name;
        Samples desktop, mic;
        bool bHaveMic;
        MixLevels levels;
        Samples want;
    };
    // The levels are desktop volume, microphone volume and the mono switch. In the boosted case
    // the first sample is 0.8 * 0.5 + 0.05 * 4 = 0.6. In the mono case the first microphone frame
    // averages to 0.4 and is added to 0.1, giving 0.5; the desktop frames there are already equal
    // on both sides, so only the microphone's averaging shows.
    const Case cases[] = {
        {"muted desktop, no microphone: silence at the desktop's length",
         {0.5f, -0.5f, 0.25f, 0.1f},
         {},
         false,
         {0.0f, 1.0f, false},
         {0, 0, 0, 0}},
        {"muted desktop with microphone: the microphone alone at its level",
         {0.5f, -0.5f, 0.25f, 0.1f},
         {0.1f, 0.2f, -0.1f, 0.3f},
         true,
         {0.0f, 2.0f, false},
         {0.2f, 0.4f, -0.2f, 0.6f}},
        {"mono microphone mixed in",
         {0.1f, 0.1f, 0.0f, 0.0f},
         {0.2f, 0.6f, -0.2f, -0.4f},
         true,
         {1.0f, 1.0f, true},
         {0.5f, 0.5f, -0.3f, -0.3f}},
        {"desktop volume and clamping",
         {0.8f, -0.9f, 0.4f, 0.0f},
         {0.5f, -0.6f, 0.1f, 0.2f},
         true,
         {1.0f, 1.0f, false},
         {1.0f, -1.0f, 0.5f, 0.2f}},
        {"half desktop volume, boosted microphone",
         {0.8f, 0.4f, -0.4f, 0.0f},
         {0.05f, 0.1f, 0.0f, -0.1f},
         true,
         {0.5f, 4.0f, false},
         {0.6f, 0.6f, -0.2f, -0.4f}},
        {"microphone shorter than desktop: padded with silence",
         {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f},
         {0.1f, 0.1f},
         true,
         {1.0f, 1.0f, false},
         {0.2f, 0.3f, 0.3f, 0.4f, 0.5f, 0.6f}},
        {"muted desktop, microphone shorter: silence after it",
         {0.1f, 0.2f, 0.3f, 0.4f},
         {0.7f, 0.8f},
         true,
         {0.0f, 1.0f, false},
         {0.7f, 0.8f, 0.0f, 0.0f}},
        {"microphone longer than desktop: used up to the desktop's length",
         {0.1f, 0.1f},
         {0.2f, 0.2f, 0.9f, 0.9f},
         true,
         {1.0f, 1.0f, false},
         {0.3f, 0.3f}},
    };
    for (MixPath path : kPaths)
        for (const Case& c : cases) {
            // Fresh copies for each run, since the call may alter both buffers and the cases are
            // used again for the next path.
            Samples desktop = c.desktop, mic = c.mic;
            MixDesktopAndMic(desktop, mic, c.bHaveMic, c.levels, path);
            // The result always has the desktop's length, whatever the microphone delivered.
            // Stopping on a mismatch also keeps the loop below from reading past the end of
            // `want`.
            ASSERT_EQ(desktop.size(), c.want.size()) << c.name;
            for (size_t i = 0; i < desktop.size(); i++)
                EXPECT_NEAR(desktop[i], c.want[i], 1e-6) << c.name << " at " << i;
        }
}

TEST(AudioMix, SyncFixTimestamps) {
    struct Case {
        uint64_t count;
        uint32_t frameSize, want;
    };
    // The expected value is count * frameSize * 1000 / 44100 in whole milliseconds, so 2 * 1024
    // gives 46.4 and then 46. It has to be computed from the total: adding up 23 ms per frame
    // would reach only 10143 after 441 frames instead of 10240. In the last case the product is
    // about 3.8e12, too large for 32 bits, though the result fits.
    const Case cases[] = {{0, 1024, 0},
                          {1, 1024, 23},
                          {2, 1024, 46},
                          {3, 1152, 78},
                          {441, 1024, 10240},
                          {44100, 1024, 1024000},
                          // A day of 1152-sample frames stays exact in 64-bit arithmetic.
                          {3307500, 1152, 86400000}};
    for (const Case& c : cases)
        EXPECT_EQ(SyncFixAudioTimestamp(c.count, c.frameSize), c.want)
            << c.count << " x " << c.frameSize;
}

} // namespace
