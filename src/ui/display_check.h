// Whether the windowing system Qt will use can be reached (Qt would abort otherwise).
#pragma once

#include <string>

// False, with the reason for the host, when there is no display to open windows on.
bool DisplayReachable(std::string& why);
