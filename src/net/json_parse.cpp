// The recursive-descent parser behind Json::Parse. Its steps (next, back, skip whitespace)
// fix which character and position a syntax error reports, so they are kept exactly; the
// bulk loops below only skip work where the result is the same.
#include "net/json.h"

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <limits>

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Bytes a string may hold as they are: everything but the quote, the backslash and the
// control characters 0-31. DEL (127) is no control character to JSON, and senders do put
// it raw into chat texts.
bool IsPlainStringByte(char c) {
    auto u = static_cast<unsigned char>(c);
    return u >= 32 && c != '"' && c != '\\';
}

double TextToDouble(const std::string& text) {
    double value = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec == std::errc())
        return value;
    // Beyond the double range from_chars leaves the value alone; strtod gives what the C
    // library gives (infinity, or the nearest subnormal or zero), independent of locale.
    static locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    return strtod_l(text.c_str(), nullptr, cLocale);
}

} // namespace

class JsonParser {
public:
    explicit JsonParser(const char* text) : input(text) {}

    Json ParseDocument() { return ParseValue(false); }

private:
    [[noreturn]] void Fail() const {
        int32_t where = position > std::numeric_limits<int32_t>::max()
                            ? std::numeric_limits<int32_t>::max()
                            : static_cast<int32_t>(position);
        throw Json::UnexpectedTokenException(current, where);
    }

    char Next() {
        if (position >= 0 && input[position] == '\0')
            Fail();
        ++position;
        current = input[position];
        return current;
    }

    void Back() {
        --position;
        current = ' ';
    }

    void SkipWhitespace() {
        while (IsWhitespace(Next())) {
        }
        --position;
    }

    void MatchLiteral(const char* literal) {
        for (; *literal != '\0'; ++literal)
            if (Next() != *literal)
                Fail();
    }

    Json ParseValue(bool nested) {
        SkipWhitespace();
        char first = Next();
        Back();
        Json value;
        switch (first) {
        case '"':
            value = ParseString();
            break;
        case '[':
            value = ParseArray();
            break;
        case 't':
        case 'f':
            value = ParseBool();
            break;
        case 'n':
            MatchLiteral("null");
            break;
        case '{':
            value = ParseObject();
            break;
        default:
            value = ParseNumber();
            break;
        }
        if (!nested) {
            if (current != '\0') {
                SkipWhitespace();
                if (Next() != '\0')
                    Fail();
            }
        } else {
            SkipWhitespace();
        }
        return value;
    }

    void AppendDigits() {
        while (IsDigit(Next()))
            token += current;
    }

    Json ParseNumber() {
        token.clear();
        if (Next() == '-') {
            token += current;
            Next();
        }
        if (!IsDigit(current))
            Fail();
        token += current;
        if (current != '0') {
            AppendDigits();
            Back();
        }
        if (IsDigit(Next()))
            Fail();
        if (current == '.') {
            token += current;
            if (!IsDigit(Next()))
                Fail();
            token += current;
            AppendDigits();
        }
        if (current == 'e' || current == 'E') {
            token += current;
            Next();
            if (current == '+' || current == '-') {
                token += current;
            } else {
                if (!IsDigit(current))
                    Fail();
                Back();
            }
            if (!IsDigit(Next()))
                Fail();
            token += current;
            AppendDigits();
            Back();
        } else {
            Back();
        }
        return Json(TextToDouble(token));
    }

    Json ParseString() {
        SkipWhitespace();
        if (Next() != '"')
            Fail();
        token.clear();
        for (;;) {
            // Plain bytes go in as a run; the run ends on a byte that Next would treat
            // specially, which is then read by Next itself.
            const char* run = input + position + 1;
            const char* end = run;
            while (IsPlainStringByte(*end))
                ++end;
            if (end != run) {
                token.append(run, end);
                position += end - run;
                current = end[-1];
            }
            char c = Next();
            if (c == '"')
                break;
            if (c == '\\') {
                token += c;
                char escape = Next();
                switch (escape) {
                case '"':
                case '/':
                case '\\':
                case 'b':
                case 'f':
                case 'n':
                case 'r':
                case 't':
                    token += escape;
                    break;
                case 'u':
                    token += escape;
                    for (int i = 0; i < 4; ++i) {
                        if (!IsHexDigit(Next()))
                            Fail();
                        token += current;
                    }
                    break;
                default:
                    Fail();
                }
                continue;
            }
            if (!IsPlainStringByte(c))
                Fail();
            token += c;
        }
        return Json(token);
    }

    Json ParseBool() {
        bool isTrue = Next() == 't';
        Back();
        MatchLiteral(isTrue ? "true" : "false");
        return Json(isTrue);
    }

    void Enter() {
        if (++depth > Json::kMaxDepth)
            Fail();
    }

    Json ParseArray() {
        if (Next() != '[')
            Fail();
        Enter();
        Json array = Json::MakeArray();
        auto& elements = array.ArrayPayload();
        SkipWhitespace();
        if (Next() != ']') {
            Back();
            elements.push_back(std::make_unique<Json>(ParseValue(true)));
            for (;;) {
                char c = Next();
                if (c == ']')
                    break;
                if (c != ',')
                    Fail();
                elements.push_back(std::make_unique<Json>(ParseValue(true)));
            }
        }
        --depth;
        return array;
    }

    void ParseMember(Json::ObjectMap& members) {
        Json key = ParseString();
        SkipWhitespace();
        MatchLiteral(":");
        auto value = std::make_unique<Json>(ParseValue(true));
        // The first of two members with one key wins.
        members.try_emplace(std::get<std::string>(key.payload), std::move(value));
    }

    Json ParseObject() {
        if (Next() != '{')
            Fail();
        Enter();
        Json object = Json::MakeObject();
        auto& members = object.ObjectPayload();
        SkipWhitespace();
        if (Next() != '}') {
            Back();
            ParseMember(members);
            for (;;) {
                char c = Next();
                if (c == '}')
                    break;
                if (c != ',')
                    Fail();
                ParseMember(members);
            }
        }
        --depth;
        return object;
    }

    const char* input;
    std::ptrdiff_t position = -1;
    char current = ' ';
    std::string token;
    int depth = 0;
};

Json Json::Parse(const char* text) {
    if (text == nullptr)
        text = "";
    return JsonParser(text).ParseDocument();
}
