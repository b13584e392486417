// XConfig: a tree of named elements and named values, kept in a text file.
//
// Text format (UTF-8 or the 8-bit charset, as the values are):
//
//     scenes : {
//         Scene1 : {
//             class : Scene
//             sources : {
//                 "My text" : {
//                     render : 1
//                     data : { text : "two\nlines" }
//                 }
//             }
//         }
//     }
//
// "name : value" is a value, "name : { ... }" an element. Names and values are bare words
// (no blanks and none of : { } ") or quoted with C escapes (\" \\ \n \r \t). Children keep
// their order; names are matched without regard to case (first match wins).
//
// A file that cannot be read to its end (garbage, a missing "}", an unterminated string,
// elements nested deeper than kMaxDepth, a line longer than kMaxLineLength) keeps every
// element read before the fault; one warning names the file and line. Saving
// such a tree first moves the damaged file aside to "<file>.corrupt" (or ".corrupt.N"), so
// what it held is never lost. Saves go through a temporary file renamed over the old one.
//
// Not thread-safe: the owner serialises access (the engine does so with its scene lock).
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

class XElement;

class XBaseItem {
public:
    virtual ~XBaseItem() = default;
    const std::string& GetName() const { return name; }
    void SetName(const std::string& newName) { name = newName; }
    virtual bool IsElement() const = 0;

protected:
    explicit XBaseItem(std::string n) : name(std::move(n)) {}
    std::string name;
};

class XDataItem : public XBaseItem {
public:
    XDataItem(std::string n, std::string v) : XBaseItem(std::move(n)), value(std::move(v)) {}
    bool IsElement() const override { return false; }
    const std::string& GetData() const { return value; }
    void SetData(const std::string& v) { value = v; }

private:
    std::string value;
};

class XElement : public XBaseItem {
public:
    explicit XElement(std::string n, XElement* parentElement = nullptr)
        : XBaseItem(std::move(n)), parent(parentElement) {}
    bool IsElement() const override { return true; }
    XElement* GetParent() const { return parent; }

    // Child elements.
    XElement* GetElement(const std::string& name) const;
    XElement* CreateElement(const std::string& name); // always a new child, at the end
    XElement* GetOrCreateElement(const std::string& name);
    size_t NumElements() const;
    size_t NumElements(const std::string& name) const;
    XElement* GetElementByID(size_t index) const; // null when out of range
    // Index among the element children, or -1.
    int IndexOf(const XElement* child) const;
    void RemoveElement(XElement* child);
    void RemoveElement(const std::string& name); // the first of that name
    // Swap with the previous / next sibling element; false at the edge.
    bool MoveUp();
    bool MoveDown();
    bool MoveToTop();
    bool MoveToBottom();

    // Values.
    bool HasItem(const std::string& name) const;
    std::string GetString(const std::string& name, const std::string& def = {}) const;
    int GetInt(const std::string& name, int def = 0) const;
    float GetFloat(const std::string& name, float def = 0.0f) const;
    void SetString(const std::string& name, const std::string& value);
    void SetInt(const std::string& name, int value);
    void SetFloat(const std::string& name, float value);
    void RemoveItem(const std::string& name);
    // All values in order, as (name, value).
    std::vector<std::pair<std::string, std::string>> GetDataItems() const;

    // Replaces this element's children and values by a deep copy of other's (name kept).
    void CopyFrom(const XElement& other);
    void Clear() { items.clear(); }

private:
    friend class XConfig;
    friend class XConfigParser;
    friend class XConfigWriter;
    XDataItem* FindData(const std::string& name) const;
    bool MoveBy(int direction);
    bool MoveToEdge(bool top);
    std::vector<std::unique_ptr<XBaseItem>>& SiblingItems() const;

    XElement* parent;
    std::vector<std::unique_ptr<XBaseItem>> items;
};

class XConfig {
public:
    XConfig() = default;
    ~XConfig() = default;
    XConfig(const XConfig&) = delete;
    XConfig& operator=(const XConfig&) = delete;

    // Reads the file; a missing file gives an empty tree. False only when no path is given
    // or the file exists but cannot be read at all.
    bool Open(const std::string& path);
    // Saves (when asked) and empties the tree. False when the save failed.
    bool Close(bool save = true);
    bool Save();
    bool IsOpen() const { return bOpen; }
    bool HadReadError() const { return bReadError; }
    const std::string& GetPath() const { return path; }

    XElement* GetRootElement() { return &root; }
    XElement* GetElement(const std::string& name) { return root.GetElement(name); }
    XElement* CreateElement(const std::string& name) { return root.CreateElement(name); }

    // Text form of a tree and its reading (exposed for tests and tools).
    static std::string Serialize(const XElement& element);
    // Fills `into`; returns false and sets errorLine/errorText at the first fault.
    static bool ParseText(const std::string& text, XElement& into, int& errorLine,
                          std::string& errorText);
    // Scene files come from other hosts: bounds that keep a crafted file from exhausting the
    // stack or memory, far beyond what the program writes.
    static constexpr int kMaxDepth = 64;
    static constexpr size_t kMaxLineLength = 1 << 20;

private:
    XElement root{"root"};
    std::string path;
    bool bOpen = false;
    bool bReadError = false;
};
