// Conversions between UTF-8 (platform API, chat) and the program's 8-bit charset (UI
// texts, settings, file names). The charset is a process setting, by default the one of
// the user's locale (UTF-8 on current systems); GBK on the platform's reference systems.
// Characters the charset cannot hold become '?'. All functions are thread-safe.
#pragma once

#include <string>
#include <string_view>

// Sets the 8-bit charset by iconv name ("GBK", "UTF-8", ...). False (setting unchanged)
// when iconv does not know it. An empty name restores the locale's charset.
bool SetAnsiCharset(const std::string& name);
std::string GetAnsiCharset();

std::string Utf8ToAnsi(std::string_view text);
std::string AnsiToUtf8(std::string_view text);

// Replaces each "\u" + four hex digits by that UTF-16 code unit in the 8-bit charset; a
// text without "\u" is returned byte for byte. A "\u" not followed by four hex digits is
// copied as it stands. Each escape is converted alone: a surrogate pair gives two '?'.
std::string DecodeUnicodeEscapes(std::string_view text);

// Converts between any two iconv charsets; unconvertible input becomes '?'.
std::string ConvertCharset(std::string_view text, const char* from, const char* to);
