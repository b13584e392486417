// Network services: the JSON document type used for platform replies and chat messages.
//
//   net/json.h   Json: value, parser (Json::Parse) and one-line serialiser (ToString)
#pragma once

#include "net/json.h"
