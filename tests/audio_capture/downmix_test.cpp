/*
 * Checks the folding of multichannel float audio to stereo by feeding in single-channel impulses
 * and comparing the two output sides with a table of expected gains. The speaker mask links the
 * tests: one derives it from a sound server's channel map, one fills it in from the channel count,
 * and the gain test passes it in to choose the layout. Channel order matters as much as the mask,
 * since samples are matched to gains by position.
 */
#include "audio/capture/downmix.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The table multiplies these: s * h and c * h both come to 0.5, the same as q. lf is the square
// root of 5, so that channel comes out louder than it went in.
constexpr float c = 0.70710677f, s = 0.70710677f, lf = 2.2360680f, h = 0.70710677f, q = 0.5f;

// Each layout with what one unit sample on each of its channels (device order, which is
// speaker-bit order) adds to the left and the right output.
struct Layout {
    const char* name;
    uint32_t channels, mask;
    // Needs one pair for each channel, because the test indexes it up to `channels` without a
    // bounds check.
    std::vector<std::pair<float, float>> gains;
};

// Pairs such as {-s, s} put a channel into the two sides with opposite signs, so a swapped sign or
// side shows up. The quad mask 0x33 has bits 0, 1, 4 and 5 set, so its third and fourth samples
// are the channels of bits 4 and 5.
const Layout kLayouts[] = {
    {"quad", 4, 0x33, {{1, 0}, {0, 1}, {-s, s}, {-s, s}}},
    {"2.1", 3, 0x0B, {{1, 0}, {0, 1}, {lf, lf}}},
    {"4.1", 5, 0x3B, {{1, 0}, {0, 1}, {lf, lf}, {-s, s}, {-s, s}}},
    {"surround", 4, 0x107, {{1, 0}, {0, 1}, {c, c}, {-s * h, s* h}}},
    {"5.1", 6, 0x3F, {{1, 0}, {0, 1}, {c, c}, {lf, lf}, {-s, s}, {-s, s}}},
    {"5.1 surround", 6, 0x60F, {{1, 0}, {0, 1}, {c, c}, {lf, lf}, {h, 0}, {0, h}}},
    {"7.1", 8, 0xFF, {{1, 0}, {0, 1}, {c * h, c* h}, {lf, lf}, {-s, s}, {-s, s}, {q, 0}, {0, q}}},
    {"7.1 surround",
     8,
     0x63F,
     {{1, 0}, {0, 1}, {c, c}, {lf, lf}, {-s * h, s* h}, {-s * h, s* h}, {q, 0}, {0, q}}},
    // Layouts without a table: the front pair plus the others averaged in at -3 dB.
    {"7 channels, no mask",
     7,
     0,
     {{1, 0},
      {0, 1},
      {h / 5, h / 5},
      {h / 5, h / 5},
      {h / 5, h / 5},
      {h / 5, h / 5},
      {h / 5, h / 5}}},
    {"5.0 (no table)", 5, 0x37, {{1, 0}, {0, 1}, {h / 3, h / 3}, {h / 3, h / 3}, {h / 3, h / 3}}},
    {"mask with fewer bits than channels",
     5,
     0x3F,
     {{1, 0}, {0, 1}, {h / 3, h / 3}, {h / 3, h / 3}, {h / 3, h / 3}}},
    {"stereo", 2, 0x3, {{1, 0}, {0, 1}}},
    {"mono", 1, 0, {{1, 1}}},
};

TEST(Downmix, EachChannelReachesTheSidesByItsLayout) {
    for (const Layout& layout : kLayouts) {
        const uint32_t n = layout.channels;
        // Frame k carries a unit sample on channel k only, then one frame with all of them
        // at 0.25 checks that the contributions add.
        std::vector<float> in((n + 1) * n, 0.0f);
        for (uint32_t k = 0; k < n; k++)
            in[k * n + k] = 1.0f;
        for (uint32_t k = 0; k < n; k++)
            in[n * n + k] = 0.25f;
        // The filler is far from any expected value, so an output sample left unwritten fails the
        // comparison.
        std::vector<float> out(2 * (n + 1), -99.0f);
        DownmixToStereo(in.data(), n + 1, n, layout.mask, out.data());
        // For quad the left sum is 0.25 * (1 - 0.7071 - 0.7071) = -0.104 and the right sum is 0.25
        // * (1 + 0.7071 + 0.7071) = 0.604.
        float sumL = 0, sumR = 0;
        for (uint32_t k = 0; k < n; k++) {
            EXPECT_NEAR(out[2 * k], layout.gains[k].first, 1e-6) << layout.name << " ch " << k;
            EXPECT_NEAR(out[2 * k + 1], layout.gains[k].second, 1e-6) << layout.name << " ch " << k;
            sumL += 0.25f * layout.gains[k].first;
            sumR += 0.25f * layout.gains[k].second;
        }
        // The tolerance is wider than for single channels because rounding errors of several
        // products add up here.
        EXPECT_NEAR(out[2 * n], sumL, 1e-5) << layout.name << " all channels";
        EXPECT_NEAR(out[2 * n + 1], sumR, 1e-5) << layout.name << " all channels";
    }
}

TEST(Downmix, NoClippingAfterTheMix) {
    const float in[6] = {1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f}; // FL FR FC LFE at full scale
    float out[2];
    DownmixToStereo(in, 1, 6, 0x3F, out);
    // 1 + 0.7071 + 2.2361 = 3.943, well beyond full scale; a clamp inside the downmix would return
    // 1 instead.
    EXPECT_NEAR(out[0], 1.0f + c + lf, 1e-5);
    EXPECT_NEAR(out[1], 1.0f + c + lf, 1e-5);
}

// Appending works because pa_channel_map_init leaves the channel count at zero. The list must not
// be longer than the fixed array in pa_channel_map.
pa_channel_map Map(std::initializer_list<pa_channel_position_t> positions) {
    pa_channel_map map;
    pa_channel_map_init(&map);
    for (pa_channel_position_t p : positions)
        map.map[map.channels++] = p;
    return map;
}

TEST(Downmix, MaskAndOrderFromTheServersChannelMap) {
    using P = pa_channel_position_t;
    const P FL = PA_CHANNEL_POSITION_FRONT_LEFT, FR = PA_CHANNEL_POSITION_FRONT_RIGHT,
            FC = PA_CHANNEL_POSITION_FRONT_CENTER, LFE = PA_CHANNEL_POSITION_LFE,
            RL = PA_CHANNEL_POSITION_REAR_LEFT, RR = PA_CHANNEL_POSITION_REAR_RIGHT,
            SL = PA_CHANNEL_POSITION_SIDE_LEFT, SR = PA_CHANNEL_POSITION_SIDE_RIGHT,
            A0 = PA_CHANNEL_POSITION_AUX0, A1 = PA_CHANNEL_POSITION_AUX1,
            A2 = PA_CHANNEL_POSITION_AUX2, M = PA_CHANNEL_POSITION_MONO;
    struct Case {
        const char* name;
        pa_channel_map map;
        uint32_t mask;
        std::vector<P> ordered;
    };
    // The masks add up from speaker bits: with both rear and side pairs present, 0x0F + 0x30 +
    // 0x600 = 0x63F. Maps with aux, mono or repeated positions give mask 0 and keep their order.
    const Case cases[] = {
        {"stereo", Map({FL, FR}), 0x3, {FL, FR}},
        {"5.1 in ALSA order", Map({FL, FR, RL, RR, FC, LFE}), 0x3F, {FL, FR, FC, LFE, RL, RR}},
        {"7.1 in the server's order",
         Map({FL, FR, RL, RR, FC, LFE, SL, SR}),
         0x63F,
         {FL, FR, FC, LFE, RL, RR, SL, SR}},
        {"right before left", Map({FR, FL}), 0x3, {FL, FR}},
        {"aux channels", Map({A0, A1, A2}), 0, {A0, A1, A2}},
        {"mono", Map({M}), 0, {M}},
        {"a position twice", Map({FL, FL}), 0, {FL, FL}},
    };
    for (const Case& k : cases) {
        // Deliberately left unset: the call has to fill it in even when it returns mask 0.
        pa_channel_map ordered;
        EXPECT_EQ(ChannelMaskFromMap(k.map, &ordered), k.mask) << k.name;
        ASSERT_EQ(ordered.channels, k.ordered.size()) << k.name;
        for (size_t i = 0; i < k.ordered.size(); i++)
            EXPECT_EQ(ordered.map[i], k.ordered[i]) << k.name << " position " << i;
    }
}

TEST(Downmix, MasksFilledInFromTheChannelCount) {
    // Seven and nine channels have no default, so their mask stays 0.
    const std::pair<uint32_t, uint32_t> cases[] = {{3, 0x0B}, {4, 0x33}, {5, 0x3B}, {6, 0x3F},
                                                   {7, 0},    {8, 0xFF}, {9, 0}};
    for (auto [channels, mask] : cases)
        EXPECT_EQ(DefaultChannelMask(channels, 0), mask) << channels << " channels";
    EXPECT_EQ(DefaultChannelMask(6, 0x60F), 0x60Fu) << "a mask that is there stays";
    EXPECT_FALSE(KnownSpeakerSetup(7, DefaultChannelMask(7, 0)));
    EXPECT_STREQ(SpeakerSetupName(0x63F), "Using 7.1 surround speaker setup (experimental)");
    EXPECT_EQ(SpeakerSetupName(0x37), nullptr);
}

} // namespace
