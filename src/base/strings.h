// Text helpers over std::string. Texts are 8-bit: UI texts, settings and file names are
// in the program's 8-bit charset (see text_convert.h); the platform and chat carry UTF-8.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"

using String = std::string;
using StringList = std::vector<std::string>;

// printf-style formatting into a new string (no length limit).
std::string FormattedString(const char* format, ...) TIDRA_PRINTF(1, 2);
std::string VFormattedString(const char* format, va_list args);

// Case-insensitive (ASCII) comparison: <0, 0 or >0 like strcmp.
int CompareI(std::string_view a, std::string_view b);
inline bool EqualsI(std::string_view a, std::string_view b) {
    return CompareI(a, b) == 0;
}

// Replaces every occurrence of `find` in `text`; an empty `find` changes nothing.
std::string FindReplace(std::string_view text, std::string_view find, std::string_view replacement);

std::string ToLower(std::string_view text);
std::string ToUpper(std::string_view text);
std::string Trim(std::string_view text);
StringList Split(std::string_view text, char separator);
bool StartsWithI(std::string_view text, std::string_view prefix);
bool EndsWithI(std::string_view text, std::string_view suffix);

// strtof with '.' as the decimal point whatever LC_NUMERIC says: settings, scene and shader
// files are written that way, and a toolkit may switch the process to the user's locale.
float StringToFloat(const char* text, char** end = nullptr);
