// Received payloads to window messages, the notice texts the chat panel shows for them,
// and the text of an outgoing message.
#include "im/dms_message.h"

#include <gtest/gtest.h>

#include <string>

#include "base/text_convert.h"
#include "im/chat_notice.h"
#include "im/chat_text.h"
#include "net/json.h"
#include "recording_window.h"

namespace {

// Selects an ANSI charset for one scope, so a failing test cannot leave it set for the next one.
// The destructor sets a fixed charset and not the one found before, so nesting two of these would
// not bring the outer one back.
struct ScopedCharset {
    // EXPECT and not ASSERT, because a fatal gtest assertion cannot be used in a constructor. If
    // the charset is refused, the failure is recorded and the test body still runs.
    explicit ScopedCharset(const char* name) { EXPECT_TRUE(SetAnsiCharset(name)); }
    ~ScopedCharset() { SetAnsiCharset(""); }
};

TEST(DmsMessageTest, ReadsTheMembersOfTheirKindOnly) {
    DmsMessage m =
        ParseDmsMessage(R"({"type":25,"s_level":7.9,"s_vip":1,"s_uid":"9","s_nick":"\u5f20\u4e09",)"
                        R"("s_avatar":"/a/b.png","extra":"8.88","unknown":[1,2]})");
    EXPECT_EQ(m.type, 25);
    EXPECT_EQ(m.s_level, 7); // AsInt truncates
    EXPECT_EQ(m.s_vip, 1);
    EXPECT_EQ(m.s_uid, "9");
    EXPECT_EQ(m.s_nick, R"(\u5f20\u4e09)"); // escapes kept until display
    EXPECT_EQ(m.s_avatar, "/a/b.png");
    EXPECT_EQ(m.extra, "8.88");

    // Another kind leaves the default.
    m = ParseDmsMessage(R"({"type":"2","s_level":"3","s_uid":9,"s_nick":null,"extra":true})");
    // Nothing is coerced between kinds: the string "2" does not become the number 2, and the
    // number 9 does not become the string "9". The result is a new record, so the 25 and "9" of
    // the first payload do not show through.
    EXPECT_EQ(m.type, 0);
    EXPECT_EQ(m.s_level, 0);
    EXPECT_EQ(m.s_uid, "");
    EXPECT_EQ(m.s_nick, "");
    EXPECT_EQ(m.extra, "");
}

TEST(DmsMessageTest, StringsAreConvertedToTheCharset) {
    ScopedCharset gbk("GBK");
    DmsMessage m = ParseDmsMessage("{\"s_nick\":\"\xe5\xbc\xa0\xe4\xb8\x89\",\"extra\":\"\xff\"}");
    EXPECT_EQ(m.s_nick, "\xd5\xc5\xc8\xfd"); // 张三 in GBK
    EXPECT_EQ(m.extra, "?");                 // invalid UTF-8
}

// Each payload is dispatched into a window of its own. A case without a message id expects both a
// false return and an empty window, so a dropped payload cannot leave a partial post behind.
TEST(DmsMessageTest, DispatchPostsTheFourTypesAndDropsTheRest) {
    struct Case {
        const char* name;
        std::string payload;
        std::optional<WindowMessage> posted;
    };
    // The text alone is as long as the limit, so the JSON around it is what takes the payload
    // over.
    const std::string huge(kMaxDmsPayloadBytes, 'x');
    const Case cases[] = {
        {"gift", R"({"type":1,"s_uid":"9","extra":"rose"})", WindowMessage::GiftNotice},
        {"bullet", R"({"type":2,"s_uid":"9","s_nick":"a","extra":"hi"})",
         WindowMessage::BulletChat},
        {"chat", R"({"type":18,"s_uid":"9","extra":"hi"})", WindowMessage::ChatMessage},
        {"red packet", R"({"type":25,"s_uid":"9","extra":"5"})", WindowMessage::RedPacketNotice},
        {"type as a fraction", R"({"type":2.5,"s_uid":"9","extra":"hi"})",
         WindowMessage::BulletChat},
        {"spaced and with other members",
         " {\"z\":{},\"type\":18,\"s_uid\":\"1\",\"extra\":\"x\"} ", WindowMessage::ChatMessage},
        {"type 7", R"({"type":7,"s_uid":"9","extra":"hi"})", std::nullopt},
        {"no type", R"({"s_uid":"9","extra":"hi"})", std::nullopt},
        {"empty extra", R"({"type":18,"s_uid":"9","extra":""})", std::nullopt},
        {"no s_uid", R"({"type":18,"extra":"hi"})", std::nullopt},
        {"number as s_uid", R"({"type":18,"s_uid":9,"extra":"hi"})", std::nullopt},
        {"number as extra", R"({"type":18,"s_uid":"9","extra":5})", std::nullopt},
        {"empty payload", "", std::nullopt},
        {"not JSON", "hello", std::nullopt},
        {"truncated", R"({"type":18,"s_uid":"9","extra":"hi")", std::nullopt},
        {"trailing text", R"({"type":18,"s_uid":"9","extra":"hi"} x)", std::nullopt},
        {"array", R"([{"type":18,"s_uid":"9","extra":"hi"}])", std::nullopt},
        {"string", R"("{\"type\":18}")", std::nullopt},
        {"raw control character", "{\"type\":18,\"s_uid\":\"9\",\"extra\":\"a\tb\"}", std::nullopt},
        {"too large", R"({"type":18,"s_uid":"9","extra":")" + huge + "\"}", std::nullopt},
        {"deep nesting", std::string(20000, '[') + std::string(20000, ']'), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingWindow window;
        EXPECT_EQ(DispatchDmsPayload(c.payload, window), c.posted.has_value());
        auto posted = window.Posted();
        // Fatal, because posted[0] is read right after it.
        ASSERT_EQ(posted.size(), c.posted ? 1u : 0u);
        if (c.posted) {
            EXPECT_EQ(posted[0].id, *c.posted);
            ASSERT_NE(posted[0].Record(), nullptr);
            EXPECT_FALSE(posted[0].Record()->s_uid.empty());
        }
    }
}

// C3 opens a two-byte sequence but 28 is no continuation byte, and FF never occurs in UTF-8. The
// test fixes only that the valid "a" survives and that no raw FF is left, not how many replacement
// characters appear.
TEST(DmsMessageTest, InvalidUtf8IsShownAsReplacementCharacters) {
    RecordingWindow window;
    ASSERT_TRUE(
        DispatchDmsPayload("{\"type\":18,\"s_uid\":\"9\",\"extra\":\"a\xc3\x28\xff\"}", window));
    // Posted() returns a temporary copy of the list, yet the pointer stays good after this
    // statement: the window's own list shares ownership of the payload.
    const DmsMessage* m = window.Posted().at(0).Record();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->extra.substr(0, 1), "a");
    EXPECT_EQ(m->extra.find('\xff'), std::string::npos);
}

TEST(DmsMessageTest, NoticeTextsByType) {
    struct Case {
        int type;
        const char* nick; // as received, escapes included
        const char* extra;
        const char* title;
        const char* body;
    };
    const Case cases[] = {
        {2, R"(\u5f20\u4e09)", "hi", "弹幕通知", "张三 说:hi "},
        {1, "Ann", "rose", "礼物通知", "Ann 赠送了一个 rose "},
        {25, "Ann", "8.88", "红包通知", "Ann 给您打赏了一个 8.88  大小的红包"},
        {18, "Ann", R"(say \"hi\" \\o\/ \n)", "Ann", "say \"hi\" \\o/ \n"},
        {18, "", "hi", "", "hi"},                     // no nickname: shown empty
        {2, "%s%n", "%s", "弹幕通知", "%s%n 说:%s "}, // formats in texts stay text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        DmsMessage m;
        m.type = c.type;
        m.s_uid = "9";
        m.s_nick = c.nick;
        m.extra = c.extra;
        auto notice = DmsChatNotice(m);
        ASSERT_TRUE(notice.has_value());
        EXPECT_EQ(notice->title, c.title);
        EXPECT_EQ(notice->body, c.body);
        EXPECT_EQ(notice->titleColor, 220u);
        EXPECT_EQ(notice->bodyColor, 0u);
    }
    DmsMessage other;
    other.type = 7;
    EXPECT_FALSE(DmsChatNotice(other).has_value());
}

TEST(DmsMessageTest, NoticeTextsInGbk) {
    ScopedCharset gbk("GBK");
    DmsMessage m;
    m.type = 2;
    m.s_uid = "9";
    m.s_nick = R"(\u5f20\u4e09)";
    m.extra = "hi";
    auto notice = DmsChatNotice(m);
    ASSERT_TRUE(notice.has_value());
    EXPECT_EQ(notice->title, Utf8ToAnsi("弹幕通知"));
    EXPECT_EQ(AnsiToUtf8(notice->body), "张三 说:hi ");
    // Without this check the test would also pass if both conversion functions returned their
    // input unchanged.
    EXPECT_NE(notice->body, "张三 说:hi "); // really converted
}

TEST(DmsMessageTest, JoinedNoticeAndTimeStamp) {
    ChatNotice joined = ChatJoinedNotice();
    EXPECT_EQ(joined.title, "系统通知");
    EXPECT_EQ(joined.body, "聊天室已经进入");
    EXPECT_EQ(joined.titleColor, 15236069u);
    EXPECT_EQ(joined.bodyColor, 13311u);
    std::tm t{};
    t.tm_hour = 9;
    t.tm_min = 7;
    t.tm_sec = 3;
    // One-digit values are padded to two, so 9, 7 and 3 give 09:07:03.
    EXPECT_EQ(ChatTimeStamp(t), "[09:07:03]\n");
}

TEST(DmsMessageTest, SerialisesInKeyOrder) {
    DmsMessage m;
    m.type = 18;
    m.s_level = 3;
    m.s_uid = "10086";
    m.s_nick = R"(\u5f20\u4e09)";
    m.s_avatar = "/head/1.png";
    m.extra = EscapeJsonTextAnsi(R"(say "hi" \o/)");
    EXPECT_EQ(SerializeDmsMessage(m),
              R"({ "extra": "say \"hi\" \\o/", "s_avatar": "/head/1.png", "s_level": 3, )"
              R"("s_nick": "\u5f20\u4e09", "s_uid": "10086", "s_vip": 0, "type": 18 })");
    // And it reads back as the same record.
    DmsMessage back = ParseDmsMessage(SerializeDmsMessage(m));
    EXPECT_EQ(back.type, 18);
    EXPECT_EQ(back.s_level, 3);
    EXPECT_EQ(back.s_uid, m.s_uid);
    EXPECT_EQ(back.s_nick, m.s_nick);
    // Parsing keeps the escapes, so one decode is needed to get back what was typed.
    EXPECT_EQ(DecodeJsonEscapesAnsi(back.extra), R"(say "hi" \o/)");
}

} // namespace
