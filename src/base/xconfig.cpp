/*
 * Keeps settings as a tree of named elements and string values, and reads and writes that tree as
 * text. An XElement owns one ordered list that mixes child elements and data items, so their order
 * survives a round trip; lookups scan it, ignore case and take the first match. XConfig::Open goes
 * through ParseText, whose recursive parser fills the tree, and Save prints it with XConfigWriter.
 * Save needs an earlier Open that left the config open, and it moves a damaged file aside before
 * writing a new one.
 */
#include "base/xconfig.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>

#include "base/log.h"
#include "base/os.h"
#include "base/strings.h"

// ---- XElement ------------------------------------------------------------

XElement* XElement::GetElement(const std::string& n) const {
    // Data items are passed over, so an element and a value may carry the same name. The list
    // keeps ownership of the result, which is valid until that item is removed.
    for (const auto& item : items)
        if (item->IsElement() && EqualsI(item->GetName(), n))
            return static_cast<XElement*>(item.get());
    return nullptr;
}

// Appends without checking for the name, so duplicates can arise; GetOrCreateElement reuses the
// first match instead.
XElement* XElement::CreateElement(const std::string& n) {
    items.push_back(std::make_unique<XElement>(n, this));
    return static_cast<XElement*>(items.back().get());
}

XElement* XElement::GetOrCreateElement(const std::string& n) {
    XElement* e = GetElement(n);
    return e ? e : CreateElement(n);
}

size_t XElement::NumElements() const {
    return static_cast<size_t>(
        std::count_if(items.begin(), items.end(), [](const auto& i) { return i->IsElement(); }));
}

size_t XElement::NumElements(const std::string& n) const {
    return static_cast<size_t>(std::count_if(items.begin(), items.end(), [&](const auto& i) {
        return i->IsElement() && EqualsI(i->GetName(), n);
    }));
}

// The index counts elements only. For the items value, X, value, Y, index 1 falls to 0 at X and
// returns Y; IndexOf uses the same numbering. Past the end the result is null.
XElement* XElement::GetElementByID(size_t index) const {
    for (const auto& item : items)
        if (item->IsElement()) {
            if (index == 0)
                return static_cast<XElement*>(item.get());
            --index;
        }
    return nullptr;
}

int XElement::IndexOf(const XElement* child) const {
    int index = 0;
    for (const auto& item : items)
        if (item->IsElement()) {
            if (item.get() == child)
                return index;
            ++index;
        }
    return -1;
}

// Matches by address among the direct children and ignores anything else. Erasing destroys the
// child with its whole subtree, so pointers into it dangle afterwards.
void XElement::RemoveElement(XElement* child) {
    auto it =
        std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.get() == child; });
    if (it != items.end())
        items.erase(it);
}

void XElement::RemoveElement(const std::string& n) {
    if (XElement* e = GetElement(n))
        RemoveElement(e);
}

// Needs a parent; MoveBy checks for one before calling.
std::vector<std::unique_ptr<XBaseItem>>& XElement::SiblingItems() const {
    return parent->items;
}

// Swaps this element with the nearest sibling element in the given direction, leaving data items
// in their places: moving Y up in a, X, b, Y gives a, Y, b, X. False means there is no parent or
// no element on that side.
bool XElement::MoveBy(int direction) {
    if (!parent)
        return false;
    auto& sib = SiblingItems();
    auto self =
        std::find_if(sib.begin(), sib.end(), [&](const auto& i) { return i.get() == this; });
    if (self == sib.end())
        return false;
    if (direction < 0) {
        for (auto it = self; it != sib.begin();) {
            --it;
            if ((*it)->IsElement()) {
                // Only the owning pointers trade places, so both elements keep their addresses.
                std::iter_swap(it, self);
                return true;
            }
        }
    } else {
        for (auto it = self + 1; it != sib.end(); ++it)
            if ((*it)->IsElement()) {
                std::iter_swap(it, self);
                return true;
            }
    }
    return false;
}

bool XElement::MoveUp() {
    return MoveBy(-1);
}
bool XElement::MoveDown() {
    return MoveBy(1);
}

// Repeated single steps keep the order of the other elements: C moved to the top of A, B, C gives
// A, C, B and then C, A, B.
bool XElement::MoveToEdge(bool top) {
    bool moved = false;
    while (MoveBy(top ? -1 : 1))
        moved = true;
    return moved;
}

bool XElement::MoveToTop() {
    return MoveToEdge(true);
}
bool XElement::MoveToBottom() {
    return MoveToEdge(false);
}

XDataItem* XElement::FindData(const std::string& n) const {
    for (const auto& item : items)
        if (!item->IsElement() && EqualsI(item->GetName(), n))
            return static_cast<XDataItem*>(item.get());
    return nullptr;
}

bool XElement::HasItem(const std::string& n) const {
    return FindData(n) != nullptr;
}

// The default applies only to a missing item; one that holds an empty string returns that string.
std::string XElement::GetString(const std::string& n, const std::string& def) const {
    XDataItem* d = FindData(n);
    return d ? d->GetData() : def;
}

int XElement::GetInt(const std::string& n, int def) const {
    XDataItem* d = FindData(n);
    if (!d)
        return def;
    const char* s = d->GetData().c_str();
    char* end = nullptr;
    // Base 0 takes the base from the prefix: "0x10" is 16 and "010" is 8. Trailing text is
    // ignored, so "12px" gives 12, while a value without a leading number gives the default.
    long v = std::strtol(s, &end, 0);
    return end == s ? def : static_cast<int>(v);
}

float XElement::GetFloat(const std::string& n, float def) const {
    XDataItem* d = FindData(n);
    if (!d)
        return def;
    const char* s = d->GetData().c_str();
    char* end = nullptr;
    float v = StringToFloat(s, &end);
    return end == s ? def : v;
}

void XElement::SetString(const std::string& n, const std::string& value) {
    // An existing item is changed in place and keeps its position; a new one goes to the end.
    if (XDataItem* d = FindData(n))
        d->SetData(value);
    else
        items.push_back(std::make_unique<XDataItem>(n, value));
}

void XElement::SetInt(const std::string& n, int value) {
    SetString(n, std::to_string(value));
}

void XElement::SetFloat(const std::string& n, float value) {
    char buf[32];
    // Writes the shortest text that reads back as the same float, with '.' whatever the locale,
    // matching GetFloat. No terminator is added, hence the explicit end pointer.
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    SetString(n, std::string(buf, res.ptr));
}

// Removes the first match only; a later duplicate then becomes the one that lookups find.
void XElement::RemoveItem(const std::string& n) {
    auto it = std::find_if(items.begin(), items.end(), [&](const auto& i) {
        return !i->IsElement() && EqualsI(i->GetName(), n);
    });
    if (it != items.end())
        items.erase(it);
}

std::vector<std::pair<std::string, std::string>> XElement::GetDataItems() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& item : items)
        if (!item->IsElement())
            out.emplace_back(item->GetName(), static_cast<XDataItem*>(item.get())->GetData());
    return out;
}

void XElement::CopyFrom(const XElement& other) {
    // Copying onto itself would clear the source first. For the same reason other must not lie
    // inside this element.
    if (&other == this)
        return;
    items.clear();
    for (const auto& item : other.items) {
        if (item->IsElement()) {
            // Creating the child here sets its parent to the copy, so moves work within the new
            // tree.
            XElement* child = CreateElement(item->GetName());
            child->CopyFrom(*static_cast<const XElement*>(item.get()));
        } else {
            items.push_back(std::make_unique<XDataItem>(
                item->GetName(), static_cast<const XDataItem*>(item.get())->GetData()));
        }
    }
}

// ---- text form ------------------------------------------------------------

namespace {

// Characters that may stand in an unquoted word. Quote and ReadWord share this test, so what is
// written bare is read back as one word.
bool IsBareChar(char c) {
    return !(c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ':' || c == '{' || c == '}' ||
             c == '"' || c == '\0');
}

// Returns the word as it is when the parser can read it bare, otherwise quoted and escaped. An
// empty string needs quotes, or no value would be found; C:\a becomes "C:\\a" because of the
// colon.
std::string Quote(const std::string& s) {
    // A bare word that opens like a comment would be skipped as one when read back.
    const bool bOpensComment = s.starts_with('#') || s.starts_with("//");
    bool bare = !s.empty() && !bOpensComment && std::all_of(s.begin(), s.end(), IsBareChar);
    if (bare)
        return s;
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        // Needed only inside quotes: a bare word keeps its backslashes, as ReadWord does not
        // unescape those.
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c;
        }
    }
    return out + "\"";
}

} // namespace

// Recursive parser that adds items to the tree as it reads them, so everything before an error
// stays there. After a failure, line and error describe the place and the cause.
class XConfigParser {
public:
    XConfigParser(const std::string& t) : text(t) {}

    bool Parse(XElement& into) { return ParseItems(into, 0); }

    int line = 1;
    std::string error;

private:
    void SkipBlanks() {
        while (pos < text.size()) {
            char c = text[pos];
            if (c == '\n') {
                ++line;
                ++pos;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++pos;
            } else if (c == '#' || (c == '/' && pos + 1 < text.size() && text[pos + 1] == '/')) {
                // Comments are skipped and not stored, so a later Save writes the file without
                // them. The newline is left for the loop above to count.
                while (pos < text.size() && text[pos] != '\n')
                    ++pos;
            } else {
                break;
            }
        }
    }

    bool Fail(const char* what) {
        error = what;
        return false;
    }

    // Reads a quoted or bare word into out. Nothing where a word should be is an error, so an
    // empty value has to be written as "".
    bool ReadWord(std::string& out) {
        SkipBlanks();
        if (pos >= text.size())
            return Fail("unexpected end of file");
        out.clear();
        if (text[pos] == '"') {
            int startLine = line;
            ++pos;
            while (pos < text.size() && text[pos] != '"') {
                char c = text[pos++];
                if (c == '\n')
                    ++line;
                if (c == '\\') {
                    if (pos >= text.size())
                        break;
                    char e = text[pos++];
                    switch (e) {
                    case 'n':
                        out += '\n';
                        break;
                    case 'r':
                        out += '\r';
                        break;
                    case 't':
                        out += '\t';
                        break;
                    // Covers \" and \\, and lets any other escaped character stand for itself.
                    default:
                        out += e;
                    }
                } else {
                    out += c;
                }
            }
            if (pos >= text.size()) {
                // Reports the line of the opening quote, since the scan has run to the end of the
                // text.
                line = startLine;
                return Fail("unterminated string");
            }
            ++pos;
            return true;
        }
        while (pos < text.size() && IsBareChar(text[pos]))
            out += text[pos++];
        if (out.empty())
            return Fail("expected a name or value");
        return true;
    }

    // depth 0 is the file's top level; deeper levels end at their '}'.
    bool ParseItems(XElement& into, int depth) {
        const bool nested = depth > 0;
        for (;;) {
            SkipBlanks();
            if (pos >= text.size()) {
                if (nested)
                    return Fail("missing '}'");
                return true;
            }
            if (text[pos] == '}') {
                if (!nested)
                    return Fail("unexpected '}'");
                ++pos;
                return true;
            }
            std::string name;
            if (!ReadWord(name))
                return false;
            // Blanks include newlines, so the colon, and likewise the value or brace after it, may
            // be on a later line.
            SkipBlanks();
            if (pos >= text.size() || text[pos] != ':')
                return Fail("expected ':' after a name");
            ++pos;
            SkipBlanks();
            if (pos < text.size() && text[pos] == '{') {
                // Bounds the recursion, and with it the stack that a deeply nested file can use.
                if (depth >= XConfig::kMaxDepth)
                    return Fail("elements nested too deeply");
                ++pos;
                // Attached before its contents are parsed, so a half-read element is kept as well.
                XElement* child = into.CreateElement(name);
                if (!ParseItems(*child, depth + 1))
                    return false;
            } else {
                std::string value;
                if (!ReadWord(value))
                    return false;
                // Appended directly, not through SetString, so repeated names keep all their
                // values in order.
                into.items.push_back(std::make_unique<XDataItem>(name, value));
            }
        }
    }

    // Held by reference: the string must outlive the parser.
    const std::string& text;
    size_t pos = 0;
};

// Prints a tree in the form the parser reads, indented four spaces per level. An element video
// holding width 1920 becomes "video : {", an indented "width : 1920" and "}".
class XConfigWriter {
public:
    static void Write(const XElement& e, int depth, std::string& out) {
        std::string indent(static_cast<size_t>(depth) * 4, ' ');
        for (const auto& item : e.items) {
            out += indent + Quote(item->GetName()) + " : ";
            if (item->IsElement()) {
                out += "{\n";
                Write(*static_cast<const XElement*>(item.get()), depth + 1, out);
                out += indent + "}\n";
            } else {
                out += Quote(static_cast<const XDataItem*>(item.get())->GetData()) + "\n";
            }
        }
    }
};

std::string XConfig::Serialize(const XElement& element) {
    std::string out;
    XConfigWriter::Write(element, 0, out);
    return out;
}

// Fills into and returns true only if the whole text was read. On failure the items read so far
// remain, and errorLine and errorText are set; on success those two are left alone.
bool XConfig::ParseText(const std::string& text, XElement& into, int& errorLine,
                        std::string& errorText) {
    // A line beyond the bound ends the readable part of the file where it starts.
    size_t lineStart = 0;
    int lineNumber = 1;
    while (lineStart < text.size()) {
        size_t end = text.find('\n', lineStart);
        size_t length = (end == std::string::npos ? text.size() : end) - lineStart;
        if (length > kMaxLineLength)
            break;
        if (end == std::string::npos) {
            lineStart = text.size();
            break;
        }
        lineStart = end + 1;
        ++lineNumber;
    }
    const bool bLongLine = lineStart < text.size();
    // Has to be a named variable because the parser only refers to its text. The copy is made only
    // when the text must be cut.
    const std::string readable = bLongLine ? text.substr(0, lineStart) : std::string();
    XConfigParser parser(bLongLine ? readable : text);
    if (parser.Parse(into) && !bLongLine)
        return true;
    if (bLongLine && (parser.error.empty() || parser.line >= lineNumber)) {
        errorLine = lineNumber;
        errorText = "line longer than " + std::to_string(kMaxLineLength) + " bytes";
    } else {
        errorLine = parser.line;
        errorText = parser.error;
    }
    return false;
}

// Loads the file into an emptied tree. A missing file opens as an empty config, and a malformed
// one opens with the elements before the error. An empty path or an existing file that cannot be
// read leaves the config closed, so Save refuses to replace it.
bool XConfig::Open(const std::string& filePath) {
    root.Clear();
    path = filePath;
    bReadError = false;
    bOpen = false;
    if (path.empty())
        return false;
    std::string text;
    if (!OSReadFile(path, text)) {
        if (OSFileExists(path)) {
            AppWarning("XConfig::Open: could not read '%s'", path.c_str());
            bReadError = true;
            return false;
        }
        bOpen = true;
        return true;
    }
    int errorLine = 0;
    std::string errorText;
    if (!ParseText(text, root, errorLine, errorText)) {
        bReadError = true;
        AppWarning("XConfig::Open: '%s' line %d: %s; the elements before it are kept", path.c_str(),
                   errorLine, errorText.c_str());
    }
    bOpen = true;
    return true;
}

bool XConfig::Save() {
    if (!bOpen)
        return false;
    // The damaged file is moved away before writing, because the atomic write would replace it and
    // lose the part that was not parsed.
    if (bReadError && OSFileExists(path)) {
        std::string aside = path + ".corrupt";
        // Looks for a free name, .corrupt, then .corrupt.1, .corrupt.2 and so on, so earlier
        // damaged copies are kept.
        for (int n = 1; OSFileExists(aside); ++n)
            aside = path + ".corrupt." + std::to_string(n);
        std::error_code ec;
        std::filesystem::rename(path, aside, ec);
        if (ec) {
            AppWarning("XConfig::Save: could not move the damaged '%s' aside; not saved",
                       path.c_str());
            return false;
        }
        AppWarning("XConfig::Save: the damaged '%s' was kept as '%s'", path.c_str(), aside.c_str());
        // The next Save is then an ordinary overwrite and does not move the good file aside.
        bReadError = false;
    }
    if (!OSWriteFileAtomic(path, Serialize(root))) {
        AppWarning("XConfig::Save: could not write '%s'", path.c_str());
        return false;
    }
    return true;
}

// Reports whether the save worked, but empties the tree and closes either way; to retry after a
// failure, call Save first and Close once it succeeds.
bool XConfig::Close(bool save) {
    bool ok = true;
    if (bOpen && save)
        ok = Save();
    root.Clear();
    bOpen = false;
    return ok;
}
