/*
 * Parses INI text into a vector of lines, answers lookups by searching it from the top, and
 * rewrites the whole file from it after a change. The raw text of a line is what goes to disk; the
 * parsed section, key and value serve the searches. Lines from validEnd on are carried along for
 * writing but not searched. Public methods take the mutex themselves or through the method they
 * delegate to, while Parse, Find and WriteOut expect it to be held. Values reach the disk only
 * after a successful Open or Create.
 */
#include "base/config_file.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>

#include "base/log.h"
#include "base/os.h"
#include "base/strings.h"

namespace {

// A value as it is written so that it reads back the same: one the reader would trim or
// unquote (blanks at its edges, a leading quote) goes between quotes, which the reader takes
// off again. Without them a value opening with a quote would make the file unreadable from
// that line on.
std::string FileText(const std::string& value) {
    // Inner quotes need no escaping, since the reader takes off just the outer pair: "a is written
    // as ""a" and comes back as "a. A quote only at the end needs no wrapping, because the reader
    // looks for an opening one first.
    if (!value.empty() && (value.front() == '"' || Trim(value).size() != value.size()))
        return '"' + value + '"';
    return value;
}

} // namespace

// The old state is dropped before the file is read, so a failed Open leaves no keys of the
// previous file behind. A line that cannot be parsed does not make Open fail; only HadReadError
// tells of it.
bool ConfigFile::Open(const std::string& filePath, bool openAlways) {
    std::lock_guard lock(mutex);
    path = filePath;
    lines.clear();
    validEnd = 0;
    bReadError = false;
    std::string text;
    if (!OSReadFile(filePath, text)) {
        if (!openAlways) {
            bOpen = false;
            return false;
        }
        // Append mode creates a missing file but does not truncate one that exists and merely
        // could not be read.
        std::ofstream create(filePath, std::ios::binary | std::ios::app);
        bOpen = static_cast<bool>(create);
        return bOpen;
    }
    bOpen = true;
    Parse(text);
    return true;
}

bool ConfigFile::Create(const std::string& filePath) {
    std::lock_guard lock(mutex);
    path = filePath;
    lines.clear();
    validEnd = 0;
    bReadError = false;
    std::ofstream create(filePath, std::ios::binary | std::ios::trunc);
    bOpen = static_cast<bool>(create);
    return bOpen;
}

// There is nothing to flush, as each Set has already written the file. The path and the read-error
// flag keep their values until the next Open or Create.
void ConfigFile::Close() {
    std::lock_guard lock(mutex);
    bOpen = false;
    lines.clear();
    validEnd = 0;
}

bool ConfigFile::IsOpen() const {
    std::lock_guard lock(mutex);
    return bOpen;
}

std::string ConfigFile::GetPath() const {
    std::lock_guard lock(mutex);
    return path;
}

bool ConfigFile::HadReadError() const {
    std::lock_guard lock(mutex);
    return bReadError;
}

// Appends to lines, so the caller must have emptied it first.
bool ConfigFile::Parse(const std::string& text) {
    StringList rawLines = Split(text, '\n');
    // The empty piece after a final line break is not a line. If it stayed, WriteOut, which ends
    // each line with '\n', would add a blank line on every save.
    if (!rawLines.empty() && rawLines.back().empty())
        rawLines.pop_back();
    std::string section;
    // Equal to the line count means "no bad line so far"; the test at the top of the loop relies
    // on that.
    validEnd = rawLines.size();
    for (size_t i = 0; i < rawLines.size(); ++i) {
        Line line;
        line.raw = rawLines[i];
        if (!line.raw.empty() && line.raw.back() == '\r')
            line.raw.pop_back();
        // Past the bad line, only the raw text is stored and the kind stays Other, so nothing
        // there can match a search.
        if (validEnd != rawLines.size()) {
            lines.push_back(std::move(line));
            continue;
        }
        const char* problem = nullptr;
        // An overlong line leaves t empty, so its length has to be tested before the blank-line
        // case below, which would otherwise accept it.
        std::string t = line.raw.size() > kMaxLineLength ? std::string() : Trim(line.raw);
        if (line.raw.size() > kMaxLineLength) {
            problem = "line longer than 65536 bytes";
        } else if (t.empty() || t[0] == ';' || t[0] == '#') {
            // comment or blank line
        } else if (t[0] == '[') {
            // A lone "[" fails here too, being its own last character, so the substr below always
            // has both brackets to remove.
            if (t.back() != ']')
                problem = "missing ']'";
            else {
                line.kind = LineKind::Section;
                section = Trim(t.substr(1, t.size() - 2));
                line.section = section;
            }
        } else {
            // The first '=' splits the line, so a value may hold more of them: "url=a?b=c" gives
            // the key "url" and the value "a?b=c".
            size_t eq = t.find('=');
            if (eq == std::string::npos || eq == 0)
                problem = "not a key=value line";
            else {
                std::string value = Trim(t.substr(eq + 1));
                if (!value.empty() && value[0] == '"') {
                    // The size test catches a single quote character, which is both the first and
                    // the last of the value.
                    if (value.size() < 2 || value.back() != '"')
                        problem = "unterminated value";
                    else
                        value = value.substr(1, value.size() - 2);
                }
                if (!problem) {
                    line.kind = LineKind::Key;
                    line.section = section;
                    line.key = Trim(t.substr(0, eq));
                    line.value = value;
                }
            }
        }
        if (problem) {
            // The bad line is still pushed below, so validEnd is its index in lines and the first
            // one outside the searched range.
            validEnd = i;
            bReadError = true;
            AppWarning("ConfigFile::Open: '%s' line %zu: %s; the rest of the file is not read",
                       path.c_str(), i + 1, problem);
        }
        lines.push_back(std::move(line));
    }
    return !bReadError;
}

// The result points into lines, so it holds only while the caller keeps the mutex and inserts
// nothing.
const ConfigFile::Line* ConfigFile::Find(const std::string& section, const std::string& key) const {
    for (size_t i = 0; i < validEnd && i < lines.size(); ++i) {
        const Line& l = lines[i];
        if (l.kind == LineKind::Key && EqualsI(l.section, section) && EqualsI(l.key, key))
            return &l;
    }
    return nullptr;
}

std::optional<std::string> ConfigFile::GetString(const std::string& section,
                                                 const std::string& key) const {
    std::lock_guard lock(mutex);
    if (const Line* l = Find(section, key))
        return l->value;
    return std::nullopt;
}

std::string ConfigFile::GetString(const std::string& section, const std::string& key,
                                  const std::string& def) const {
    // The default stands in for a missing key only; a key with an empty value gives the empty
    // string. No lock is taken here, because the other overload takes the non-recursive mutex.
    return GetString(section, key).value_or(def);
}

int ConfigFile::GetInt(const std::string& section, const std::string& key, int def) const {
    auto v = GetString(section, key);
    if (!v)
        return def;
    const char* s = v->c_str();
    char* end = nullptr;
    long n = std::strtol(s, &end, 10);
    // strtol leaves end at s when it converts nothing, which tells "abc" from a real "0".
    if (end == s)
        return def;
    return static_cast<int>(n);
}

float ConfigFile::GetFloat(const std::string& section, const std::string& key, float def) const {
    auto v = GetString(section, key);
    if (!v)
        return def;
    const char* s = v->c_str();
    char* end = nullptr;
    float f = StringToFloat(s, &end);
    if (end == s)
        return def;
    return f;
}

bool ConfigFile::HasKey(const std::string& section, const std::string& key) const {
    std::lock_guard lock(mutex);
    return Find(section, key) != nullptr;
}

// Changes the first matching key in place or inserts a new line, then writes the whole file. The
// value in memory changes even when the write fails and false is returned.
bool ConfigFile::SetString(const std::string& section, const std::string& key,
                           const std::string& text) {
    std::string value = text;
    if (value.find_first_of("\r\n") != std::string::npos) {
        // A line break would end the line and let the rest of the value become keys or
        // sections of their own. The value itself is not logged: it may be a stream key.
        std::replace_if(
            value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
        AppWarning("ConfigFile: the value of [%s] %s had line breaks; they are stored as blanks",
                   section.c_str(), key.c_str());
    }
    std::lock_guard lock(mutex);
    std::string raw = key + "=" + FileText(value);
    for (size_t i = 0; i < validEnd && i < lines.size(); ++i) {
        Line& l = lines[i];
        if (l.kind == LineKind::Key && EqualsI(l.section, section) && EqualsI(l.key, key)) {
            l.value = value;
            l.raw = l.key + "=" + FileText(value); // the file keeps its own spelling of the key
            return WriteOut();
        }
    }
    Line line{LineKind::Key, section, key, value, raw};
    // After the last line of the section, or a new section at the end of what was read.
    size_t insertAt = std::string::npos;
    // Only headers and keys move the position, so a new key lands before trailing blanks and
    // comments. With the lines "[A]", "x=1", "", "[B]", a new key in A gets index 2, right after
    // "x=1".
    for (size_t i = 0; i < validEnd && i < lines.size(); ++i)
        if ((lines[i].kind == LineKind::Section || lines[i].kind == LineKind::Key) &&
            EqualsI(lines[i].section, section))
            insertAt = i + 1;
    if (insertAt == std::string::npos) {
        // A new section goes before the first unreadable line, not at the end of the file, since
        // Find would not see it beyond validEnd.
        insertAt = std::min(validEnd, lines.size());
        Line header{LineKind::Section, section, {}, {}, "[" + section + "]"};
        lines.insert(lines.begin() + static_cast<long>(insertAt), header);
        ++insertAt;
        // Each insertion pushes the first unreadable line down by one, and validEnd has to follow
        // it.
        ++validEnd;
    }
    lines.insert(lines.begin() + static_cast<long>(insertAt), line);
    ++validEnd;
    return WriteOut();
}

bool ConfigFile::SetInt(const std::string& section, const std::string& key, int value) {
    return SetString(section, key, std::to_string(value));
}

bool ConfigFile::SetFloat(const std::string& section, const std::string& key, float value) {
    char buf[32];
    // to_chars gives the shortest text that reads back as the same float, independent of the
    // locale: 0.1f becomes "0.1". It writes no terminator, hence the string built from the pointer
    // range.
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    return SetString(section, key, std::string(buf, res.ptr));
}

// Joins the raw text of all lines, including those past validEnd. The caller's lock makes the
// writes reach the disk in the order of the Sets.
bool ConfigFile::WriteOut() const {
    if (!bOpen || path.empty())
        return false;
    std::string text;
    for (const Line& l : lines) {
        text += l.raw;
        text += '\n';
    }
    if (!OSWriteFileAtomic(path, text)) {
        AppWarning("ConfigFile: could not write '%s'", path.c_str());
        return false;
    }
    return true;
}
