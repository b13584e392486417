// Application.ini (lpAppPath + "Application.ini"), section "System": the last login, the
// remembered password and the messaging keys. Read on every call, as the file may change
// under a running program; an empty value means the key is absent.
#pragma once

#include <cstddef>
#include <string>

namespace ApplicationFile {

constexpr size_t kKeyChars = 259;  // messaging keys and addresses
constexpr size_t kLoginChars = 31; // "moble" and "password"

std::string Path();
// The value cut to maxChars characters; empty when absent.
std::string ReadString(const std::string& key, size_t maxChars = kKeyChars);
bool WriteString(const std::string& key, const std::string& value);
// Reads the value, writing `def` first when the key is absent (the messaging defaults).
std::string ReadOrWriteDefault(const std::string& key, const std::string& def,
                               size_t maxChars = kKeyChars);

// "password" is stored protected (app/secret_store.h); a value that does not unprotect
// (clear text from an old version, another user's, damaged) reads as absent.
std::string ReadPassword();
bool WritePassword(const std::string& clearText);

} // namespace ApplicationFile
