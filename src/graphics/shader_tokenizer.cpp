/*
 * Cuts shader text into tokens with a cursor over a string it does not own. GetNextToken skips
 * blanks and comments, then picks a rule by the first character: word or number, single bracket,
 * quoted string or operator. GotoToken and SkipGroup are built on it and move the same cursor, so
 * callers can save and restore a position to look ahead. The two conversion functions at the end
 * accept a token only as a whole.
 */
#include "graphics/shader_tokenizer.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "base/strings.h"

namespace {

bool IsWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
bool IsSingle(char c) {
    return c == '(' || c == ')' || c == '[' || c == ']' || c == '{' || c == '}' || c == ';';
}
bool IsQuote(char c) {
    return c == '"' || c == '\'';
}

} // namespace

// True only when the cursor stands on the first character of a token.
bool ShaderTokenizer::SkipWhitespaceAndComments() {
    while (pos < text.size()) {
        char c = text[pos];
        if (IsSpace(c)) {
            ++pos;
        } else if (c == '/' && pos + 1 < text.size() && text[pos + 1] == '/') {
            size_t end = text.find('\n', pos + 2);
            pos = end == std::string_view::npos ? text.size() : end + 1;
        } else if (c == '/' && pos + 1 < text.size() && text[pos + 1] == '*') {
            size_t end = text.find("*/", pos + 2);
            if (end == std::string_view::npos) {
                pos = text.size();
                return false;
            }
            pos = end + 2;
        } else {
            return true;
        }
    }
    return false;
}

bool ShaderTokenizer::ReadWord(std::string& token) {
    size_t start = pos;
    while (pos < text.size() && IsWordChar(text[pos]))
        ++pos;
    token.assign(text.substr(start, pos - start));
    return pos > start;
}

// The token already holds the first run of word characters, such as "1" from "1.5f"; this adds the
// parts that run cannot reach.
void ShaderTokenizer::ReadNumber(std::string& token) {
    if (token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) {
        char* end = nullptr;
        errno = 0;
        unsigned long long v = std::strtoull(token.c_str() + 2, &end, 16);
        // The low 32 bits are read as signed, so "0xFFFFFFFF" becomes "-1". With a suffix or past
        // 64 bits the token stays as written.
        if (end && *end == 0 && errno == 0)
            token = std::to_string(static_cast<int32_t>(static_cast<uint32_t>(v)));
        // Returning in either case keeps a hexadecimal number ending in E from being taken for an
        // exponent below.
        return;
    }
    auto joinFraction = [&] {
        if (pos < text.size() && text[pos] == '.') {
            ++pos;
            token += '.';
            size_t save = pos;
            std::string word;
            // Joins "5f" in "1.5f" and the lone "f" in "2.f". Any other word after the dot is left
            // as the next token.
            if (ReadWord(word) && (IsDigit(word[0]) || word == "f"))
                token += word;
            else
                pos = save;
            return true;
        }
        return false;
    };
    joinFraction();
    // In "2.0e-4" the '-' ends the word at "2.0e"; it is joined only when a digit follows.
    if (!token.empty() && (token.back() == 'e' || token.back() == 'E') && pos + 1 < text.size() &&
        text[pos] == '-' && IsDigit(text[pos + 1])) {
        ++pos;
        std::string word;
        ReadWord(word);
        token += '-';
        token += word;
        joinFraction();
    }
}

bool ShaderTokenizer::GetNextToken(std::string& token, bool bPeek) {
    // A peek reads the token in full and then puts the cursor back here, before any blanks.
    size_t start = pos;
    token.clear();
    if (!SkipWhitespaceAndComments()) {
        if (bPeek)
            pos = start;
        return false;
    }
    char c = text[pos];
    bool ok = true;
    if (IsWordChar(c)) {
        ReadWord(token);
        if (IsDigit(token[0]))
            ReadNumber(token);
    } else if (IsSingle(c)) {
        token.assign(1, c);
        ++pos;
    } else if (IsQuote(c)) {
        size_t end = text.find(c, pos + 1);
        if (end == std::string_view::npos) {
            pos = text.size();
            ok = false;
        } else {
            token.assign(text.substr(pos, end + 1 - pos));
            pos = end + 1;
        }
    } else {
        // Taking one character unconditionally guarantees progress on any input.
        size_t opStart = pos++;
        while (pos < text.size()) {
            char n = text[pos];
            if (IsWordChar(n) || IsSpace(n) || IsQuote(n) || IsSingle(n))
                break;
            // A comment opener ends an operator as whitespace would.
            if (n == '/' && pos + 1 < text.size() && (text[pos + 1] == '/' || text[pos + 1] == '*'))
                break;
            if ((c == '<' || c == '>') && n != '=' && n != '<' && n != '>')
                break;
            // "=-" splits after the '=', so callers can compare with "=" even when no space
            // follows; "==" stays whole.
            if (c == '=' && n != '=')
                break;
            ++pos;
        }
        token.assign(text.substr(opStart, pos - opStart));
    }
    if (bPeek)
        pos = start;
    return ok;
}

bool ShaderTokenizer::SkipGroup(char opener) {
    const char closer = opener == '{' ? '}' : ')';
    // The opener was already read, hence 1. Only brackets of the same kind change the level.
    int level = 1;
    while (SkipWhitespaceAndComments()) {
        char c = text[pos];
        if (c == '"') {
            // Inside a skipped group a string ends at the next quote without a backslash.
            ++pos;
            while (pos < text.size() && !(text[pos] == '"' && text[pos - 1] != '\\'))
                ++pos;
            if (pos >= text.size())
                return false;
            ++pos;
            continue;
        }
        std::string token;
        if (!GetNextToken(token))
            return false;
        if (token.size() == 1 && token[0] == opener)
            ++level;
        else if (token.size() == 1 && token[0] == closer && --level == 0)
            return true;
    }
    return false;
}

bool ShaderTokenizer::GotoToken(std::string_view wanted, bool bConsume) {
    std::string token;
    while (GetNextToken(token, true)) {
        // Compared before any group is skipped, so an opener can itself be wanted. For ';' in "{
        // a; } b;" the match is the one after b.
        if (token == wanted) {
            if (bConsume)
                GetNextToken(token);
            return true;
        }
        GetNextToken(token);
        if (token == "{" || token == "(") {
            if (!SkipGroup(token[0]))
                return false;
        }
    }
    return false;
}

bool TokenToInt(const std::string& token, int& value) {
    if (token.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(token.c_str(), &end, 10);
    // The range check matters where long has 64 bits: "3000000000" converts but does not fit an
    // int. On failure value is untouched.
    if (*end != 0 || errno != 0 || v < INT32_MIN || v > INT32_MAX)
        return false;
    value = static_cast<int>(v);
    return true;
}

bool TokenToFloat(const std::string& token, float& value) {
    if (token.empty())
        return false;
    char* end = nullptr;
    float v = StringToFloat(token.c_str(), &end);
    if (end == token.c_str())
        return false;
    // One f suffix is accepted, so "1.5f" gives 1.5; anything after it rejects the token.
    if (*end == 'f' || *end == 'F')
        ++end;
    if (*end != 0)
        return false;
    value = v;
    return true;
}
