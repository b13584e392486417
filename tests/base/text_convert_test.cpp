#include "base/text_convert.h"

#include <gtest/gtest.h>

namespace {

// Runs a test body with the 8-bit charset set, restoring the locale's afterwards.
class Charset {
public:
    explicit Charset(const char* name) { EXPECT_TRUE(SetAnsiCharset(name)); }
    ~Charset() { SetAnsiCharset(""); }
};

TEST(TextConvert, GbkRoundTrip) {
    Charset gbk("GBK");
    const std::string utf8 = "中文 abc";
    std::string ansi = Utf8ToAnsi(utf8);
    EXPECT_EQ(ansi, "\xD6\xD0\xCE\xC4 abc");
    EXPECT_EQ(AnsiToUtf8(ansi), utf8);
}

TEST(TextConvert, EmptyAndUnrepresentable) {
    Charset gbk("GBK");
    EXPECT_EQ(Utf8ToAnsi(""), "");
    EXPECT_EQ(AnsiToUtf8(""), "");
    // The four bytes of the emoji give one question mark, not four. The literal is split because b
    // is a hex digit and would be taken into the escape before it.
    EXPECT_EQ(Utf8ToAnsi("a\xF0\x9F\x98\x80"
                         "b"),
              "a?b")
        << "an emoji has no GBK form";
    EXPECT_EQ(Utf8ToAnsi("a\xFF"
                         "b"),
              "a?b")
        << "a broken UTF-8 byte";
}

TEST(TextConvert, UnknownCharsetIsRefused) {
    std::string before = GetAnsiCharset();
    EXPECT_FALSE(SetAnsiCharset("NO-SUCH-CHARSET"));
    EXPECT_EQ(GetAnsiCharset(), before);
}

struct EscapeCase {
    const char* charset;
    const char* in;
    const char* out;
};

class DecodeEscapes : public testing::TestWithParam<EscapeCase> {};

TEST_P(DecodeEscapes, Decodes) {
    const EscapeCase& c = GetParam();
    Charset cs(c.charset);
    EXPECT_EQ(DecodeUnicodeEscapes(c.in), c.out);
}

INSTANTIATE_TEST_SUITE_P(Table, DecodeEscapes,
                         testing::Values(EscapeCase{"GBK", "abc\\u4e2d", "abc\xD6\xD0"},
                                         EscapeCase{"UTF-8", "abc\\u4e2d", "abc\xE4\xB8\xAD"},
                                         EscapeCase{"GBK", "\\u5f20\\u4e09", "\xD5\xC5\xC8\xFD"},
                                         EscapeCase{"GBK", "plain \xD6\xD0 text \\n",
                                                    "plain \xD6\xD0 text \\n"},
                                         EscapeCase{"GBK", "tail\\u4e", "tail\\u4e"},
                                         EscapeCase{"GBK", "bad\\u12G4", "bad\\u12G4"},
                                         EscapeCase{"GBK", "pair\\ud83d\\ude00", "pair??"},
                                         EscapeCase{"GBK", "\\u0041\\u0e01", "A?"}));

} // namespace
