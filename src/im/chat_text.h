// The two directions of chat text between what a person typed and a JSON string body.
//
// Our Json keeps string bodies exactly as written (escapes included), so the chat layer
// does the JSON escaping itself: the host's text is escaped before it becomes a message
// member, and received members are decoded before they are shown.
//
// The "Ansi" forms take and give text in the program's 8-bit charset. They work on the
// UTF-8 form underneath, because in a double-byte charset such as GBK a trail byte may be
// 0x5C, the backslash, and must not be taken for an escape.
//
// All functions are pure and thread-safe.
#pragma once

#include <string>
#include <string_view>

// JSON string body for a UTF-8 text: '"' and '\' get a backslash, the control characters
// (0..31 and 127) become \b \f \n \r \t or \u00XX. Other bytes are kept.
std::string EscapeJsonText(std::string_view utf8);

// The text a JSON string body stands for, in UTF-8: \" \\ \/ \b \f \n \r \t and \uXXXX
// (a surrogate pair as one character). A lone surrogate, and \u0000, become '?'. A
// backslash not starting a valid escape is kept as it stands.
std::string DecodeJsonEscapes(std::string_view utf8Body);

std::string EscapeJsonTextAnsi(std::string_view ansi);
std::string DecodeJsonEscapesAnsi(std::string_view ansiBody);

// True when every byte is below 0x80: such text reads the same in UTF-8 and the 8-bit
// charsets we support, so it needs no conversion.
bool IsAscii(std::string_view text);
// Utf8ToAnsi / AnsiToUtf8 without the conversion for ASCII text.
std::string ChatUtf8ToAnsi(std::string_view utf8);
std::string ChatAnsiToUtf8(std::string_view ansi);
