/*
 * Converts text between charsets with iconv, replacing what cannot be converted by '?'. The 8-bit
 * charset is one process-wide name behind a mutex, chosen from the locale on first use unless
 * SetAnsiCharset came earlier. Utf8ToAnsi, AnsiToUtf8 and the escape decoder fetch a copy of that
 * name and pass it to ConvertCharset, which opens its own iconv handle on each call, so
 * conversions share no iconv state.
 */
#include "base/text_convert.h"

#include <cerrno>
#include <clocale>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <mutex>

namespace {

std::mutex gCharsetMutex;
std::string gCharset; // empty: not decided yet

std::string LocaleCharset() {
    // nl_langinfo answers for the C locale unless LC_CTYPE was taken from the environment.
    locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    std::string name;
    if (loc != static_cast<locale_t>(0)) {
        // Copied into a string before freelocale, which may invalidate the returned pointer.
        name = nl_langinfo_l(CODESET, loc);
        freelocale(loc);
    }
    // This is the name glibc reports for the plain C locale's ASCII; UTF-8 contains ASCII and is
    // used instead.
    if (name.empty() || name == "ANSI_X3.4-1968")
        name = "UTF-8";
    return name;
}

// Owns one iconv descriptor and closes it on scope exit. The constructor takes from before to, the
// reverse of iconv_open.
struct IconvHandle {
    iconv_t cd;
    IconvHandle(const char* from, const char* to) : cd(iconv_open(to, from)) {}
    ~IconvHandle() {
        if (valid())
            iconv_close(cd);
    }
    bool valid() const { return cd != reinterpret_cast<iconv_t>(-1); }
};

// Reads the length from the lead byte: 0xE4 shifted right by 4 is 0xE, so 3. Stray continuation
// bytes count as 1, so the caller still advances.
size_t Utf8SequenceLength(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    if ((lead >> 5) == 0x6)
        return 2;
    if ((lead >> 4) == 0xE)
        return 3;
    if ((lead >> 3) == 0x1E)
        return 4;
    return 1;
}

} // namespace

bool SetAnsiCharset(const std::string& name) {
    std::string chosen = name.empty() ? LocaleCharset() : name;
    // Opening a converter is the test of the name; it happens before the lock, and a failure
    // leaves the setting untouched.
    IconvHandle probe("UTF-8", chosen.c_str());
    if (!probe.valid())
        return false;
    std::lock_guard lock(gCharsetMutex);
    gCharset = chosen;
    return true;
}

std::string GetAnsiCharset() {
    std::lock_guard lock(gCharsetMutex);
    if (gCharset.empty())
        gCharset = LocaleCharset();
    return gCharset;
}

std::string ConvertCharset(std::string_view text, const char* from, const char* to) {
    if (text.empty())
        return {};
    IconvHandle conv(from, to);
    // For a charset pair iconv does not know, the text comes back unconverted.
    if (!conv.valid())
        return std::string(text);
    std::string out;
    out.reserve(text.size() * 2);
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    std::string_view fromName(from);
    bool fromUtf8 = fromName == "UTF-8";
    // Bytes to step over after an error in a fixed-unit charset; UTF-8 input uses its lead byte
    // instead.
    size_t unit = fromName.starts_with("UTF-16") ? 2 : fromName.starts_with("UTF-32") ? 4 : 1;
    char buf[4096];
    while (inLeft > 0) {
        char* outPtr = buf;
        size_t outLeft = sizeof buf;
        size_t r = iconv(conv.cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buf, outPtr - buf);
        if (r != static_cast<size_t>(-1))
            continue;
        // Only the 4096-byte chunk is full: in and inLeft already point at the rest, so the next
        // round continues there.
        if (errno == E2BIG)
            continue;
        // EILSEQ (unrepresentable or malformed) or EINVAL (truncated at the end): put the
        // default character in and step over one input character.
        out.push_back('?');
        size_t skip = fromUtf8 ? Utf8SequenceLength(static_cast<unsigned char>(*in)) : unit;
        // A sequence cut off at the end can claim more bytes than remain; without the clamp inLeft
        // would wrap.
        if (skip > inLeft)
            skip = inLeft;
        in += skip;
        inLeft -= skip;
        iconv(conv.cd, nullptr, nullptr, nullptr, nullptr);
    }
    // Flush any shift state.
    char* outPtr = buf;
    size_t outLeft = sizeof buf;
    iconv(conv.cd, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buf, outPtr - buf);
    return out;
}

std::string Utf8ToAnsi(std::string_view text) {
    return ConvertCharset(text, "UTF-8", GetAnsiCharset().c_str());
}

std::string AnsiToUtf8(std::string_view text) {
    return ConvertCharset(text, GetAnsiCharset().c_str(), "UTF-8");
}

std::string DecodeUnicodeEscapes(std::string_view text) {
    if (text.find("\\u") == std::string_view::npos)
        return std::string(text);
    auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    // Fetched once, so one text is decoded with a single charset even if another thread changes
    // the setting.
    std::string charset = GetAnsiCharset();
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '\\' && i + 5 < text.size() && text[i + 1] == 'u') {
            unsigned unit = 0;
            bool ok = true;
            for (size_t k = 2; k < 6; ++k) {
                int v = hexValue(text[i + k]);
                if (v < 0) {
                    ok = false;
                    break;
                }
                unit = unit * 16 + unsigned(v);
            }
            if (ok) {
                // Half of a surrogate pair is no character by itself.
                if (unit >= 0xD800 && unit <= 0xDFFF) {
                    out.push_back('?');
                } else {
                    char16_t u16 = static_cast<char16_t>(unit);
                    std::string_view one(reinterpret_cast<const char*>(&u16), 2);
                    out += ConvertCharset(one, "UTF-16LE", charset.c_str());
                }
                i += 6;
                continue;
            }
        }
        // After a malformed escape only the backslash is copied; the characters behind it go
        // through the loop normally.
        out.push_back(text[i]);
        ++i;
    }
    return out;
}
