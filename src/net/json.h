// Json: the program's own small JSON document, used for every platform API reply and
// every chat message.
//
// It differs from general-purpose JSON libraries on purpose, and callers rely on it:
// - string escapes are checked but never decoded: "a\nb" holds the four bytes a \ n b and
//   is written back the same way (the chat layer decodes "\u" escapes itself);
// - every number is a double;
// - the text form is one spaced line: { "a": 1, "b": [ 1, 2 ] }, members in byte-wise
//   key order, and an object keeps the first of two members with the same key.
//
// Ownership is a tree: a value owns its children, copies are deep. A Json is not
// thread-safe; distinct values may be used from distinct threads.
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

enum class JsonKind : int32_t {
    Number = 0,
    String = 1,
    Bool = 2,
    Null = 3,
    Object = 4,
    Array = 5,
};

class Json {
public:
    // A typed accessor met a value of another kind (null matches no accessor).
    class BadConversionException : public std::exception {
    public:
        const char* what() const noexcept override { return "a bad conversion"; }
    };

    // A syntax error of Parse: the offending byte (0 for the end of the input), its 0-based
    // position in the input, and the message, e.g. "SyntaxError: Unexpected token x at pos 2".
    class UnexpectedTokenException : public std::exception {
    public:
        UnexpectedTokenException(char token, int32_t position);
        const char* what() const noexcept override { return message.c_str(); }

        char token;
        int32_t position;
        std::string message;
    };

    using ObjectMap = std::map<std::string, std::unique_ptr<Json>>;
    using ArrayList = std::vector<std::unique_ptr<Json>>;

    Json() = default; // null
    Json(int value);
    Json(double value);
    Json(const std::string& value);
    Json(std::string&& value);
    Json(const char* value); // a null pointer gives an empty string
    Json(bool value);
    Json(const Json& other);
    Json(Json&& other) noexcept; // `other` is left null
    virtual ~Json();

    // Assigning a value that lives inside this one (a child) is safe: it is copied first.
    Json& operator=(const Json& other);
    Json& operator=(Json&& other) noexcept;
    Json& operator=(int value);
    Json& operator=(double value);
    Json& operator=(const std::string& value);
    Json& operator=(const char* value);
    Json& operator=(bool value);

    // An empty object or array; the default construction gives null.
    static Json MakeObject();
    static Json MakeArray();

    JsonKind Kind() const { return kind; }
    bool IsNumber() const { return kind == JsonKind::Number; }
    bool IsString() const { return kind == JsonKind::String; }
    bool IsBool() const { return kind == JsonKind::Bool; }
    bool IsNull() const { return kind == JsonKind::Null; }
    bool IsObject() const { return kind == JsonKind::Object; }
    bool IsArray() const { return kind == JsonKind::Array; }
    // The element count of an array; 1 for every other kind, objects included.
    int Size() const;
    // True only for an object without members or an array without elements.
    bool IsEmpty() const;
    // True only for an object with a member of exactly this key.
    bool Contains(const std::string& key) const;
    // An object's keys in byte-wise ascending order; empty for other kinds.
    std::vector<std::string> Keys() const;
    // One line, no trailing newline.
    std::string ToString() const;

    // Typed access: BadConversionException when the kind does not match.
    // AsInt truncates toward zero; numbers beyond the 32-bit range saturate, NaN gives 0.
    int AsInt() const;
    double AsDouble() const;
    bool AsBool() const;
    std::string AsString() const; // the bytes as written, escapes included

    // Element access: arrays only. An index outside 0 .. Size()-1 throws std::out_of_range.
    Json& operator[](int index);
    const Json& operator[](int index) const;
    // Member access: objects only. A missing key is inserted with a null value, so this
    // always succeeds on an object and may grow it. The const form does not insert: a
    // missing key gives a shared null value.
    Json& operator[](const char* key);
    Json& operator[](const std::string& key);
    const Json& operator[](const char* key) const;
    const Json& operator[](const std::string& key) const;

    // Member access, then copy assignment of the value; objects only. Returns this object.
    Json& Set(const std::string& key, const Json& value);
    // On an array, appends a deep copy. On any other kind, null included, this value first
    // becomes a two-element array: its previous value, then a copy of `value`.
    void Push(const Json& value);
    // Objects only; a missing key is no error.
    void Remove(const char* key);
    void Remove(const std::string& key) { Remove(key.c_str()); }
    // Arrays only; an index outside 0 .. Size()-1 does nothing.
    void Remove(int index);
    // Frees everything and makes this value null.
    void Reset();

    // Parses a NUL-terminated text; throws UnexpectedTokenException. Only whitespace may
    // follow the value. Nesting deeper than kMaxDepth arrays and objects is refused at the
    // bracket that opens the level too many, so outside input cannot exhaust the stack.
    static Json Parse(const char* text);
    static Json Parse(const std::string& text) { return Parse(text.c_str()); }
    static constexpr int kMaxDepth = 512;

    // Read-only views of the children (kind checked like the typed accessors).
    const ObjectMap& Members() const;
    const ArrayList& Elements() const;

private:
    using Payload = std::variant<std::monostate, double, std::string, bool, ObjectMap, ArrayList>;

    friend class JsonParser;
    static std::unique_ptr<Json> Clone(const Json& value);
    void WriteTo(std::string& out) const;
    ObjectMap& ObjectPayload();
    ArrayList& ArrayPayload();

    JsonKind kind = JsonKind::Null;
    Payload payload;
};
