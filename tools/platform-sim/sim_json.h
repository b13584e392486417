// The simulator's reply text. Like Json::ToString, but integral numbers are written with
// all their digits (the platform sends ids and times such as 1735689600 exactly, while
// ToString keeps six significant digits).
#pragma once

#include <string>

#include "net/json.h"

std::string SimReplyText(const Json& value);
