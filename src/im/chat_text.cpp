/*
 * Turns text into the body of a JSON string and back. Escaping is one pass over the bytes.
 * Decoding walks the body with an index, and each round consumes either one plain byte or one
 * whole escape, so decoded output is never scanned again. The Ansi forms wrap these two passes
 * between conversions to UTF-8 and back, which pure ASCII text skips. No state is kept between
 * calls.
 */
#include "im/chat_text.h"

#include "base/text_convert.h"

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The code unit of "\uXXXX" at text[pos], or -1 when there is none.
int UnicodeEscapeAt(std::string_view text, size_t pos) {
    // The length test comes first, so pos may equal text.size(), as it does when the decoder looks
    // for a second half after an escape that ended the body.
    if (pos + 6 > text.size() || text[pos] != '\\' || text[pos + 1] != 'u')
        return -1;
    int value = 0;
    for (size_t i = pos + 2; i < pos + 6; ++i) {
        int digit = HexValue(text[i]);
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

// Expects a code point that is not a surrogate and does not check it. U+793C takes the three-byte
// branch and gives E7 A4 BC.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool IsHighSurrogate(int unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(int unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

} // namespace

std::string EscapeJsonText(std::string_view utf8) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(utf8.size() + utf8.size() / 8 + 2);
    for (char c : utf8) {
        // Plain char may be signed, and then bytes from 0x80 up would compare as below 0x20 and be
        // escaped.
        auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                out += "\\u00";
                out.push_back(kHex[byte >> 4]);
                out.push_back(kHex[byte & 0xF]);
            } else {
                out.push_back(c);
            }
        }
    }
    return out;
}

std::string DecodeJsonEscapes(std::string_view body) {
    if (body.find('\\') == std::string_view::npos)
        return std::string(body);
    std::string out;
    out.reserve(body.size());
    size_t i = 0;
    while (i < body.size()) {
        char c = body[i];
        // A backslash that is the last byte has nothing to pair with and is copied like plain
        // text.
        if (c != '\\' || i + 1 >= body.size()) {
            out.push_back(c);
            ++i;
            continue;
        }
        char e = body[i + 1];
        const char* simple = nullptr;
        switch (e) {
        case '"':
            simple = "\"";
            break;
        case '\\':
            simple = "\\";
            break;
        case '/':
            simple = "/";
            break;
        case 'b':
            simple = "\b";
            break;
        case 'f':
            simple = "\f";
            break;
        case 'n':
            simple = "\n";
            break;
        case 'r':
            simple = "\r";
            break;
        case 't':
            simple = "\t";
            break;
        default:
            break;
        }
        if (simple) {
            out += simple;
            // Both bytes are consumed together, so in \\n the second backslash cannot start an
            // escape: the result is a backslash and the letter n.
            i += 2;
            continue;
        }
        int unit = UnicodeEscapeAt(body, i);
        if (unit < 0) {
            out.push_back(c); // not an escape: the backslash stays
            ++i;
            continue;
        }
        i += 6;
        if (IsHighSurrogate(unit)) {
            int low = UnicodeEscapeAt(body, i);
            // UnicodeEscapeAt's -1 is outside the range too, so a missing or malformed second half
            // also lands in the else branch.
            if (IsLowSurrogate(low)) {
                AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                                    (static_cast<char32_t>(low) - 0xDC00));
                i += 6;
            } else {
                // Only the first escape has been consumed; whatever follows is decoded by itself
                // in the next round.
                out.push_back('?');
            }
        } else if (IsLowSurrogate(unit) || unit == 0) {
            out.push_back('?');
        } else {
            AppendUtf8(out, static_cast<char32_t>(unit));
        }
    }
    return out;
}

bool IsAscii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

std::string ChatUtf8ToAnsi(std::string_view utf8) {
    return IsAscii(utf8) ? std::string(utf8) : Utf8ToAnsi(utf8);
}

std::string ChatAnsiToUtf8(std::string_view ansi) {
    return IsAscii(ansi) ? std::string(ansi) : AnsiToUtf8(ansi);
}

std::string EscapeJsonTextAnsi(std::string_view ansi) {
    return ChatUtf8ToAnsi(EscapeJsonText(ChatAnsiToUtf8(ansi)));
}

std::string DecodeJsonEscapesAnsi(std::string_view ansiBody) {
    // Without a 0x5C byte there can be no escape. One that is merely a trail byte just takes the
    // longer way below.
    if (ansiBody.find('\\') == std::string_view::npos)
        return std::string(ansiBody);
    return ChatUtf8ToAnsi(DecodeJsonEscapes(ChatAnsiToUtf8(ansiBody)));
}
