#include "sim_json.h"

#include <cmath>
#include <cstdio>

namespace {

void Write(const Json& value, std::string& out) {
    switch (value.Kind()) {
    case JsonKind::Number: {
        double number = value.AsDouble();
        char text[32];
        if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 9e15)
            std::snprintf(text, sizeof text, "%.0f", number);
        else if (std::isfinite(number))
            std::snprintf(text, sizeof text, "%.17g", number);
        else
            std::snprintf(text, sizeof text, "null");
        out += text;
        break;
    }
    case JsonKind::Object: {
        out += '{';
        bool first = true;
        for (const auto& [key, child] : value.Members()) {
            out += first ? "\"" : ",\"";
            first = false;
            out += key + "\":";
            Write(*child, out);
        }
        out += '}';
        break;
    }
    case JsonKind::Array: {
        out += '[';
        bool first = true;
        for (const auto& child : value.Elements()) {
            if (!first)
                out += ',';
            first = false;
            Write(*child, out);
        }
        out += ']';
        break;
    }
    default:
        out += value.ToString(); // strings keep their escapes, so their text is valid JSON
        break;
    }
}

} // namespace

std::string SimReplyText(const Json& value) {
    std::string out;
    Write(value, out);
    return out;
}
