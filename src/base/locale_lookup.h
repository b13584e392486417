// Localised UI texts by key ("Scene", "Connection.CouldNotConnect", ...), read from a
// UTF-8 "key=value" file (data/locale/zh-CN.txt) and handed out in the 8-bit charset.
// A key without text gives the key itself, so a message is never empty.
#pragma once

#include <map>
#include <mutex>
#include <string>

class LocaleStringLookup {
public:
    // Loads (adds to) the table; false when the file cannot be read. Lines starting with
    // '#' and lines without '=' are ignored; "\n" in a value stands for a line break.
    bool LoadFile(const std::string& path);
    void SetString(const std::string& key, const std::string& utf8Value);
    std::string LookupString(const std::string& key) const;
    bool HasLookup(const std::string& key) const;

private:
    mutable std::mutex mutex;
    std::map<std::string, std::string> table; // values in UTF-8
};

// The program's locale table, loaded with the Chinese texts on first use.
LocaleStringLookup& zundralocale();
// Shorthand for zundralocale().LookupString(key).
std::string Str(const std::string& key);
