#include "net/json.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

std::string TokenMessage(char token, int32_t position) {
    if (token == '\0')
        return "SyntaxError: Unexpected end of input";
    std::string message = "SyntaxError: Unexpected token ";
    if (token > ' ' && token < 127)
        message += token;
    else
        message += std::to_string(static_cast<int>(static_cast<signed char>(token))) + "(ASCII)";
    message += " at pos " + std::to_string(position);
    return message;
}

// The standard stream's default for doubles: %g with six significant digits.
void WriteNumber(double value, std::string& out) {
    char buffer[32];
    // Whole numbers of up to six digits print the same as an integer, and most numbers
    // of the platform and the chat are such (codes, levels, counts); -0 keeps its sign below.
    if (value > -1e6 && value < 1e6 && value == static_cast<int>(value) &&
        !(value == 0 && std::signbit(value))) {
        auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<int>(value));
        out.append(buffer, result.ptr);
        return;
    }
    auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    out.append(buffer, result.ptr);
}

const Json& SharedNull() {
    static const Json null;
    return null;
}

} // namespace

Json::UnexpectedTokenException::UnexpectedTokenException(char token, int32_t position)
    : token(token), position(position), message(TokenMessage(token, position)) {}

Json::Json(int value) : kind(JsonKind::Number), payload(static_cast<double>(value)) {}
Json::Json(double value) : kind(JsonKind::Number), payload(value) {}
Json::Json(const std::string& value) : kind(JsonKind::String), payload(value) {}
Json::Json(std::string&& value) : kind(JsonKind::String), payload(std::move(value)) {}
Json::Json(const char* value)
    : kind(JsonKind::String), payload(std::string(value != nullptr ? value : "")) {}
Json::Json(bool value) : kind(JsonKind::Bool), payload(value) {}

Json::Json(const Json& other) : kind(other.kind) {
    switch (other.kind) {
    case JsonKind::Object: {
        ObjectMap members;
        for (const auto& [key, child] : std::get<ObjectMap>(other.payload))
            members.emplace_hint(members.end(), key, Clone(*child));
        payload = std::move(members);
        break;
    }
    case JsonKind::Array: {
        ArrayList elements;
        const auto& source = std::get<ArrayList>(other.payload);
        elements.reserve(source.size());
        for (const auto& child : source)
            elements.push_back(Clone(*child));
        payload = std::move(elements);
        break;
    }
    case JsonKind::Number:
        payload = std::get<double>(other.payload);
        break;
    case JsonKind::String:
        payload = std::get<std::string>(other.payload);
        break;
    case JsonKind::Bool:
        payload = std::get<bool>(other.payload);
        break;
    case JsonKind::Null:
        break;
    }
}

Json::Json(Json&& other) noexcept : kind(other.kind), payload(std::move(other.payload)) {
    other.kind = JsonKind::Null;
    other.payload = std::monostate{};
}

Json::~Json() = default;

std::unique_ptr<Json> Json::Clone(const Json& value) {
    return std::make_unique<Json>(value);
}

Json& Json::operator=(const Json& other) {
    if (this == &other)
        return *this;
    // Copy before letting go of the old payload: `other` may be one of our own children.
    Json copy(other);
    Reset();
    kind = copy.kind;
    payload = std::move(copy.payload);
    copy.kind = JsonKind::Null;
    return *this;
}

Json& Json::operator=(Json&& other) noexcept {
    if (this == &other)
        return *this;
    // `other` may live inside our payload: take it over before the payload goes.
    Payload taken = std::move(other.payload);
    JsonKind takenKind = other.kind;
    other.payload = std::monostate{};
    other.kind = JsonKind::Null;
    payload = std::move(taken);
    kind = takenKind;
    return *this;
}

Json& Json::operator=(int value) {
    return *this = Json(value);
}
Json& Json::operator=(double value) {
    return *this = Json(value);
}
Json& Json::operator=(const std::string& value) {
    return *this = Json(value);
}
Json& Json::operator=(const char* value) {
    return *this = Json(value);
}
Json& Json::operator=(bool value) {
    return *this = Json(value);
}

Json Json::MakeObject() {
    Json value;
    value.kind = JsonKind::Object;
    value.payload = ObjectMap{};
    return value;
}

Json Json::MakeArray() {
    Json value;
    value.kind = JsonKind::Array;
    value.payload = ArrayList{};
    return value;
}

int Json::Size() const {
    if (kind == JsonKind::Array)
        return static_cast<int>(std::get<ArrayList>(payload).size());
    return 1;
}

bool Json::IsEmpty() const {
    if (kind == JsonKind::Object)
        return std::get<ObjectMap>(payload).empty();
    if (kind == JsonKind::Array)
        return std::get<ArrayList>(payload).empty();
    return false;
}

bool Json::Contains(const std::string& key) const {
    return kind == JsonKind::Object && std::get<ObjectMap>(payload).count(key) != 0;
}

std::vector<std::string> Json::Keys() const {
    std::vector<std::string> keys;
    if (kind != JsonKind::Object)
        return keys;
    for (const auto& member : std::get<ObjectMap>(payload))
        keys.push_back(member.first);
    return keys;
}

int Json::AsInt() const {
    double value = AsDouble();
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return std::numeric_limits<int>::max();
    if (value <= -2147483648.0)
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

double Json::AsDouble() const {
    if (kind != JsonKind::Number)
        throw BadConversionException();
    return std::get<double>(payload);
}

bool Json::AsBool() const {
    if (kind != JsonKind::Bool)
        throw BadConversionException();
    return std::get<bool>(payload);
}

std::string Json::AsString() const {
    if (kind != JsonKind::String)
        throw BadConversionException();
    return std::get<std::string>(payload);
}

Json::ObjectMap& Json::ObjectPayload() {
    if (kind != JsonKind::Object)
        throw BadConversionException();
    return std::get<ObjectMap>(payload);
}

Json::ArrayList& Json::ArrayPayload() {
    if (kind != JsonKind::Array)
        throw BadConversionException();
    return std::get<ArrayList>(payload);
}

const Json::ObjectMap& Json::Members() const {
    return const_cast<Json*>(this)->ObjectPayload();
}
const Json::ArrayList& Json::Elements() const {
    return const_cast<Json*>(this)->ArrayPayload();
}

Json& Json::operator[](int index) {
    auto& elements = ArrayPayload();
    if (index < 0 || static_cast<size_t>(index) >= elements.size())
        throw std::out_of_range("Json: element index " + std::to_string(index) +
                                " outside an array of " + std::to_string(elements.size()));
    return *elements[static_cast<size_t>(index)];
}

const Json& Json::operator[](int index) const {
    return (*const_cast<Json*>(this))[index];
}

Json& Json::operator[](const std::string& key) {
    auto& members = ObjectPayload();
    auto found = members.lower_bound(key);
    if (found == members.end() || found->first != key)
        found = members.emplace_hint(found, key, std::make_unique<Json>());
    return *found->second;
}

Json& Json::operator[](const char* key) {
    return (*this)[std::string(key)];
}

const Json& Json::operator[](const std::string& key) const {
    const auto& members = Members();
    auto found = members.find(key);
    return found == members.end() ? SharedNull() : *found->second;
}

const Json& Json::operator[](const char* key) const {
    return (*this)[std::string(key)];
}

Json& Json::Set(const std::string& key, const Json& value) {
    (*this)[key] = value;
    return *this;
}

void Json::Push(const Json& value) {
    auto copy = Clone(value); // first: `value` may be this very value or one of its children
    if (kind != JsonKind::Array) {
        ArrayList elements;
        elements.push_back(std::make_unique<Json>(std::move(*this)));
        elements.push_back(std::move(copy));
        kind = JsonKind::Array;
        payload = std::move(elements);
        return;
    }
    std::get<ArrayList>(payload).push_back(std::move(copy));
}

void Json::Remove(const char* key) {
    auto& members = ObjectPayload();
    auto found = members.find(key);
    if (found != members.end())
        members.erase(found);
}

void Json::Remove(int index) {
    auto& elements = ArrayPayload();
    if (index < 0 || static_cast<size_t>(index) >= elements.size())
        return;
    elements.erase(elements.begin() + index);
}

void Json::Reset() {
    // Move the payload out first so a child being destroyed never sees a half-reset parent.
    Payload old = std::move(payload);
    payload = std::monostate{};
    kind = JsonKind::Null;
}

std::string Json::ToString() const {
    std::string out;
    out.reserve(128);
    WriteTo(out);
    return out;
}

void Json::WriteTo(std::string& out) const {
    switch (kind) {
    case JsonKind::Number:
        WriteNumber(std::get<double>(payload), out);
        break;
    case JsonKind::String:
        out += '"';
        out += std::get<std::string>(payload);
        out += '"';
        break;
    case JsonKind::Bool:
        out += std::get<bool>(payload) ? "true" : "false";
        break;
    case JsonKind::Null:
        out += "null";
        break;
    case JsonKind::Object: {
        out += "{ ";
        bool first = true;
        for (const auto& [key, child] : std::get<ObjectMap>(payload)) {
            out += first ? "\"" : ", \"";
            first = false;
            out += key;
            out += "\": ";
            child->WriteTo(out);
        }
        out += " }";
        break;
    }
    case JsonKind::Array: {
        out += "[ ";
        bool first = true;
        for (const auto& child : std::get<ArrayList>(payload)) {
            if (!first)
                out += ", ";
            first = false;
            child->WriteTo(out);
        }
        out += " ]";
        break;
    }
    }
}
