// Recordings whose writing process is killed (SIGKILL, in a child) and finished by the
// repair at the next start: they must read in the independent tools without a warning, keep
// all but the last second, and an MP4 must be byte for byte what a normal close at that
// point writes. Files that are not ours, or journals that do not match, are left alone.
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/os.h"
#include "mp4_boxes.h"
#include "output/recording_journal.h"
#include "output/recording_repair.h"
#include "output_test_support.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> FileBytes(const std::string& path) {
    std::string text;
    OSReadFile(path, text);
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::unique_ptr<VideoFileStream> CreateStream(OutputHost& host, const std::string& path) {
    return path.ends_with(".flv") ? CreateFLVFileStream(host, path)
                                  : CreateMP4FileStream(host, path);
}

// Writes the first `count` packets in a child process that is then killed as a crash
// would end it: no destructor, no close.
void RecordAndKill(TestHost& host, const std::string& path, const std::vector<Packet>& packets,
                   size_t count) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto stream = CreateStream(host, path);
        for (size_t i = 0; i < count && stream; ++i)
            stream->AddPacket(packets[i].data.data(), uint32_t(packets[i].data.size()),
                              packets[i].timestamp, packets[i].type);
        raise(SIGKILL);
        _exit(99);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

void RecordAndClose(TestHost& host, const std::string& path, const std::vector<Packet>& packets,
                    size_t count) {
    auto stream = CreateStream(host, path);
    ASSERT_TRUE(stream);
    for (size_t i = 0; i < count; ++i)
        stream->AddPacket(packets[i].data.data(), uint32_t(packets[i].data.size()),
                          packets[i].timestamp, packets[i].type);
}

// The file with its creation and modification times zeroed.
std::vector<uint8_t> WithoutTimes(std::vector<uint8_t> bytes) {
    std::vector<Mp4Box> boxes = ParseBoxes(bytes);
    for (const char* path : {"moov/mvhd", "moov/trak:0/tkhd", "moov/trak:1/tkhd",
                             "moov/trak:0/mdia/mdhd", "moov/trak:1/mdia/mdhd"})
        if (const Mp4Box* box = FindBox(boxes, path))
            std::fill_n(bytes.begin() + long(box->offset) + 12, 8, 0);
    return bytes;
}

uint32_t SampleCount(const std::vector<uint8_t>& bytes, int track) {
    const std::vector<Mp4Box> boxes = ParseBoxes(bytes);
    const Mp4Box* stsz =
        FindBox(boxes, "moov/trak:" + std::to_string(track) + "/mdia/minf/stbl/stsz");
    return stsz ? Be32(stsz->payload, 8) : 0;
}

struct KillCase {
    const char* name;
    const char* extension;
    bool mp3;
    uint32_t killAt;      // ms: the packets before the first one at or after this time are written
    bool bInsideKeyFrame; // the kill comes between a key frame's headers and its picture
};

class KilledRecording : public testing::TestWithParam<KillCase> {};

TEST_P(KilledRecording, IsFinishedAtTheNextStartLosingAtMostTheLastSecond) {
    const KillCase& c = GetParam();
    TempDir dir;
    MaterialRecipe recipe;
    recipe.mp3 = c.mp3;
    Material m = MakeMaterial(dir, recipe);
    ASSERT_FALSE(m.packets.empty());
    TestHost host(m);

    std::vector<Packet> packets = m.packets;
    size_t count = 0;
    while (count < packets.size() && packets[count].timestamp < c.killAt)
        ++count;
    if (c.bInsideKeyFrame) {
        // The encoder repeats its headers in front of a key frame as a packet of the key
        // frame's time; the process dies after those, before the picture.
        while (count < packets.size() && packets[count].type != PacketType_VideoHighest)
            ++count;
        ASSERT_LT(count, packets.size());
        packets.insert(packets.begin() + long(count),
                       Packet{m.videoHeader, packets[count].timestamp, PacketType_VideoHighest});
        ++count;
    }
    ASSERT_LT(count, packets.size());
    const uint32_t killTime = packets[count - 1].timestamp;

    const std::string path = dir / (std::string("take.") + c.extension);
    RecordAndKill(host, path, packets, count);
    ASSERT_TRUE(fs::exists(JournalPath(path)));

    // The start-up scan of the folder finds and finishes it.
    std::vector<RepairReport> reports = RepairRecordingsIn(dir.str());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].result, RepairResult::Repaired) << reports[0].message;
    EXPECT_FALSE(fs::exists(JournalPath(path)));

    CommandResult probe = RunCommand("ffprobe -v warning -show_entries format=duration -of "
                                     "csv=p=0 '" +
                                     path + "'");
    EXPECT_EQ(probe.status, 0);
    EXPECT_EQ(probe.err, "") << "ffprobe complained";
    const double duration = std::stod(probe.out);
    EXPECT_LE(duration, killTime / 1000.0 + 0.1);
    EXPECT_GE(duration, killTime / 1000.0 - 1.0) << "more than the last second was lost";

    CommandResult decoded = RunCommand("ffmpeg -nostdin -v warning -i '" + path + "' -f null -");
    EXPECT_EQ(decoded.status, 0);
    EXPECT_EQ(decoded.err, "") << "the decoder complained";
    CommandResult info = RunCommand(
        "mediainfo --Inform='General;%Format% %VideoCount% %AudioCount%' '" + path + "'");
    EXPECT_EQ(info.out.substr(0, info.out.find('\n')),
              std::string(c.extension == std::string("mp4") ? "MPEG-4" : "Flash Video") + " 1 1");

    if (c.extension != std::string("mp4"))
        return;
    // The same as a normal close after the packets the journal had taken in: all packets
    // before the picture at which the last commit came.
    const std::vector<uint8_t> repaired = FileBytes(path);
    const uint32_t pictures = SampleCount(repaired, 0), audio = SampleCount(repaired, 1);
    size_t prefix = 0;
    uint32_t seenPictures = 0, seenAudio = 0, lastVideoTime = UINT32_MAX;
    for (; prefix < count; ++prefix) {
        const Packet& p = packets[prefix];
        const bool newPicture = p.type != PacketType_Audio && p.timestamp != lastVideoTime;
        if (newPicture && seenPictures == pictures && seenAudio == audio)
            break;
        if (p.type == PacketType_Audio)
            ++seenAudio;
        else if (newPicture)
            ++seenPictures;
        if (p.type != PacketType_Audio)
            lastVideoTime = p.timestamp;
    }
    const std::string reference = dir / "reference.mp4";
    RecordAndClose(host, reference, packets, prefix);
    EXPECT_EQ(WithoutTimes(repaired), WithoutTimes(FileBytes(reference)))
        << pictures << " pictures, " << audio << " audio frames";
}

INSTANTIATE_TEST_SUITE_P(
    Moments, KilledRecording,
    testing::Values(KillCase{"mp4_aac_first_second", "mp4", false, 600, false},
                    KillCase{"mp4_mp3_mid_stream", "mp4", true, 1700, false},
                    KillCase{"mp4_aac_inside_key_frame", "mp4", false, 1900, true},
                    KillCase{"flv_aac_first_second", "flv", false, 600, false},
                    KillCase{"flv_mp3_inside_key_frame", "flv", true, 1900, true},
                    KillCase{"flv_aac_mid_stream", "flv", false, 1700, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordingRepair, RefusesWhatIsNotOursAndLeavesItUntouched) {
    TempDir dir;
    Material m = MakeMaterial(dir, MaterialRecipe{});
    TestHost host(m);
    // A killed recording whose journal is then moved or damaged, and files of others.
    const std::string killed = dir / "killed.mp4";
    RecordAndKill(host, killed, m.packets, m.packets.size() / 2);
    const std::string journal = JournalPath(killed);
    ASSERT_TRUE(fs::exists(journal));

    struct Case {
        const char* name;
        std::function<std::string()> make; // returns the recording to repair
        const char* message;
    };
    auto copyAs = [&](const std::string& name, bool withJournal) {
        const std::string path = dir / name;
        fs::copy_file(killed, path, fs::copy_options::overwrite_existing);
        if (withJournal)
            fs::copy_file(journal, JournalPath(path), fs::copy_options::overwrite_existing);
        return path;
    };
    // The killed recording's journal, made to name another file (magic, kind, then the
    // name's length and the name).
    auto renamedJournal = [&](const std::string& path) {
        std::string text;
        OSReadFile(journal, text);
        const std::string name = fs::path(path).filename().string();
        std::string length(4, '\0');
        length[0] = char(name.size());
        text =
            text.substr(0, 12) + length + name + text.substr(16 + std::string("killed.mp4").size());
        OSWriteFileAtomic(JournalPath(path), text);
    };
    const std::vector<Case> cases = {
        {"journal of another recording", [&] { return copyAs("other.mp4", true); },
         "its journal belongs to 'killed.mp4'"},
        {"no journal", [&] { return copyAs("plain.mp4", false); }, "has no journal beside it"},
        {"a journal that is none",
         [&] {
             std::string path = copyAs("garbage.mp4", false);
             OSWriteFileAtomic(JournalPath(path), "not a journal at all\n");
             return path;
         },
         "the journal is not one of Tidra's"},
        {"a file of another program",
         [&] {
             const std::string path = dir / "foreign.mp4";
             RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=64x48:rate=10 "
                        "-t 1 -c:v libx264 '" +
                        path + "'");
             renamedJournal(path);
             return path;
         },
         "is not an MP4 recording of Tidra's"},
        {"a file shorter than its journal",
         [&] {
             std::string path = copyAs("short.mp4", false);
             fs::resize_file(path, 4000);
             renamedJournal(path);
             return path;
         },
         "but the file has 4000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.make();
        const std::vector<uint8_t> before = FileBytes(path);
        const bool hadJournal = fs::exists(JournalPath(path));
        RepairReport report = RepairRecording(path);
        EXPECT_EQ(report.result, RepairResult::Refused);
        EXPECT_NE(report.message.find(c.message), std::string::npos) << report.message;
        EXPECT_EQ(FileBytes(path), before) << "the file was touched";
        EXPECT_EQ(fs::exists(JournalPath(path)), hadJournal);
    }

    // The original still repairs, named by its journal as well as by itself.
    EXPECT_EQ(RepairRecording(journal).result, RepairResult::Repaired);
    EXPECT_EQ(RepairRecording(killed).result, RepairResult::Refused) << "nothing left to do";
}

TEST(RecordingRepair, ARecordingKilledBeforeAnyMediaIsRemoved) {
    TempDir dir;
    Material m = MakeMaterial(dir, MaterialRecipe{});
    TestHost host(m);
    for (const char* name : {"early.mp4", "early.flv"}) {
        SCOPED_TRACE(name);
        const std::string path = dir / name;
        RecordAndKill(host, path, m.packets, 0);
        RepairReport report = RepairRecording(path);
        EXPECT_EQ(report.result, RepairResult::NothingRecorded) << report.message;
        EXPECT_FALSE(fs::exists(path));
        EXPECT_FALSE(fs::exists(JournalPath(path)));
    }
}

} // namespace
