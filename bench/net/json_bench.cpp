// Json::Parse and ToString throughput next to nlohmann::json on the same inputs, in one run:
// a room list of about 1 MB (one document) and 10 000 chat messages (one small document
// each). Prints MB/s of input text for parsing and of output text for serialising, best of
// several rounds.
#include <chrono>
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "net/json.h"

namespace {

// Times parsing and serialising by Json and by nlohmann::json on the same generated texts and
// prints a row for each figure, with the ratio between the two libraries after each pair. The
// inputs are built once, before any clock starts. Best repeats a piece of work and keeps its
// shortest time, and Row turns that time and a byte count into a rate. The order of the steps
// matters: the documents left by the last parse round are what the serialising step then writes
// out.
std::string RoomList(size_t targetBytes) {
    std::string text = "{\"api_code\":200,\"api_msg\":\"ok\",\"data\":[";
    // The size is tested before each object is added, so the text ends up to one object, plus the
    // closing brackets, past the target.
    for (int i = 0; text.size() < targetBytes; ++i) {
        if (i > 0)
            text += ",";
        // The values depend only on i, so each run parses the same bytes. Room 150 gets
        // access_money 3, people_num 550 (5550 % 5000) and score 0.25. The description holds
        // escaped quotes and an escaped newline, so strings cannot simply be copied through.
        text += "{\"id\":\"" + std::to_string(1000 + i) + "\",\"title\":\"春季新品首发 第" +
                std::to_string(i) + "场\",\"cover\":\"/images/cover-" + std::to_string(i) +
                ".png\",\"desc\":\"新款春装限时特惠，\\\"满减\\\"进行中\\n欢迎光临\","
                "\"logo\":\"/images/logo-" +
                std::to_string(i) + ".png\",\"live_at\":\"2026-01-05 20:00:00\",\"access_type\":" +
                std::to_string(i % 2) + ",\"access_money\":" + std::to_string(i % 7) +
                ",\"status\":0,\"people_num\":" + std::to_string(i * 37 % 5000) +
                ",\"share_num\":" + std::to_string(i % 100) +
                ",\"score\":" + std::to_string(i % 50) + ".25}";
    }
    return text + "]}";
}

std::vector<std::string> ChatMessages(int count) {
    std::vector<std::string> messages;
    for (int i = 0; i < count; ++i)
        messages.push_back("{\"type\":" + std::to_string(i % 4 == 0 ? 18 : 3) + ",\"s_uid\":\"" +
                           std::to_string(20000 + i) + "\",\"s_nick\":\"\\u89c2\\u4f17" +
                           std::to_string(i) + "\",\"s_level\":" + std::to_string(i % 30) +
                           ",\"s_vip\":0,\"s_avatar\":\"/images/avatar-" + std::to_string(i) +
                           ".png\",\"extra\":\"主播好！这件多少钱？\\ud83d\\ude00 #" +
                           std::to_string(i) + "\"}");
    return messages;
}

// Best time of several rounds, in seconds.
double Best(int rounds, const std::function<void()>& work) {
    // Larger than a real round can take, so the first round replaces it.
    double best = 1e30;
    for (int r = 0; r < rounds; ++r) {
        auto start = std::chrono::steady_clock::now();
        // Work that assigns to a variable outside the lambda also replaces the previous round's
        // result here, inside the timed part.
        work();
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Other load on the machine can only lengthen a round, so the minimum is steadier than the
        // mean.
        best = std::min(best, seconds);
    }
    return best;
}

// MB here means 1e6 bytes: 1048576 bytes in 10 ms print as 104.9 MB/s.
void Row(const char* input, const char* library, const char* operation, size_t bytes,
         double seconds) {
    std::printf("%-22s %-9s %-9s %9.1f MB/s  (%zu bytes in %.2f ms)\n", input, library, operation,
                bytes / seconds / 1e6, bytes, seconds * 1e3);
}

size_t sink = 0; // keeps results alive so nothing is optimised away

} // namespace

int main() {
    const int rounds = 40;
    const std::string rooms = RoomList(1 << 20);
    const std::vector<std::string> chat = ChatMessages(10000);
    size_t chatBytes = 0;
    for (const auto& m : chat)
        chatBytes += m.size();

    std::printf("Json vs nlohmann::json %d.%d.%d, best of %d rounds\n", NLOHMANN_JSON_VERSION_MAJOR,
                NLOHMANN_JSON_VERSION_MINOR, NLOHMANN_JSON_VERSION_PATCH, rounds);

    // Room list, one document.
    Json oursRooms;
    // The result lives outside the lambda because ToString below needs the parsed document.
    double t = Best(rounds, [&] { oursRooms = Json::Parse(rooms); });
    Row("room list (1 MB)", "Json", "parse", rooms.size(), t);
    nlohmann::json theirsRooms;
    double tn = Best(rounds, [&] { theirsRooms = nlohmann::json::parse(rooms); });
    Row("room list (1 MB)", "nlohmann", "parse", rooms.size(), tn);
    // Above 1 means Json is slower: 12 ms against 8 ms prints 1.50x.
    std::printf("%-22s Json parse takes %.2fx the time of nlohmann\n", "", t / tn);

    std::string oursText, theirsText;
    t = Best(rounds, [&] { oursText = oursRooms.ToString(); });
    Row("room list (1 MB)", "Json", "ToString", oursText.size(), t);
    tn = Best(rounds, [&] { theirsText = theirsRooms.dump(); });
    Row("room list (1 MB)", "nlohmann", "dump", theirsText.size(), tn);
    // The two libraries may write texts of different length, so the ratio is also given per byte.
    // With 6 ms for 1.2 MB against 4 ms for 1.0 MB, it is 1.50x overall and 1.25x per byte.
    std::printf("%-22s Json ToString takes %.2fx the time of nlohmann (per byte: %.2fx)\n", "",
                t / tn, (t / oursText.size()) / (tn / theirsText.size()));

    // Chat messages, one small document each.
    std::vector<Json> ours(chat.size());
    // The vector already has its full size, so growing it is not part of the time.
    t = Best(rounds, [&] {
        for (size_t i = 0; i < chat.size(); ++i)
            ours[i] = Json::Parse(chat[i]);
    });
    Row("10000 chat messages", "Json", "parse", chatBytes, t);
    std::vector<nlohmann::json> theirs(chat.size());
    tn = Best(rounds, [&] {
        for (size_t i = 0; i < chat.size(); ++i)
            theirs[i] = nlohmann::json::parse(chat[i]);
    });
    Row("10000 chat messages", "nlohmann", "parse", chatBytes, tn);
    std::printf("%-22s Json parse takes %.2fx the time of nlohmann\n", "", t / tn);

    size_t oursOut = 0, theirsOut = 0;
    t = Best(rounds, [&] {
        // Reset in each round, or the total would cover all 40 rounds while the time covers one.
        oursOut = 0;
        for (const auto& m : ours)
            oursOut += m.ToString().size();
    });
    Row("10000 chat messages", "Json", "ToString", oursOut, t);
    tn = Best(rounds, [&] {
        theirsOut = 0;
        for (const auto& m : theirs)
            theirsOut += m.dump().size();
    });
    Row("10000 chat messages", "nlohmann", "dump", theirsOut, tn);
    std::printf("%-22s Json ToString takes %.2fx the time of nlohmann (per byte: %.2fx)\n", "",
                t / tn, (t / oursOut) / (tn / theirsOut));

    // The chat totals are used by the printing above; the room texts are tied to the exit status
    // here, which is 0 when there was output.
    sink += oursText.size() + theirsText.size();
    return sink == 0;
}
