// Escaping of typed chat text and decoding of received text, checked against our own JSON
// parser so what is sent is what a receiver reads.
#include "im/chat_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/text_convert.h"
#include "net/json.h"

namespace {

// Sets the 8-bit charset for one test and restores the locale's afterwards.
struct ScopedCharset {
    explicit ScopedCharset(const char* name) { EXPECT_TRUE(SetAnsiCharset(name)); }
    ~ScopedCharset() { SetAnsiCharset(""); }
};

// The body as a JSON string value, through the parser the receivers use.
std::string ParsedBody(const std::string& body) {
    return Json::Parse("\"" + body + "\"").AsString();
}

TEST(ChatTextTest, EscapesWhatWouldBreakTheString) {
    struct Case {
        std::string text, body;
    };
    const Case cases[] = {
        {"hi", "hi"},
        {R"(say "hi")", R"(say \"hi\")"},
        {R"(C:\dir\n)", R"(C:\\dir\\n)"},
        {"a\nb\tc\rd\be\ff", R"(a\nb\tc\rd\be\ff)"},
        {std::string("nul\0x", 5), R"(nul\u0000x)"},
        {"\x01\x1f\x7f", R"(\u0001\u001f\u007f)"},
        {"/ and \xe5\xbc\xa0", "/ and \xe5\xbc\xa0"}, // slash and UTF-8 stay
        {R"(", "type": 1, "x": ")", R"(\", \"type\": 1, \"x\": \")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(EscapeJsonText(c.text), c.body);
        // Our parser accepts every escaped body, and decoding gives the text back.
        EXPECT_EQ(ParsedBody(c.body), c.body);
        std::string decoded = DecodeJsonEscapes(c.body);
        if (c.text.find('\0') == std::string::npos) {
            EXPECT_EQ(decoded, c.text);
        }
    }
}

TEST(ChatTextTest, DecodesEveryStandardEscape) {
    struct Case {
        std::string body, text;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {R"(\"q\" \\ \/)", R"("q" \ /)"},
        {R"(\b\f\n\r\t)", "\b\f\n\r\t"},
        {R"(\u5f20\u4e09)", "\xe5\xbc\xa0\xe4\xb8\x89"},
        {R"(\u0041\u00e9)", "A\xc3\xa9"},
        {R"(\ud83d\ude00!)", "\xf0\x9f\x98\x80!"}, // a surrogate pair is one character
        {R"(\ud83d alone)", "? alone"},
        {R"(\ude00)", "?"},
        {R"(\u0000)", "?"},
        // Not escapes: kept as they stand.
        {R"(\x \u12G4 \u12)", R"(\x \u12G4 \u12)"},
        {"end\\", "end\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(DecodeJsonEscapes(c.body), c.text);
    }
}

TEST(ChatTextTest, RandomTextsRoundTripThroughTheParser) {
    std::mt19937 random(12345);
    for (int round = 0; round < 2000; ++round) {
        std::string text(random() % 40, ' ');
        for (char& c : text)
            c = static_cast<char>(random() % 128 == 0 ? 0x7F : random() % 128);
        std::string body = EscapeJsonText(text);
        ASSERT_NO_THROW(ParsedBody(body)) << body;
        std::string decoded = DecodeJsonEscapes(body);
        // \u0000 is the one escape that does not come back (it would end C strings).
        std::string expected = text;
        for (char& c : expected)
            if (c == '\0')
                c = '?';
        ASSERT_EQ(decoded, expected);
    }
}

TEST(ChatTextTest, GbkTrailByteBackslashIsNotAnEscape) {
    ScopedCharset gbk("GBK");
    // U+4E57 is 81 5C in GBK: its trail byte is a backslash. Followed by "n" it must not
    // become a line break, nor be doubled when escaped.
    const std::string gbkChar = "\x81\x5c";
    ASSERT_EQ(Utf8ToAnsi("\xe4\xb9\x97"), gbkChar);
    EXPECT_EQ(DecodeJsonEscapesAnsi(gbkChar + "n"), gbkChar + "n");
    EXPECT_EQ(DecodeJsonEscapesAnsi(gbkChar + R"(\"x)"), gbkChar + "\"x");
    EXPECT_EQ(EscapeJsonTextAnsi(gbkChar + "\""), gbkChar + "\\\"");
    // Escapes decoded into a character of the charset.
    EXPECT_EQ(DecodeJsonEscapesAnsi(R"(\u5f20)"), Utf8ToAnsi("\xe5\xbc\xa0"));
}

} // namespace
