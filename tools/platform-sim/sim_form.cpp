#include "sim_form.h"

std::string FormBoundary(const std::string& contentType) {
    const std::string key = "boundary=";
    size_t at = contentType.find(key);
    if (contentType.find("multipart/form-data") == std::string::npos || at == std::string::npos)
        return {};
    std::string boundary = contentType.substr(at + key.size());
    size_t end = boundary.find(';');
    if (end != std::string::npos)
        boundary.resize(end);
    if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"')
        boundary = boundary.substr(1, boundary.size() - 2);
    return boundary;
}

std::optional<FormFields> ParseFormBody(const std::string& body, const std::string& boundary) {
    if (boundary.empty())
        return std::nullopt;
    const std::string delimiter = "--" + boundary;
    if (body.compare(0, delimiter.size(), delimiter) != 0)
        return std::nullopt;
    FormFields fields;
    size_t at = delimiter.size();
    for (;;) {
        if (body.compare(at, 2, "--") == 0) {
            std::string rest = body.substr(at + 2);
            if (!rest.empty() && rest != "\r\n")
                return std::nullopt;
            return fields;
        }
        if (body.compare(at, 2, "\r\n") != 0)
            return std::nullopt;
        at += 2;
        size_t headersEnd = body.find("\r\n\r\n", at);
        if (headersEnd == std::string::npos)
            return std::nullopt;
        std::string headers = body.substr(at, headersEnd - at);
        const std::string nameKey = "name=\"";
        size_t nameAt = headers.find(nameKey);
        if (headers.find("Content-Disposition: form-data;") == std::string::npos ||
            nameAt == std::string::npos)
            return std::nullopt;
        size_t nameEnd = headers.find('"', nameAt + nameKey.size());
        if (nameEnd == std::string::npos)
            return std::nullopt;
        std::string name =
            headers.substr(nameAt + nameKey.size(), nameEnd - nameAt - nameKey.size());
        size_t valueAt = headersEnd + 4;
        size_t next = body.find("\r\n" + delimiter, valueAt);
        if (next == std::string::npos)
            return std::nullopt;
        fields.emplace(name, body.substr(valueAt, next - valueAt));
        at = next + 2 + delimiter.size();
    }
}
