// Protects short secrets (the remembered password) for the current user: encrypted with a
// random key kept in a file only that user can read ($XDG_CONFIG_HOME/tidra/secret.key,
// mode 0600), as the platform's data protection does on other systems. The clear text is
// never written to disk.
#pragma once

#include <optional>
#include <string>

// "tidra1:" + base64(nonce + ciphertext). Empty on failure (no key could be made).
std::string ProtectSecret(const std::string& clearText);
// The clear text, or nullopt for a value that is not ours, damaged or made with another
// user's key.
std::optional<std::string> UnprotectSecret(const std::string& protectedText);
// Path of the key file (for tests).
std::string SecretKeyPath();
