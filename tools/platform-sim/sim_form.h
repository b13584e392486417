// A multipart/form-data body read by the simulator: the field values by name. The closing
// delimiter may or may not be followed by a line end (the client sends none).
#pragma once

#include <map>
#include <optional>
#include <string>

using FormFields = std::map<std::string, std::string>;

// The boundary of a Content-Type value ("multipart/form-data; boundary=X"), or empty.
std::string FormBoundary(const std::string& contentType);
// Null when the body is not a well-formed multipart body with that boundary.
std::optional<FormFields> ParseFormBody(const std::string& body, const std::string& boundary);
