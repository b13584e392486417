/*
 * Formats, compares, searches and splits 8-bit text, returning new strings and leaving the input
 * alone. The prefix and suffix tests build on CompareI, which folds case byte by byte.
 */
#include "base/strings.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

std::string VFormattedString(const char* format, va_list args) {
    va_list copy;
    // Measuring consumes an argument list, so it works on a copy and leaves args for the real
    // formatting pass.
    va_copy(copy, args);
    int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (needed <= 0)
        return {};
    std::string out(static_cast<size_t>(needed), '\0');
    // The count excludes the terminator; the extra byte lands on the string's own closing null.
    std::vsnprintf(out.data(), out.size() + 1, format, args);
    return out;
}

std::string FormattedString(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string out = VFormattedString(format, args);
    va_end(args);
    return out;
}

int CompareI(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // The cast matters: tolower is undefined for negative values, which bytes above 0x7F have
        // where char is signed.
        int ca = std::tolower(static_cast<unsigned char>(a[i]));
        int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    // Equal up to the shorter length, so the shorter text sorts first: "ab" comes before "ABC".
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

std::string FindReplace(std::string_view text, std::string_view find,
                        std::string_view replacement) {
    std::string out(text);
    if (find.empty())
        return out;
    size_t pos = 0;
    while ((pos = out.find(find, pos)) != std::string::npos) {
        out.replace(pos, find.size(), replacement);
        // Steps past the inserted text, so replacing "a" with "aa" turns "aba" into "aabaa" and
        // ends.
        pos += replacement.size();
    }
    return out;
}

std::string ToLower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string ToUpper(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

std::string Trim(std::string_view text) {
    auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    size_t b = 0, e = text.size();
    while (b < e && isSpace(text[b]))
        ++b;
    while (e > b && isSpace(text[e - 1]))
        --e;
    return std::string(text.substr(b, e - b));
}

// Keeps empty fields: "a,,b" gives three parts, and an empty text gives one empty part.
StringList Split(std::string_view text, char separator) {
    StringList out;
    size_t start = 0;
    for (;;) {
        size_t pos = text.find(separator, start);
        out.emplace_back(text.substr(start, pos - start));
        if (pos == std::string_view::npos)
            break;
        start = pos + 1;
    }
    return out;
}

bool StartsWithI(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && CompareI(text.substr(0, prefix.size()), prefix) == 0;
}

bool EndsWithI(std::string_view text, std::string_view suffix) {
    // The size test comes first because the unsigned subtraction below would wrap for a longer
    // suffix.
    return text.size() >= suffix.size() &&
           CompareI(text.substr(text.size() - suffix.size()), suffix) == 0;
}

float StringToFloat(const char* text, char** end) {
    // Created once, on the first call, and kept for the life of the process.
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", locale_t(0));
    return strtof_l(text, end, cLocale);
}
