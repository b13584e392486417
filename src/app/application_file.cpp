/*
 * Reads and writes values in one section of Application.ini, opening the file anew for each call,
 * so no state is kept between calls. The password passes through ProtectSecret on its way in and
 * UnprotectSecret on its way out.
 */
#include "app/application_file.h"

#include "app/secret_store.h"
#include "base/config_file.h"
#include "base/log.h"
#include "base/paths.h"

namespace ApplicationFile {

namespace {
constexpr const char* kSection = "System";
}

std::string Path() {
    return AppFile("Application.ini");
}

std::string ReadString(const std::string& key, size_t maxChars) {
    ConfigFile file;
    if (!file.Open(Path()))
        return {};
    std::string value = file.GetString(kSection, key, "");
    if (value.size() > maxChars)
        value.resize(maxChars);
    return value;
}

bool WriteString(const std::string& key, const std::string& value) {
    ConfigFile file;
    if (!file.Open(Path(), true))
        return false;
    return file.SetString(kSection, key, value);
}

// An empty value counts as missing. The file gets the whole default, while the caller gets it cut
// to maxChars.
std::string ReadOrWriteDefault(const std::string& key, const std::string& def, size_t maxChars) {
    std::string value = ReadString(key, maxChars);
    if (!value.empty())
        return value;
    WriteString(key, def);
    return def.size() > maxChars ? def.substr(0, maxChars) : def;
}

std::string ReadPassword() {
    // The stored text is in protected form, so kLoginChars is applied only after it has been
    // unprotected. A value that cannot be unprotected reads as no password.
    std::string stored = ReadString("password", 4096);
    if (stored.empty())
        return {};
    auto clear = UnprotectSecret(stored);
    if (!clear)
        return {};
    if (clear->size() > kLoginChars)
        clear->resize(kLoginChars);
    return *clear;
}

bool WritePassword(const std::string& clearText) {
    if (clearText.empty())
        return WriteString("password", "");
    std::string protectedText = ProtectSecret(clearText);
    if (protectedText.empty()) {
        AppWarning("Application.ini: the password could not be protected and is not remembered");
        return false;
    }
    return WriteString("password", protectedText);
}

} // namespace ApplicationFile
