/*
 * Holds UTF-8 texts in a map behind a mutex and converts each one to the 8-bit charset when it is
 * looked up. One shared table fills itself on first use, and Str reads from it.
 */
#include "base/locale_lookup.h"

#include <fstream>

#include "base/paths.h"
#include "base/strings.h"
#include "base/text_convert.h"

bool LocaleStringLookup::LoadFile(const std::string& path) {
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line;
    std::lock_guard lock(mutex);
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        // Only the key is trimmed: "A = b" stores " b" under "A". A key met again replaces the
        // earlier text.
        table[Trim(line.substr(0, eq))] = FindReplace(line.substr(eq + 1), "\\n", "\n");
    }
    return true;
}

void LocaleStringLookup::SetString(const std::string& key, const std::string& utf8Value) {
    std::lock_guard lock(mutex);
    table[key] = utf8Value;
}

std::string LocaleStringLookup::LookupString(const std::string& key) const {
    std::lock_guard lock(mutex);
    auto it = table.find(key);
    if (it == table.end())
        return key;
    return Utf8ToAnsi(it->second);
}

bool LocaleStringLookup::HasLookup(const std::string& key) const {
    std::lock_guard lock(mutex);
    return table.count(key) != 0;
}

LocaleStringLookup& zundralocale() {
    static LocaleStringLookup lookup;
    static std::once_flag loaded;
    // Threads arriving during the load wait for it to finish. The result is not checked: without
    // the file the table stays empty and lookups return their keys.
    std::call_once(loaded, [] { lookup.LoadFile(AppDataPath("locale/zh-CN.txt")); });
    return lookup;
}

std::string Str(const std::string& key) {
    return zundralocale().LookupString(key);
}
