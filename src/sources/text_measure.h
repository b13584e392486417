// What the text dialog needs of the text code: the fonts to offer and the size a text will
// be drawn at, measured by the same Pango layout the text source draws with.
#pragma once

#include <string>
#include <vector>

#include "base/vector_math.h"
#include "sources/text_renderer.h"

// The font families to offer, in this order: "微软雅黑" and "宋体", each when installed.
// When neither is (as on most Linux systems), the installed families that can show
// Simplified Chinese stand in for them: the one the system picks for it first, then the
// others sorted by name, so the list is never empty on a machine with a CJK font.
std::vector<std::string> TextSourceFontFamilies();

// The text's natural size in pixels as the text source lays it out (UTF-8 text), each side
// at least 32. A font that cannot be loaded at all gives 32 × 32.
Vect2 MeasureTextSourceSize(const std::string& utf8Text, const TextStyle& style);
