// The video rate asked of the encoder on a slow link: down to the link's share after the
// sound at a backlog, back up in steps after quiet spells, never past the stream's own rate
// nor under the floor.
#include <gtest/gtest.h>
#include <optional>
#include <vector>

#include "output/link_rate.h"

namespace {

struct Step {
    bool bBacklog;                // a backlog, or just a packet
    uint32_t at;                  // ms
    uint32_t linkKbps;            // with a backlog: what the link carried
    std::optional<uint32_t> want; // the rate asked for, if any
};

struct Script {
    const char* name;
    uint32_t configured, audio;
    std::vector<Step> steps;
};

void PrintTo(const Script& s, std::ostream* os) {
    *os << s.name;
}

class LinkRateTest : public testing::TestWithParam<Script> {};

TEST_P(LinkRateTest, AsksForWhatTheLinkCarries) {
    const Script& s = GetParam();
    LinkRate rate(s.configured, s.audio);
    for (const Step& step : s.steps) {
        SCOPED_TRACE(testing::Message() << "at " << step.at << " ms");
        const std::optional<uint32_t> got =
            step.bBacklog ? rate.OnBacklog(step.at, step.linkKbps) : rate.OnPacket(step.at);
        EXPECT_EQ(got, step.want);
        EXPECT_LE(rate.Current(), s.configured);
    }
}

constexpr std::nullopt_t none = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Scripts, LinkRateTest,
    testing::Values(
        // (788 - 128) x 0.7 = 461 (rounded down); the ceiling (660 x 0.85 = 561) is reached in two
        // steps of ten quiet seconds; past it only after a minute without a backlog, by a quarter,
        // and the next backlog brings it down again.
        Script{"DownToTheShareAndBackUpInSteps",
               2500,
               128,
               {{true, 1000, 788, 461},
                {false, 10999, 0, none},
                {false, 11000, 0, 561},
                {false, 21000, 0, none},
                {false, 60999, 0, none},
                {false, 61000, 0, 701},
                {true, 62000, 788, 461}}},
        // A backlog during the quiet spell starts it again; one within a tenth of the rate
        // asks nothing; a worse link asks again.
        Script{"BacklogsKeepTheRateDown",
               2500,
               128,
               {{true, 1000, 788, 461},
                {true, 8000, 800, none},
                {false, 12000, 0, none},
                {false, 18000, 0, 561},
                {true, 19000, 400, 190}}},
        // A link that hardly carries the sound gets the floor; a link faster than the
        // stream asks nothing.
        Script{"TheFloorAndTheStreamsOwnRate",
               2500,
               128,
               {{true, 1000, 4000, none}, {true, 2000, 150, 100}, {true, 3000, 50, none}}},
        // Steps of a quarter or at least 50 kbit/s: to the ceiling (172 x 0.85 = 146), then
        // a probe a minute up to the stream's rate and no further.
        Script{"NeverPastTheStreamsRate",
               300,
               128,
               {{true, 1000, 300, 120},
                {false, 11000, 0, 146},
                {false, 71000, 0, 196},
                {false, 131000, 0, 246},
                {false, 191000, 0, 300},
                {false, 251000, 0, none}}},
        Script{"NoRateNoRequest", 0, 128, {{true, 1000, 300, none}, {false, 90000, 0, none}}}),
    [](const testing::TestParamInfo<Script>& info) { return std::string(info.param.name); });

} // namespace
