// The publisher's queue and frame dropping, driven through SendPacket with packets that
// stay below the connect time, so nothing is sent and the queue is exactly what arrived.
#include <gtest/gtest.h>

#include "base/log.h"
#include "output_test_support.h"

namespace {

// Packet types by letter: B disposable, b low, P high, I highest, A audio.
PacketType TypeOf(char c) {
    switch (c) {
    case 'B':
        return PacketType_VideoDisposable;
    case 'b':
        return PacketType_VideoLow;
    case 'P':
        return PacketType_VideoHigh;
    case 'I':
        return PacketType_VideoHighest;
    default:
        return PacketType_Audio;
    }
}

char LetterOf(PacketType type) {
    // The string is indexed by the enum's value, so its order must follow PacketType: disposable 0
    // up to highest 3, then audio 4.
    return "BbPIA"[type];
}

// The profile is built from dir, so dir must be declared first. The queue tests feed a publisher,
// then hold LockForInspection() while they drop packets or look at what is left.
class FrameDropTest : public testing::Test {
protected:
    FrameDropTest() : profile(dir), host({0xAF, 0x00, 0x12, 0x10}, {0x17, 0x00}, OutputFormat{}) {}

    std::unique_ptr<RTMPPublisher> MakePublisher() { return std::make_unique<RTMPPublisher>(host); }

    // Queues one 100-byte packet per letter, 10 ms apart from `start`.
    static void Queue(RTMPPublisher& publisher, const std::string& letters, uint32_t start = 0) {
        // Being 10 ms apart, no two letters of a call share a time, so none are joined into one
        // picture. The tests' strings of at most eight letters stay far below the connect time.
        std::vector<uint8_t> body(100, 0x27);
        for (size_t i = 0; i < letters.size(); ++i)
            publisher.SendPacket(body.data(), uint32_t(body.size()), start + uint32_t(i) * 10,
                                 TypeOf(letters[i]));
    }

    // One letter for each packet still queued, in order. The caller holds the inspection lock.
    static std::string Remaining(const RTMPPublisher& publisher) {
        std::string letters;
        for (const auto& p : publisher.QueuedPackets())
            letters += LetterOf(p.type);
        return letters;
    }

    TempDir dir;
    ScopedProfile profile;
    TestHost host;
};

struct SettingCase {
    const char* key;
    const char* value;
    // A pointer to member, so one loop can check every setting.
    uint32_t PublisherSettings::*field;
    uint32_t expected;
};

// A value outside a setting's range becomes the nearest limit, not the default: a
// FrameDropBufferTime of 500 gives 1000 and 20000 gives 10000.
TEST_F(FrameDropTest, SettingsAreClamped) {
    const SettingCase cases[] = {
        {"FrameDropBufferTime", "500", &PublisherSettings::dropBufferTime, 1000},
        {"FrameDropBufferTime", "20000", &PublisherSettings::dropBufferTime, 10000},
        {"FrameDropThreshold", "5000", &PublisherSettings::dropThreshold, 3000},
        {"FrameDropThreshold", "10", &PublisherSettings::dropThreshold, 2050},
        {"OutputRateWindowTime", "100", &PublisherSettings::outputRateWindowTime, 200},
        {"OutputRateWindowTime", "5000", &PublisherSettings::outputRateWindowTime, 4000},
        {"SendBufferSize", "100", &PublisherSettings::sendBufferSize, 536},
        {"SendBufferSize", "40000", &PublisherSettings::sendBufferSize, 32120},
        {"TCPBufferSize", "4096", &PublisherSettings::tcpBufferSize, 8196},
        {"TCPBufferSize", "200000", &PublisherSettings::tcpBufferSize, 131072},
    };
    // Read before any case sets a key: these hold when the profile names none.
    PublisherSettings defaults = ReadPublisherSettings();
    EXPECT_EQ(defaults.dropBufferTime, 2000u);
    EXPECT_EQ(defaults.dropThreshold, 2500u);
    EXPECT_EQ(defaults.outputRateWindowTime, 1000u);
    EXPECT_EQ(defaults.sendBufferSize, 5840u);
    EXPECT_EQ(defaults.tcpBufferSize, 65536u);
    for (const SettingCase& c : cases) {
        ScopedProfile own(dir);
        own.Set(c.key, c.value);
        EXPECT_EQ(ReadPublisherSettings().*c.field, c.expected) << c.key << "=" << c.value;
    }
}

TEST_F(FrameDropTest, ConnectsWithTheFirstPacketAboveConnectTime) {
    auto publisher = MakePublisher();
    uint8_t byte = 0xAF;
    // The limit itself does not connect: 1400 leaves the publisher idle and 1401 starts it.
    for (uint32_t ts = 0; ts <= 1400; ts += 100)
        publisher->SendPacket(&byte, 1, ts, PacketType_Audio);
    EXPECT_FALSE(publisher->IsConnecting() || publisher->IsStopping());
    publisher->SendPacket(&byte, 1, 1401, PacketType_Audio);
    // Connecting goes on beside the test and may have failed already, so either state will do.
    EXPECT_TRUE(publisher->IsConnecting() || publisher->IsStopping());

    // No URL in the profile: the connection step fails and says why.
    auto message = host.window.WaitForMessage(std::chrono::seconds(30));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->id, WindowMessage::OutputFailed);
    EXPECT_EQ(message->wParam, 1u);
    EXPECT_EQ(host.FailureText(), "No server specified to connect to");
    EXPECT_TRUE(publisher->IsStopping());
    publisher->SendPacket(&byte, 1, 1500, PacketType_Audio);
    auto lock = publisher->LockForInspection();
    // Fifteen packets from 0 to 1400 and the one at 1401; the one at 1500 came after the failure.
    EXPECT_EQ(publisher->QueuedPackets().size(), 16u) << "packets after stopping are ignored";
}

// A queue in letters, what is dropped from it and what must be left. minFramePriority is the
// lowest type still accepted: 0 takes all video, 1 refuses disposable pictures, 3 waits for a key
// frame. The two drop counts are checked only as their sum.
struct DropCase {
    const char* name;
    const char* queue;
    int dropIndex; // -1: DropFrames()
    bool expectedResult;
    const char* remaining;
    int minFramePriority;
    uint32_t droppedB; // type below 2
    uint32_t droppedP;
};

TEST_F(FrameDropTest, DropsByPriorityAndNeverAudio) {
    // In "IPBAPI" dropping index 1 takes P, B and the later P, which count as 1 + 2, passes over
    // the audio and stops at the key frame. "IPBAP" has no key frame to stop at, so the priority
    // rises to 3 and video is refused until one comes.
    const DropCase cases[] = {
        {"disposable with the largest distance first", "IABAbB", -1, true, "IABAb", 0, 1, 0},
        {"low only when no disposable is left", "IAbAPA", -1, true, "IAAPA", 0, 1, 0},
        {"only audio is never dropped", "AAAA", -1, false, "AAAA", 0, 0, 0},
        {"high before the last key frame, up to it", "IPPIPAP", -1, true, "IPIPAP", 0, 0, 1},
        {"newest high when no key frame follows any", "IPPAP", -1, true, "IPPA", 3, 0, 1},
        {"a high drop takes the rest of its group, audio kept", "IPBAPI", 1, true, "IAI", 0, 1, 2},
        {"a high drop reaching the end refuses video", "IPBAP", 1, true, "IA", 3, 1, 2},
        {"a low drop keeps disposable ones after it", "IbBAB", 1, true, "IBAB", 1, 1, 0},
        {"a low drop stops at the next low", "IbBbA", 1, true, "IBbA", 0, 1, 0},
        {"key frames last, the oldest first", "IAIA", -1, true, "AIA", 0, 0, 1},
        {"the last key frame going refuses video", "AIA", -1, true, "AA", 3, 0, 1},
    };
    for (const DropCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto publisher = MakePublisher();
        Queue(*publisher, c.queue);
        auto lock = publisher->LockForInspection();
        uint32_t sizeBefore = publisher->CurrentBufferSize();
        // Stays true for a drop at a given index; only the result of DropFrames() is compared.
        bool result = true;
        if (c.dropIndex < 0)
            result = publisher->DropFrames();
        else
            publisher->DropFrame(size_t(c.dropIndex));
        EXPECT_EQ(result, c.expectedResult);
        EXPECT_EQ(Remaining(*publisher), c.remaining);
        EXPECT_EQ(publisher->MinFramePriority(), c.minFramePriority);
        const size_t dropped = std::string(c.queue).size() - std::string(c.remaining).size();
        // Each packet counts for its 100 bytes and kPacketReserve, so three dropped packets lower
        // the size by three times that sum.
        EXPECT_EQ(publisher->CurrentBufferSize(), sizeBefore - dropped * (100 + kPacketReserve));
        lock.unlock();
        // Asked for after the lock is released, like the drop counts in the tests below.
        EXPECT_EQ(publisher->NumDroppedFrames(), c.droppedB + c.droppedP);
    }
}

// A backlog only somewhat over the threshold keeps its key frames (one bigger than the
// buffer time's worth of the link still gets through); the pictures between them go.
TEST_F(FrameDropTest, KeyFramesStayUnlessTheyAreAskedFor) {
    auto publisher = MakePublisher();
    Queue(*publisher, "IAPAIA");
    auto lock = publisher->LockForInspection();
    EXPECT_TRUE(publisher->DropFrames(false));
    EXPECT_EQ(Remaining(*publisher), "IAAIA");
    // Only key frames and audio are left. Without leave to take key frames nothing goes and the
    // result is false; with it the oldest key frame goes.
    EXPECT_FALSE(publisher->DropFrames(false));
    EXPECT_EQ(Remaining(*publisher), "IAAIA");
    EXPECT_TRUE(publisher->DropFrames(true));
    EXPECT_EQ(Remaining(*publisher), "AAIA");
}

TEST_F(FrameDropTest, DistancesFollowTheNearestDrop) {
    auto publisher = MakePublisher();
    Queue(*publisher, "IABPAPBA");
    auto lock = publisher->LockForInspection();
    std::vector<uint32_t> before;
    for (const auto& p : publisher->QueuedPackets())
        before.push_back(p.distanceFromDroppedFrame);
    // Before any drop the distances start at 10000 and grow by one with each packet, so the B at 6
    // has a larger one than the B at 2 and goes first.
    EXPECT_EQ(before,
              (std::vector<uint32_t>{10000, 10001, 10002, 10003, 10004, 10005, 10006, 10007}));
    ASSERT_TRUE(publisher->DropFrames()); // the later B: larger distance
    EXPECT_EQ(Remaining(*publisher), "IABPAPA");
    std::vector<uint32_t> after;
    for (const auto& p : publisher->QueuedPackets())
        after.push_back(p.distanceFromDroppedFrame);
    // The gap is where the second B was: the six packets before it count down to 1, and the A
    // after it starts at 1.
    EXPECT_EQ(after, (std::vector<uint32_t>{6, 5, 4, 3, 2, 1, 1}));
    ASSERT_TRUE(publisher->DropFrames()); // the other B now, the only one left
    EXPECT_EQ(Remaining(*publisher), "IAPAPA");
}

TEST_F(FrameDropTest, RefusedVideoUntilKeyFrameWhileAudioFlows) {
    auto publisher = MakePublisher();
    Queue(*publisher, "IPPAP");
    {
        auto lock = publisher->LockForInspection();
        ASSERT_TRUE(publisher->DropFrames());
        EXPECT_EQ(publisher->MinFramePriority(), PacketType_VideoHighest);
    }
    Queue(*publisher, "PBAbAIP", 100);
    auto lock = publisher->LockForInspection();
    EXPECT_EQ(Remaining(*publisher), "IPPA"
                                     "AAIP");
    EXPECT_EQ(publisher->MinFramePriority(), 0);
    lock.unlock();
    EXPECT_EQ(publisher->NumDroppedFrames(), 4u) << "one dropped, three refused";
}

TEST_F(FrameDropTest, NalUnitsOfOnePictureAreQueuedAsOne) {
    auto publisher = MakePublisher();
    // Five bytes of video header, a four-byte length of 1 and one unit byte make ten bytes.
    auto unit = [](uint8_t frameType, uint8_t nal) {
        return std::vector<uint8_t>{frameType, 0x01, 0, 0, 0, 0, 0, 0, 1, nal};
    };
    const struct {
        std::vector<uint8_t> data;
        uint32_t timestamp;
        PacketType type;
    } packets[] = {
        {{0x17, 0x00, 0, 0, 0, 1, 100}, 0, PacketType_VideoHighest}, // sequence header
        {unit(0x27, 0x06), 0, PacketType_VideoDisposable},           // SEI
        {unit(0x17, 0x65), 0, PacketType_VideoHighest},              // IDR slice
        {{0xAF, 0x01, 0x21}, 0, PacketType_Audio},
        {unit(0x27, 0x41), 0, PacketType_VideoHigh}, // after audio: a picture of its own
        {unit(0x27, 0x01), 33, PacketType_VideoDisposable},
        {unit(0x27, 0x01), 33, PacketType_VideoLow},
    };
    for (const auto& p : packets)
        publisher->SendPacket(p.data.data(), uint32_t(p.data.size()), p.timestamp, p.type);
    auto lock = publisher->LockForInspection();
    // The SEI joins the IDR slice and the whole takes the higher type, I; likewise the disposable
    // and the low unit at 33 become one b. The sequence header stays apart although its time is
    // the same.
    EXPECT_EQ(Remaining(*publisher), "IIAPb");
    // A joined unit brings only its length and its byte, not a second video header: 10 + 5 = 15.
    // Five queued packets add five reserves.
    EXPECT_EQ(publisher->CurrentBufferSize(), 7 + 15 + 3 + 10 + 15 + 5 * kPacketReserve);
}

// The encoder gives a picture's SEI its own, disposable, level: while video waits for a key
// frame the key frame's SEI is refused and its slice taken, and that picture is not lost.
TEST_F(FrameDropTest, APictureWhoseSeiAloneIsRefusedIsNotCountedAsDropped) {
    auto publisher = MakePublisher();
    Queue(*publisher, "IPPAP");
    {
        auto lock = publisher->LockForInspection();
        ASSERT_TRUE(publisher->DropFrames());
        ASSERT_EQ(publisher->MinFramePriority(), PacketType_VideoHighest);
    }
    auto unit = [](uint8_t frameType, uint8_t nal) {
        return std::vector<uint8_t>{frameType, 0x01, 0, 0, 0, 0, 0, 0, 1, nal};
    };
    const struct {
        std::vector<uint8_t> data;
        uint32_t timestamp;
        PacketType type;
    } packets[] = {
        {unit(0x27, 0x06), 100, PacketType_VideoDisposable}, // refused, the whole picture
        {unit(0x27, 0x41), 100, PacketType_VideoHigh},
        {unit(0x17, 0x06), 133, PacketType_VideoDisposable}, // refused, its slice taken
        {unit(0x17, 0x65), 133, PacketType_VideoHighest},
    };
    for (const auto& p : packets)
        publisher->SendPacket(p.data.data(), uint32_t(p.data.size()), p.timestamp, p.type);
    auto lock = publisher->LockForInspection();
    EXPECT_EQ(Remaining(*publisher), "IPPAI");
    EXPECT_EQ(publisher->TotalPictures(), 6u);
    lock.unlock();
    EXPECT_EQ(publisher->NumDroppedFrames(), 2u) << "the dropped P and the refused picture";
}

TEST_F(FrameDropTest, NullNetworkDiscardsEverything) {
    auto null = CreateNullNetwork();
    uint8_t byte = 0;
    // 5000 lies well past the publisher's connect time, yet nothing is counted as sent or dropped.
    null->SendPacket(&byte, 1, 5000, PacketType_VideoHighest);
    EXPECT_EQ(null->GetPacketStrain(), 0.0);
    EXPECT_EQ(null->GetCurrentSentBytes(), 0u);
    EXPECT_EQ(null->NumDroppedFrames(), 0u);
}

} // namespace
