// Splits HLSL text into the tokens the shader processor works on.
//
// Comments and whitespace separate tokens; words are runs of letters, digits and '_';
// brackets, braces and ';' stand alone; quoted strings are one token; other characters
// form operator tokens ("+=", "<<=", "&&"). Numbers keep their suffixes and exponents
// (1.5f, 2.0e-4) and hexadecimal numbers come out as their signed decimal text. A comment
// or string that never ends ends the token stream.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class ShaderTokenizer {
public:
    explicit ShaderTokenizer(std::string_view text) : text(text) {}

    // The next token; with bPeek the position stays where it was. False at the end.
    bool GetNextToken(std::string& token, bool bPeek = false);
    // Peeks ahead, passing over whole brace and parenthesis groups, until `token` comes;
    // with bConsume it is read too. False when the text ends first.
    bool GotoToken(std::string_view token, bool bConsume);
    // Reads past the closing brace or parenthesis of a group whose opener was just read.
    bool SkipGroup(char opener);

    size_t GetPos() const { return pos; }
    void SetPos(size_t newPos) { pos = newPos; }

private:
    bool SkipWhitespaceAndComments();
    bool ReadWord(std::string& token);
    void ReadNumber(std::string& token);

    std::string_view text;
    size_t pos = 0;
};

// Helpers of the processor for reading values out of tokens.
bool TokenToInt(const std::string& token, int& value);
bool TokenToFloat(const std::string& token, float& value);
