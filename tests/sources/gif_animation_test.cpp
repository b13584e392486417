/*
 * Checks the GIF decoder against ImageMagick and the playback clock against hand-computed times.
 * Files are generated, opened from memory and decoded frame by frame, and each result is compared
 * with the fully composited frames that ImageMagick writes as raw RGBA. Opening must succeed
 * before frames are decoded, and the pixels belong to the frame decoded last. The clock is tested
 * apart from the decoder: it needs only a list of delays and a loop count, and each tick says
 * whether the frame changed.
 */
#include "sources/gif_animation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "test_files.h"

namespace {

// What ImageMagick makes of every frame composited (-coalesce), as RGBA.
std::vector<std::vector<uint8_t>> Coalesced(const TestFolder& folder, const std::string& gif,
                                            size_t frames, size_t frameBytes) {
    const std::string out = folder.File("coalesced.rgba");
    EXPECT_TRUE(Convert("'" + gif + "' -coalesce -depth 8 rgba:'" + out + "'"));
    std::vector<uint8_t> all = folder.Read("coalesced.rgba");
    // A non-fatal check, since GoogleTest's fatal ones cannot be used in a function that returns a
    // value. After a short read the loop below still stops at the last whole frame, and callers
    // notice the missing ones.
    EXPECT_EQ(all.size(), frames * frameBytes);
    std::vector<std::vector<uint8_t>> result;
    for (size_t i = 0; i < frames && (i + 1) * frameBytes <= all.size(); ++i)
        result.emplace_back(all.begin() + i * frameBytes, all.begin() + (i + 1) * frameBytes);
    return result;
}

struct Pixel {
    uint8_t r, g, b, a;
    bool operator==(const Pixel&) const = default;
};
Pixel At(const GifAnimation& gif, int x, int y) {
    // Rows follow each other without padding, four bytes per pixel. The position is not checked,
    // so it must lie inside the canvas, and a frame must have been decoded before.
    const uint8_t* p = gif.Pixels() + (size_t(y) * gif.Width() + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

constexpr Pixel kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255}, kLime{0, 255, 0, 255},
    kClear{0, 0, 0, 0};

} // namespace

// On the third frame (3, 3) is not painted, so it shows what the second frame's disposal left:
// blue when kept, nothing when cleared, red when the earlier picture is restored.
struct DisposalCase {
    const char* dispose; // ImageMagick's name for the second frame's disposal
    Pixel third;         // (3, 3) on the third frame
};

class GifDisposalTest : public ::testing::TestWithParam<DisposalCase> {};

TEST_P(GifDisposalTest, CompositesFramesLikeImageMagick) {
    TestFolder folder;
    const std::string gif = folder.File("d.gif");
    // Red; then a blue square on a transparent frame, disposed as the case says; then
    // one lime pixel on a transparent frame.
    ASSERT_TRUE(Convert(std::string("-delay 10 -size 8x8 xc:red -dispose ") + GetParam().dispose +
                        " -delay 20 \\( -size 8x8 xc:none -fill blue -draw 'rectangle 2,2,5,5' \\)"
                        " -dispose none -delay 30 \\( -size 8x8 xc:none -fill lime"
                        " -draw 'point 0,0' \\) -loop 2 '" +
                        gif + "'"));
    GifAnimation animation;
    std::string error;
    ASSERT_TRUE(animation.Open(folder.Read("d.gif"), error)) << error;
    ASSERT_EQ(animation.FrameCount(), 3u);
    EXPECT_EQ(animation.Width(), 8);
    EXPECT_EQ(animation.LoopCount(), 2);
    EXPECT_FLOAT_EQ(animation.FrameDelay(0), 0.1f);
    EXPECT_FLOAT_EQ(animation.FrameDelay(1), 0.2f);
    EXPECT_FLOAT_EQ(animation.FrameDelay(2), 0.3f);
    EXPECT_EQ(animation.CurrentFrame(), -1) << "nothing is decoded up front";

    const auto expected = Coalesced(folder, gif, 3, 8 * 8 * 4);
    ASSERT_EQ(expected.size(), 3u);
    // Going from 2 back to 0 needs a restart, and from 0 to 2 the skipped frame must still be
    // composited and disposed of, or the result would differ.
    for (size_t frame : {0u, 1u, 2u, 0u, 2u}) { // forwards, back to the start, skipping one
        ASSERT_TRUE(animation.DecodeFrame(frame, error)) << error;
        EXPECT_EQ(animation.CurrentFrame(), int(frame));
        for (int i = 0; i < 64; ++i) {
            const uint8_t* ours = animation.Pixels() + i * 4;
            const uint8_t* theirs = expected[frame].data() + i * 4;
            ASSERT_EQ(ours[3], theirs[3]) << "frame " << frame << " pixel " << i;
            // Colour is compared only where alpha is not zero; the colour bytes of a fully
            // transparent pixel are invisible and may differ between the two decoders.
            if (theirs[3]) {
                ASSERT_EQ(0, std::memcmp(ours, theirs, 3)) << "frame " << frame << " pixel " << i;
            }
        }
    }
    ASSERT_TRUE(animation.DecodeFrame(1, error));
    EXPECT_EQ(At(animation, 0, 0), kRed);
    EXPECT_EQ(At(animation, 3, 3), kBlue) << "transparent pixels show the frame below";
    ASSERT_TRUE(animation.DecodeFrame(2, error));
    EXPECT_EQ(At(animation, 0, 0), kLime);
    EXPECT_EQ(At(animation, 3, 3), GetParam().third);
}

// The lambda names each test after its disposal, so a failure shows which one broke.
INSTANTIATE_TEST_SUITE_P(Disposals, GifDisposalTest,
                         ::testing::Values(DisposalCase{"none", kBlue},
                                           DisposalCase{"background", kClear},
                                           DisposalCase{"previous", kRed}),
                         [](const auto& info) { return std::string(info.param.dispose); });

TEST(GifAnimationTest, DecodesInterlacedAndOffsetFramesLikeImageMagick) {
    TestFolder folder;
    struct Case {
        const char* arguments;
        size_t frames;
        int width, height;
    };
    // Interlacing stores the rows in four passes; 17 rows split unevenly into 3, 2, 4 and 8, which
    // exposes mistakes at the end of a pass. In the second case the 5x5 frame at (4, 4) has only
    // 2x2 pixels on the 6x6 screen, and the rest must be cut off without writing outside it.
    const Case cases[] = {
        {"-size 5x17 gradient:red-blue -interlace GIF", 1, 5, 17},
        {"-delay 5 -size 6x6 xc:yellow -page +2+1 -size 3x3 xc:black -page +4+4 -size 5x5 "
         "xc:white -loop 0",
         3, 6, 6}, // the last frame reaches past the screen
    };
    for (const auto& c : cases) {
        const std::string gif = folder.File("c.gif");
        ASSERT_TRUE(Convert(std::string(c.arguments) + " '" + gif + "'"));
        GifAnimation animation;
        std::string error;
        ASSERT_TRUE(animation.Open(folder.Read("c.gif"), error)) << error;
        ASSERT_EQ(animation.FrameCount(), c.frames) << c.arguments;
        const auto expected = Coalesced(folder, gif, c.frames, size_t(c.width) * c.height * 4);
        for (size_t frame = 0; frame < expected.size(); ++frame) {
            ASSERT_TRUE(animation.DecodeFrame(frame, error)) << error;
            // All four bytes are compared here, since the first frame fills the canvas and no
            // pixel is transparent.
            EXPECT_EQ(
                0, std::memcmp(animation.Pixels(), expected[frame].data(), expected[frame].size()))
                << c.arguments << " frame " << frame;
        }
    }
}

TEST(GifAnimationTest, RefusesDamagedFilesWithAReason) {
    TestFolder folder;
    ASSERT_TRUE(Convert("-delay 10 -size 16x16 xc:red -delay 10 plasma:fractal -loop 0 '" +
                        folder.File("good.gif") + "'"));
    const std::vector<uint8_t> good = folder.Read("good.gif");
    // Guards the cuts below, which take 13 bytes from the front or drop 40 from the end.
    ASSERT_GT(good.size(), 100u);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> hugeScreen = good;
    // The screen width is stored in the two bytes after the six-byte signature, low byte first.
    hugeScreen[6] = hugeScreen[7] = 0xFF; // 65535 wide
    // Thirteen bytes hold just the signature and the screen description, without any frame.
    // Dropping a single byte removes only the trailer, and even that must be refused.
    const Case cases[] = {
        {"empty", {}},
        {"garbage", std::vector<uint8_t>(300, 0x5A)},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 13)},
        {"cut in the last frame", std::vector<uint8_t>(good.begin(), good.end() - 40)},
        {"no trailer", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"huge screen", hugeScreen},
    };
    for (const auto& c : cases) {
        GifAnimation animation;
        std::string error;
        EXPECT_FALSE(animation.Open(c.bytes, error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
    GifAnimation animation;
    std::string error;
    // The undamaged file opens, so the refusals above come from the damage and not from the way
    // the file was made.
    EXPECT_TRUE(animation.Open(good, error)) << error;
    EXPECT_EQ(animation.LoopCount(), 0);
    EXPECT_FALSE(animation.DecodeFrame(2, error)) << "there is no third frame";
}

TEST(GifPlaybackTest, FollowsDelaysAcrossTicksThatSpanFrames) {
    struct Step {
        float seconds;
        size_t frame;
    };
    struct Case {
        const char* name;
        int loopCount;
        std::vector<Step> steps;
    };
    // Delays 0.1, 0.2, 0.3 s: a play takes 0.6 s.
    const Case cases[] = {
        {"frame by frame",
         0,
         {{0.09f, 0}, {0.02f, 1}, {0.18f, 1}, {0.02f, 2}, {0.28f, 2}, {0.02f, 0}}},
        {"one tick over two frames", 0, {{0.35f, 2}, {0.3f, 0}}},
        {"whole plays in one tick", 0, {{6.05f, 0}, {0.1f, 1}}},
        {"two plays then the last frame held", 2, {{0.65f, 0}, {0.5f, 2}, {0.1f, 2}, {5.0f, 2}}},
        {"loop count at the forever mark", 0xFFFF, {{0.65f, 0}, {0.6f, 0}, {0.6f, 0}}},
        {"one play", 1, {{0.35f, 2}, {0.3f, 2}, {1.0f, 2}}},
    };
    for (const auto& c : cases) {
        GifPlayback playback;
        playback.Reset({0.1f, 0.2f, 0.3f}, c.loopCount);
        size_t before = 0;
        for (const auto& step : c.steps) {
            const bool bChanged = playback.Tick(step.seconds);
            EXPECT_EQ(playback.Frame(), step.frame) << c.name << " after +" << step.seconds;
            // Tick reports whether the frame differs from the one before the call, not whether
            // time crossed a boundary: the tick of 6.05 s passes many frames, lands on frame 0
            // again and returns false.
            EXPECT_EQ(bChanged, step.frame != before) << c.name << " after +" << step.seconds;
            before = playback.Frame();
        }
    }
    GifPlayback twice;
    twice.Reset({0.1f, 0.2f, 0.3f}, 2);
    // One tick past the 1.2 s of both plays must finish the playback and count two plays, not just
    // the last.
    twice.Tick(1.25f);
    EXPECT_TRUE(twice.Finished());
    EXPECT_EQ(twice.Repetitions(), 2);
}

TEST(GifPlaybackTest, ZeroDelaysStillLetTimePass) {
    TestFolder folder;
    ASSERT_TRUE(
        Convert("-delay 0 -size 4x4 xc:red xc:blue -loop 0 '" + folder.File("z.gif") + "'"));
    GifAnimation animation;
    std::string error;
    ASSERT_TRUE(animation.Open(folder.Read("z.gif"), error)) << error;
    // The file stores a delay of zero, but it is reported as 0.1 s.
    EXPECT_FLOAT_EQ(animation.FrameDelay(0), 0.1f);
    GifPlayback playback;
    playback.Reset({0.0f, 0.0f}, 0); // would spin for ever if zero counted as zero
    // With 0.1 s standing in for zero, 0.15 s ends frame 0 and leaves 0.05 s in frame 1.
    EXPECT_TRUE(playback.Tick(0.15f));
    EXPECT_EQ(playback.Frame(), 1u);
}
