/*
 * Runs the client context through logins, code requests, room lists and live starts, and checks
 * both the results and the last error left behind. One fixture starts the simulator process on a
 * data file, the other answers with replies the test writes itself; both store the server's
 * address in the settings of a temporary app folder, where the client finds it when it sends a
 * request. Against the simulator a login has to come before room lists and live starts, because
 * those need the token it obtained. The charset is set outside the client, so tests that change it
 * put it back before a later assertion can end them.
 */
#include "net/client_context.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "base/text_convert.h"
#include "net/http_transport.h"
#include "net_test_support.h"
#include "raw_http_server.h"

namespace fs = std::filesystem;

namespace {

// Source of the simulator's accounts and images; the tests compare downloaded files byte for byte
// with the originals here.
const std::string kSimData = std::string(TIDRA_DATA_DIR) + "/platform-sim";
// Handed to the simulator with --push and expected again at the front of the push address a live
// start returns; here it is only compared as text.
const std::string kPushBase = "rtmp://127.0.0.1:1935/live";

TEST(FormBody, IsBuiltExactlyAsThePlatformReadsIt) {
    // Every delimiter is "--" plus the boundary of the Content-Type header, which itself begins
    // with four dashes, hence six here. The last one ends in two more dashes with no line break
    // after them. The byte E4 is not valid UTF-8 on its own and must pass through without
    // conversion or escaping.
    EXPECT_EQ(BuildFormBody({{"mobile", "13800000001"}, {"password", "p\xe4ss"}}),
              "------WebKitFormBoundary7MA4YWxkTrZu0gW\r\n"
              "Content-Disposition: form-data; name=\"mobile\"\r\n\r\n"
              "13800000001\r\n"
              "------WebKitFormBoundary7MA4YWxkTrZu0gW\r\n"
              "Content-Disposition: form-data; name=\"password\"\r\n\r\n"
              "p\xe4ss\r\n"
              "------WebKitFormBoundary7MA4YWxkTrZu0gW--");
}

// Against the platform simulator with its demo accounts and rooms.
class SimulatorTest : public testing::Test {
protected:
    void SetUp() override { Start(kSimData + "/demo.json"); }

    // Also called from test bodies that bring their own data file. When SetUp calls it, a skip
    // raised here keeps the test body from running at all.
    void Start(const std::string& dataFile) {
        sim = std::make_unique<SimProcess>(std::vector<std::string>{
            "--data", dataFile, "--images", kSimData + "/images", "--push", kPushBase});
        if (!sim->Started())
            GTEST_SKIP() << "the platform simulator did not start: " << sim->Output();
        // The client member was constructed before this is written, so the tests rely on the
        // address being looked up at request time and not in the client's constructor. A restarted
        // simulator is followed the same way.
        home.SetSetting("apiaddr", sim->Url());
    }

    // Declaration order matters: the folder is constructed first and destroyed last, so the
    // settings and downloaded images exist for as long as the simulator and the client do.
    TempAppDir home;
    std::unique_ptr<SimProcess> sim;
    CClientContext client;
};

TEST_F(SimulatorTest, PasswordLoginFillsTheUserRecordAndFetchesTheAvatar) {
    ASSERT_TRUE(client.LoginWithPassword("13800000001", "demo1234"));
    const UserInfo& user = client.User();
    EXPECT_EQ(client.LoggedIn(), 1);
    EXPECT_EQ(user.token.size(), 32u);
    EXPECT_EQ(user.id, "10001");
    EXPECT_EQ(user.nickname, "小美优选");
    EXPECT_EQ(user.status, 1);
    EXPECT_EQ(user.level, 5);
    EXPECT_EQ(user.verify_status, 1);
    EXPECT_EQ(user.verify_type, 1);
    EXPECT_EQ(user.mobile, "13800000001");
    EXPECT_EQ(user.email, "host1@example.com");
    EXPECT_EQ(user.reg_time, 1735689600);
    // The record keeps two forms of the avatar: the path as the platform sent it, and the local
    // copy, named after the last segment of that path and placed in the head folder.
    EXPECT_EQ(user.avatar, "/images/avatar-10001.png");
    EXPECT_EQ(user.avatarFile, home.Path() + "head/avatar-10001.png");
    EXPECT_EQ(ReadFileBytes(user.avatarFile), ReadFileBytes(kSimData + "/images/avatar-10001.png"));
}

TEST_F(SimulatorTest, CodeRequestAndCodeLogin) {
    ASSERT_TRUE(client.RequestCode("13800000002"));
    // The platform's own text is passed on unchanged, with the middle of the number masked: the
    // first three and the last four digits stay.
    EXPECT_EQ(client.CodeMessage(), "验证码已发送至138****0002");
    ASSERT_TRUE(client.LoginWithCode("13800000002", "5678"));
    EXPECT_EQ(client.User().nickname, "阿杰数码");
}

// One request that must fail, with the code and message the client has to report afterwards;
// `what` only labels a failure.
struct RefusalCase {
    const char* what;
    std::function<bool(CClientContext&)> call;
    int code;
    const char* message;
};

TEST_F(SimulatorTest, RefusalsCarryThePlatformsCodeAndMessage) {
    // All six run on one client that never logs in, so the last two go out without a token. Each
    // code or message check reads what the latest call left, as the client keeps a single last
    // error.
    const RefusalCase cases[] = {
        {"wrong password", [](auto& c) { return c.LoginWithPassword("13800000001", "nope"); },
         40001, "密码错误"},
        {"wrong code", [](auto& c) { return c.LoginWithCode("13800000001", "000000"); }, 40002,
         "验证码错误"},
        {"unknown account", [](auto& c) { return c.LoginWithPassword("13999999999", "x"); }, 40400,
         "账号不存在"},
        {"code for an unknown account", [](auto& c) { return c.RequestCode("13999999999"); }, 40400,
         "账号不存在"},
        {"rooms without a token",
         [](auto& c) {
             std::vector<UserLivesElement> lives;
             return c.GetNickServerLives(lives);
         },
         40100, "请先登录"},
        {"live start without a token", [](auto& c) { return c.GetNickServerLivePlayer("501"); },
         40100, "请先登录"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.call(client));
        EXPECT_EQ(client.LastErrorCode(), c.code);
        EXPECT_EQ(client.LastErrorMessage(), c.message);
    }
    EXPECT_EQ(client.LoggedIn(), 0);
}

TEST_F(SimulatorTest, RoomsComeWithTheirImagesAndALiveStartGivesThePushAddress) {
    // The room list and the live start are answered only with a token; without this login both end
    // in 40100, as the refusal test shows.
    ASSERT_TRUE(client.LoginWithPassword("13800000001", "demo1234"));
    std::vector<UserLivesElement> lives;
    ASSERT_TRUE(client.GetNickServerLives(lives));
    ASSERT_EQ(lives.size(), 3u);
    const UserLivesElement& first = lives[0];
    EXPECT_EQ(first.id, "501");
    EXPECT_EQ(first.title, "春季新品首发");
    EXPECT_EQ(first.desc, "新款春装限时特惠");
    EXPECT_EQ(first.live_at, "2026-01-05 20:00:00");
    EXPECT_EQ(first.people_num, 128);
    EXPECT_EQ(first.share_num, 12);
    EXPECT_EQ(lives[1].access_type, 1);
    EXPECT_EQ(lives[1].access_money, 6);
    // After the list call, cover and logo hold local file paths and no longer the server's, so a
    // caller can open them directly.
    EXPECT_EQ(first.cover, home.Path() + "head/cover-501.png");
    EXPECT_EQ(first.logo, home.Path() + "head/logo-501.png");
    EXPECT_EQ(ReadFileBytes(lives[1].cover), ReadFileBytes(kSimData + "/images/cover-502.png"));
    EXPECT_EQ(client.Rooms().size(), 3u);
    // The client keeps its own list of the rooms too, and that one carries the local image paths
    // as well.
    EXPECT_EQ(client.Rooms()[1].logo, lives[1].logo);
    EXPECT_EQ(lives[2].title, "每日鲜果直送");
    EXPECT_EQ(ReadFileBytes(lives[2].logo), ReadFileBytes(kSimData + "/images/logo-503.png"));

    ASSERT_TRUE(client.GetNickServerLivePlayer("502"));
    EXPECT_EQ(client.RtmpPush(), kPushBase + "/room502");
    EXPECT_EQ(client.ImGroupId(), "group502");

    // A room of another host, and an id that tries to leave its path segment.
    for (const char* room : {"601", "../../account/code", "501?x=1"}) {
        // Unescaped, "501?x=1" would start the existing room 501, and "../../account/code" would
        // climb from /v1/live/start/ to /v1/account/code. Getting 40410 for them, as for the
        // foreign room 601, shows that the whole text arrived as one unknown room id.
        SCOPED_TRACE(room);
        EXPECT_FALSE(client.GetNickServerLivePlayer(room));
        EXPECT_EQ(client.LastErrorCode(), 40410);
    }
}

TEST_F(SimulatorTest, StringsArriveInTheEightBitCharset) {
    ASSERT_TRUE(SetAnsiCharset("GBK"));
    // Results go into locals first, and the charset is put back before they are checked. A failing
    // ASSERT leaves the test at once, and GBK would then stay set for the tests that follow.
    bool loggedIn = client.LoginWithPassword("13800000001", "demo1234");
    std::string nickname = client.User().nickname;
    bool refused = client.LoginWithPassword("13800000001", "nope");
    SetAnsiCharset("");
    ASSERT_TRUE(loggedIn);
    EXPECT_EQ(nickname, ConvertCharset("小美优选", "UTF-8", "GBK"));
    // `refused` holds the return value of the login with the wrong password, so false is the
    // expected refusal.
    EXPECT_FALSE(refused);
    // Read after the charset was put back and still in GBK: the message is converted when the
    // reply arrives, not when it is asked for.
    EXPECT_EQ(client.LastErrorMessage(), ConvertCharset("密码错误", "UTF-8", "GBK"));
}

TEST_F(SimulatorTest, LoginSucceedsWhenTheImageServerIsDown) {
    // Images have an address setting of their own, so this takes away the image server while the
    // API stays reachable. The login must succeed with an empty avatarFile and the platform's path
    // still in avatar.
    home.SetSetting("imageaddr", DeadServerUrl());
    ASSERT_TRUE(client.LoginWithPassword("13800000001", "demo1234"));
    EXPECT_EQ(client.LoggedIn(), 1);
    EXPECT_EQ(client.User().avatarFile, "");
    EXPECT_EQ(client.User().avatar, "/images/avatar-10001.png");
}

TEST_F(SimulatorTest, RoomsWhoseImagesFailStillList) {
    std::string data = home.Path() + "rooms.json";
    // Room 1 has a cover the server lacks and a logo it has; room 2 has a missing cover and no
    // logo member at all. A failed image and an absent one both end as an empty path, and the room
    // stays in the list.
    WriteFileBytes(data, R"({"accounts":[{"mobile":"1","password":"p","code":"1",
        "account":{"id":"9","avatar":"/images/avatar-10001.png"},
        "rooms":[{"id":"1","title":"a","cover":"/images/gone-1.png","logo":"/images/logo-501.png"},
                 {"id":"2","title":"b","cover":"/images/gone-2.png"}]}]})");
    // Assigning a new process to the pointer would start it before the old one is destroyed; the
    // reset ends the old one first.
    sim.reset();
    Start(data);
    ASSERT_TRUE(client.LoginWithPassword("1", "p"));
    std::vector<UserLivesElement> lives;
    ASSERT_TRUE(client.GetNickServerLives(lives));
    ASSERT_EQ(lives.size(), 2u);
    EXPECT_EQ(lives[0].cover, "");
    EXPECT_EQ(lives[1].cover, "");
    EXPECT_EQ(lives[0].logo, home.Path() + "head/logo-501.png");
    EXPECT_EQ(lives[1].logo, "");
    EXPECT_EQ(lives[1].title, "b");
}

TEST_F(SimulatorTest, EveryRoomOfALongListGetsItsOwnImages) {
    // More rooms than downloads run at once; every third cover is missing on the server.
    std::string rooms;
    // Rooms 0, 3, 6 and 9 get the missing cover, rooms 1, 5 and 7 get cover-502, and rooms 2, 4
    // and 8 get cover-501. Since the files repeat, several downloads end in the same local file,
    // and all ten share one logo.
    for (int i = 0; i < 10; ++i) {
        std::string cover = i % 3 == 0 ? "/images/gone.png"
                                       : "/images/cover-50" + std::to_string(1 + i % 2) + ".png";
        rooms += std::string(i ? "," : "") + R"({"id":")" + std::to_string(i) + R"(","cover":")" +
                 cover + R"(","logo":"/images/logo-601.png"})";
    }
    std::string data = home.Path() + "rooms.json";
    WriteFileBytes(data, R"({"accounts":[{"mobile":"1","password":"p","code":"1",
        "account":{"id":"9"},"rooms":[)" +
                             rooms + "]}]}");
    sim.reset();
    Start(data);
    ASSERT_TRUE(client.LoginWithPassword("1", "p"));
    std::vector<UserLivesElement> lives;
    ASSERT_TRUE(client.GetNickServerLives(lives));
    ASSERT_EQ(lives.size(), 10u);
    // The list has to keep the server's order and pair each path with its own room, whichever
    // download finishes first.
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lives[i].id, std::to_string(i));
        std::string cover = "head/cover-50" + std::to_string(1 + i % 2) + ".png";
        EXPECT_EQ(lives[i].cover, i % 3 == 0 ? "" : home.Path() + cover);
        EXPECT_EQ(lives[i].logo, home.Path() + "head/logo-601.png");
    }
    // Three rooms stored this same file, so its bytes must be whole after repeated writes, not
    // merely present.
    EXPECT_EQ(ReadFileBytes(lives[1].cover), ReadFileBytes(kSimData + "/images/cover-502.png"));
}

TEST_F(SimulatorTest, AClientWithoutThePlatformsKeyIsRefused) {
    // The account and password are right here, so the refusal can come only from the key.
    home.SetSetting("clientkey", "somebody-else");
    EXPECT_FALSE(client.LoginWithPassword("13800000001", "demo1234"));
    EXPECT_EQ(client.LastErrorCode(), 40300);
    EXPECT_EQ(client.LoggedIn(), 0);
}

TEST(PlatformSimulator, RefusesToStartOnABadDataFile) {
    TempAppDir home;
    const std::pair<const char*, const char*> files[] = {
        {"not JSON", "{\"accounts\":[}"},
        {"no accounts", "{\"rooms\":[]}"},
        {"account without a password", R"({"accounts":[{"mobile":"1","code":"1","account":{}}]})"},
        {"room without an id", R"({"accounts":[{"mobile":"1","password":"p","code":"1",
            "account":{},"rooms":[{"title":"t"}]}]})"},
        {"viewers not an array", R"({"accounts":[],"viewers":{"type":18}})"},
        {"a viewer message not an object", R"({"accounts":[],"viewers":["hi"]})"},
    };
    for (const auto& [what, text] : files) {
        SCOPED_TRACE(what);
        WriteFileBytes(home.Path() + "bad.json", text);
        // The process is local to the loop body, so it is gone before the next round overwrites
        // bad.json.
        SimProcess sim({"--data", home.Path() + "bad.json"});
        EXPECT_FALSE(sim.Started());
    }
    SimProcess missing({"--data", home.Path() + "missing.json"});
    EXPECT_FALSE(missing.Started());
}

TEST(ClientContext, ADeadPlatformFailsWithoutAnError) {
    TempAppDir home;
    home.SetSetting("apiaddr", DeadServerUrl());
    CClientContext client;
    std::vector<UserLivesElement> lives;
    EXPECT_FALSE(client.LoginWithPassword("1", "p"));
    EXPECT_FALSE(client.RequestCode("1"));
    EXPECT_FALSE(client.GetNickServerLives(lives));
    EXPECT_FALSE(client.GetNickServerLivePlayer("1"));
    // A code comes only from a reply. With no connection all four calls return false and leave the
    // code at 0 and the message empty, so a caller has to look at the return value, not at the
    // code.
    EXPECT_EQ(client.LastErrorCode(), 0);
    EXPECT_EQ(client.LastErrorMessage(), "");
    EXPECT_EQ(client.LoggedIn(), 0);
}

// Against replies the test writes itself, for shapes the simulator never sends.
class CannedReplyTest : public testing::Test {
protected:
    void SetUp() override {
        home.SetSetting("apiaddr", server.Url());
        // API and images share one server here, so a catch-all reply also answers image downloads.
        home.SetSetting("imageaddr", server.Url());
    }

    void ReplyEverywhere(const std::string& body, int status = 200,
                         const std::string& type = "application/json") {
        // A reply set for an exact path wins over "*". SetLastError depends on that, as it is
        // called while a catch-all from an earlier round is still in place.
        server.SetReply("*", RawHttpServer::Whole(body, status, type));
    }

    // Leaves a known last error behind, to see whether a later failure touches it.
    void SetLastError() {
        // The room "err" is used nowhere else, so this reply never answers the request under test,
        // which starts room "7".
        server.SetReply("/v1/live/start/err?simple=1",
                        RawHttpServer::Whole(R"({"api_code":777,"api_msg":"m"})"));
        ASSERT_FALSE(client.GetNickServerLivePlayer("err"));
        ASSERT_EQ(client.LastErrorCode(), 777);
    }

    TempAppDir home;
    RawHttpServer server;
    CClientContext client;
};

using Request = std::function<bool(CClientContext&)>;
// One call for each kind of request, so that rules common to all of them are checked on all of
// them. The arguments hardly matter, because the catch-all reply ignores them.
const std::pair<const char*, Request> kEveryRequest[] = {
    {"password login", [](CClientContext& c) { return c.LoginWithPassword("1", "p"); }},
    {"code login", [](CClientContext& c) { return c.LoginWithCode("1", "c"); }},
    {"code request", [](CClientContext& c) { return c.RequestCode("1"); }},
    {"room list",
     [](CClientContext& c) {
         std::vector<UserLivesElement> lives;
         return c.GetNickServerLives(lives);
     }},
    {"live start", [](CClientContext& c) { return c.GetNickServerLivePlayer("7"); }},
};

TEST_F(CannedReplyTest, ThePlatformsRefusalIsRecordedForEveryRequest) {
    ReplyEverywhere(R"({"api_code":40001,"api_msg":"bad"})");
    for (const auto& [what, request] : kEveryRequest) {
        SCOPED_TRACE(what);
        // A new client for each request, so a 40001 left by the request before cannot pass for
        // this one's.
        CClientContext fresh;
        EXPECT_FALSE(request(fresh));
        EXPECT_EQ(fresh.LastErrorCode(), 40001);
        EXPECT_EQ(fresh.LastErrorMessage(), "bad");
    }
}

TEST_F(CannedReplyTest, RepliesThatAreNotJson) {
    struct Case {
        const char* what;
        const char* body;
        int status;
        int code; // the last error afterwards: 777 untouched, -1 not JSON
    };
    // Braces decide, not the status. The transport keeps a reply up to its last brace, so the
    // first page becomes empty and touches nothing, while the second still leaves text that fails
    // to parse. The array loses its closing bracket the same way: [{"api_code":200} is left.
    const Case cases[] = {
        {"HTML page without braces", "<html><body>Service Unavailable</body></html>", 503, 777},
        {"HTML page with braces", "<html><style>b{x:1}</style></html>", 500, -1},
        {"broken JSON", R"({"api_code":200,})", 200, -1},
        {"a JSON array", R"([{"api_code":200}])", 200, -1},
    };
    for (const auto& c : cases) {
        for (const auto& [what, request] : kEveryRequest) {
            SCOPED_TRACE(std::string(c.what) + ", " + what);
            // Planted again in every round, since a round that expects -1 overwrites the 777. The
            // catch-all is set afterwards and does not disturb it.
            SetLastError();
            ReplyEverywhere(c.body, c.status, "text/html");
            EXPECT_FALSE(request(client));
            EXPECT_EQ(client.LastErrorCode(), c.code);
            // Text that is not JSON also clears the message, so the "m" from before does not stay
            // beside the -1.
            EXPECT_EQ(client.LastErrorMessage(), c.code == -1 ? "" : "m");
        }
    }
}

// In GBK the second byte of 乗 is a backslash: it must not escape the quote after it.
TEST_F(CannedReplyTest, TextsEndingInABackslashByteInTheEightBitCharsetStillParse) {
    ReplyEverywhere(R"({"api_code":200,"token":"t","account":{"nickname":"乗",
        "avatar":""}})");
    // The reply itself is UTF-8, so parsing has to come before conversion to GBK. Both ways into
    // the client are tried: a member of the account and the refusal's message.
    ASSERT_TRUE(SetAnsiCharset("GBK"));
    const bool loggedIn = client.LoginWithPassword("1", "p");
    const std::string nickname = client.User().nickname;
    ReplyEverywhere(R"({"api_code":40001,"api_msg":"乗"})");
    const bool refused = client.LoginWithPassword("1", "p");
    SetAnsiCharset("");
    ASSERT_TRUE(loggedIn);
    EXPECT_EQ(nickname, "\x81\x5c");
    EXPECT_FALSE(refused);
    EXPECT_EQ(client.LastErrorCode(), 40001);
    EXPECT_EQ(client.LastErrorMessage(), "\x81\x5c");
}

TEST_F(CannedReplyTest, LoginReadsOnlyMembersOfTheirOwnKind) {
    // The id is a number where text is expected and gives "", the level is text where a number is
    // expected and gives 0, and 2.9 is cut to 2. None of this fails the login.
    ReplyEverywhere(R"({"api_code":200,"token":"t","account":{"id":7,"nickname":"n",
        "status":1,"level":"5","reg_time":2.9,"avatar":"/a/b.png"}})");
    ASSERT_TRUE(client.LoginWithPassword("1", "p"));
    EXPECT_EQ(client.User().token, "t");
    EXPECT_EQ(client.User().id, "");
    EXPECT_EQ(client.User().nickname, "n");
    EXPECT_EQ(client.User().status, 1);
    EXPECT_EQ(client.User().level, 0);
    EXPECT_EQ(client.User().reg_time, 2);
    // The avatar is fetched from the image server: here the same server, whose catch-all
    // reply is this JSON text, so the "image" is that text.
    EXPECT_EQ(client.User().avatarFile, home.Path() + "head/b.png");

    // A second login reply without an account clears what the first one filled in.
    ReplyEverywhere(R"({"api_code":200,"token":"u","account":[1]})");
    ASSERT_TRUE(client.LoginWithCode("1", "c"));
    EXPECT_EQ(client.User().token, "u");
    EXPECT_EQ(client.User().nickname, "");
    EXPECT_EQ(client.User().avatarFile, "");
}

TEST_F(CannedReplyTest, RequestsAreSentAsThePlatformExpects) {
    // One reply serves all four requests: login takes the token, the code request the text in
    // data, and the room list finds no array there and comes out empty. The live start lacks its
    // push address, so its result is not checked, only what was sent.
    ReplyEverywhere(R"({"api_code":200,"token":"tok-1","data":"sent"})");
    ASSERT_TRUE(client.LoginWithPassword("13800000001", "pw"));
    ASSERT_TRUE(client.RequestCode("13800000001"));
    std::vector<UserLivesElement> lives;
    ASSERT_TRUE(client.GetNickServerLives(lives));
    client.GetNickServerLivePlayer("a b/c");

    auto requests = server.Requests();
    // Exactly four also means that no image was asked for, as the reply names none.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].Target(), "/v1/account/login");
    EXPECT_EQ(requests[0].body, BuildFormBody({{"mobile", "13800000001"}, {"password", "pw"}}));
    EXPECT_EQ(requests[1].Target(), "/v1/account/code");
    EXPECT_EQ(requests[1].body, BuildFormBody({{"mobile", "13800000001"}, {"usage", "0"}}));
    EXPECT_EQ(requests[2].head.substr(0, 18), "GET /v1/live/list ");
    EXPECT_EQ(requests[3].head.substr(0, 5), "POST ");
    // The space and the slash of "a b/c" are percent-encoded, which keeps the id within one path
    // segment.
    EXPECT_EQ(requests[3].Target(), "/v1/live/start/a%20b%2Fc?simple=1");
    EXPECT_EQ(requests[3].body, "");
    // The list and the live start carry the token bare, with no scheme word before it.
    for (int i : {2, 3}) {
        auto lines = requests[i].HeaderLines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "Authorization: tok-1"), lines.end());
    }
}

TEST_F(CannedReplyTest, LiveStartNeedsBothThePushAddressAndTheGroup) {
    server.SetReply("/v1/live/start/7?simple=1",
                    RawHttpServer::Whole(
                        R"({"api_code":200,"im_group_id":"g","rtmp_push":"rtmp://h/live/s"})"));
    ASSERT_TRUE(client.GetNickServerLivePlayer("7"));

    SetLastError();
    server.SetReply("/v1/live/start/7?simple=1",
                    RawHttpServer::Whole(R"({"api_code":200,"im_group_id":"g2","rtmp_push":""})"));
    // An empty push address makes the start fail although api_code is 200. The last error stays at
    // the planted 777, yet the new group g2 is already stored.
    EXPECT_FALSE(client.GetNickServerLivePlayer("7"));
    EXPECT_EQ(client.LastErrorCode(), 777);
    EXPECT_EQ(client.ImGroupId(), "g2");

    // Members missing from a reply keep the values of the earlier start.
    server.SetReply("/v1/live/start/7?simple=1",
                    RawHttpServer::Whole(R"({"api_code":200,"rtmp_push":"rtmp://h/live/t"})"));
    EXPECT_TRUE(client.GetNickServerLivePlayer("7"));
    EXPECT_EQ(client.ImGroupId(), "g2");

    // A reply that is not JSON clears both.
    server.SetReply("/v1/live/start/7?simple=1", RawHttpServer::Whole("{oops}"));
    EXPECT_FALSE(client.GetNickServerLivePlayer("7"));
    EXPECT_EQ(client.ImGroupId(), "");
    EXPECT_EQ(client.RtmpPush(), "");
}

TEST_F(CannedReplyTest, RoomListShapes) {
    struct Case {
        const char* what;
        const char* body;
        bool succeeds;
        size_t rooms;
    };
    // One element that is no object empties the whole list, but the call still succeeds. Objects
    // with wrong or missing members stay as rooms.
    const Case cases[] = {
        {"no data member", R"({"api_code":200})", true, 0},
        {"data not an array", R"({"api_code":200,"data":{"id":"1"}})", true, 0},
        {"an element that is not an object", R"({"api_code":200,"data":[{"id":"1"},2]})", true, 0},
        {"elements of any shape", R"({"api_code":200,"data":[{"id":1},{}]})", true, 2},
        {"refused with rooms", R"({"api_code":500,"data":[{"id":"1"}]})", false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.SetReply("/v1/live/list", RawHttpServer::Whole(c.body));
        // Starts with three entries, so the expected counts also prove that the list is replaced
        // and not appended to.
        std::vector<UserLivesElement> lives(3);
        EXPECT_EQ(client.GetNickServerLives(lives), c.succeeds);
        EXPECT_EQ(lives.size(), c.rooms);
        // A refusal fills the caller's list but empties the client's own: the case before it left
        // two rooms there, and 0 is expected after it.
        EXPECT_EQ(client.Rooms().size(), c.succeeds ? c.rooms : 0u);
    }
}

} // namespace
