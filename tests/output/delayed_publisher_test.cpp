#include <gtest/gtest.h>

#include "base/locale_lookup.h"
#include "base/log.h"
#include "base/strings.h"
#include "output_test_support.h"

namespace {

TEST(DelayedPublisherTest, HoldsEverythingBackByTheDelay) {
    TempDir dir;
    ScopedProfile profile(dir);
    TestHost host({0xAF, 0x00}, {0x17, 0x00}, OutputFormat{});
    auto stream = CreateDelayedPublisher(host, 10);
    auto* delayed = static_cast<DelayedPublisher*>(stream.get());
    uint8_t byte = 0xAF;
    for (uint32_t ts = 0; ts < 10000; ts += 100)
        stream->SendPacket(&byte, 1, ts, PacketType_Audio);
    EXPECT_FALSE(delayed->HasOutputStream());
    EXPECT_EQ(delayed->NumQueuedPackets(), 100u);
    EXPECT_EQ(stream->GetCurrentSentBytes(), 0u);
    EXPECT_EQ(stream->GetPacketStrain(), 0.0);

    // At 10000 the publisher is created and the packet of time 0 passes to it.
    stream->SendPacket(&byte, 1, 10000, PacketType_Audio);
    EXPECT_TRUE(delayed->HasOutputStream());
    EXPECT_EQ(delayed->NumQueuedPackets(), 100u);
    // Passing packets beyond the connect time makes the publisher try to connect; with no
    // server in the profile it stops, and the drain at destruction ends with it.
    for (uint32_t ts = 10100; ts <= 11500; ts += 100)
        stream->SendPacket(&byte, 1, ts, PacketType_Audio);
    EXPECT_EQ(delayed->NumQueuedPackets(), 100u);
    auto message = host.window.WaitForMessage(std::chrono::seconds(30));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->wParam, 1u);
    stream.reset();
    EXPECT_EQ(host.window.Messages().size(), 1u);
}

// At the end the held packets still go out, at their own pace, while window messages keep
// being delivered.
TEST(DelayedPublisherTest, DestructionDrainsWhatIsHeld) {
    TempDir dir;
    ScopedProfile profile(dir);
    struct PumpingHost : TestHost {
        using TestHost::TestHost;
        void PumpMessages() override { ++pumped; }
        int pumped = 0;
    } host({0xAF, 0x00}, {0x17, 0x00}, OutputFormat{});
    LogCapture log;
    {
        auto stream = CreateDelayedPublisher(host, 1);
        auto* delayed = static_cast<DelayedPublisher*>(stream.get());
        uint8_t byte = 0xAF;
        // Up to 1300 ms: the publisher it feeds stays short of its connect time.
        for (uint32_t ts = 0; ts <= 1300; ts += 50)
            stream->SendPacket(&byte, 1, ts, PacketType_Audio);
        EXPECT_TRUE(delayed->HasOutputStream());
        EXPECT_EQ(delayed->NumQueuedPackets(), 20u); // 350..1300 still held
    }
    EXPECT_GT(host.pumped, 0);
    const std::string shown = FindReplace(Str("EndingDelay.TimeLeft"), "$1", "0:01");
    EXPECT_TRUE(log.Contains(shown)) << shown;
    EXPECT_TRUE(host.window.Messages().empty());
}

TEST(DelayedPublisherTest, EndingDelayTextShowsMinutesAndSeconds) {
    const struct {
        uint32_t ms;
        const char* shown;
    } cases[] = {{0, "0:00"}, {999, "0:01"}, {61000, "1:01"}, {600000, "10:00"}};
    for (const auto& c : cases) {
        std::string text = EndingDelayText(c.ms);
        EXPECT_NE(text.find(c.shown), std::string::npos) << text;
        EXPECT_EQ(text.find("$1"), std::string::npos);
    }
}

} // namespace
