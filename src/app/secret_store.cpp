/*
 * Turns a short text into a storable string and back, using libsodium's secretbox with a key held
 * in a file. Protecting and unprotecting both get the key through LoadKey, which makes the file on
 * first use, so a value can be read back only while that same file exists. Failures come back as
 * an empty string or nullopt.
 */
#include "app/secret_store.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/log.h"

namespace {

constexpr const char* kPrefix = "tidra1:";

std::string ConfigHome() {
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x)
        return x;
    if (const char* h = std::getenv("HOME"); h && *h)
        return std::string(h) + "/.config";
    return "/tmp";
}

// Reads the key, creating it on first use. False when neither works.
bool LoadKey(unsigned char key[crypto_secretbox_KEYBYTES]) {
    // Serialises threads of this process, so two first uses cannot both try to create the key.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (sodium_init() < 0)
        return false;
    std::string path = SecretKeyPath();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ssize_t n = ::read(fd, key, crypto_secretbox_KEYBYTES);
        ::close(fd);
        // A file shorter than the key counts as failure and is left as it is.
        return n == static_cast<ssize_t>(crypto_secretbox_KEYBYTES);
    }
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    crypto_secretbox_keygen(key);
    // O_EXCL makes creation fail if the file already exists, for example when it could not be
    // opened above or another process has just made it. Overwriting it would make the values
    // stored under the old key unreadable.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        AppWarning("secret store: cannot create key file '%s'", path.c_str());
        return false;
    }
    bool ok = ::write(fd, key, crypto_secretbox_KEYBYTES) ==
              static_cast<ssize_t>(crypto_secretbox_KEYBYTES);
    ::close(fd);
    return ok;
}

} // namespace

std::string SecretKeyPath() {
    return ConfigHome() + "/tidra/secret.key";
}

std::string ProtectSecret(const std::string& clearText) {
    unsigned char key[crypto_secretbox_KEYBYTES];
    if (!LoadKey(key))
        return {};
    // One buffer holds nonce, authentication tag and ciphertext in that order. An 8-character text
    // takes 24 + 16 + 8 = 48 bytes, which become 64 base64 characters, or 71 with the prefix.
    std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                                   clearText.size());
    unsigned char* nonce = box.data();
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(clearText.data()),
                          clearText.size(), nonce, key);
    sodium_memzero(key, sizeof key);
    std::string b64(sodium_base64_ENCODED_LEN(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(b64.data(), b64.size(), box.data(), box.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // The encoded length counts the terminating zero, which must not end up in the stored value.
    b64.resize(std::char_traits<char>::length(b64.c_str()));
    return kPrefix + b64;
}

std::optional<std::string> UnprotectSecret(const std::string& protectedText) {
    std::string prefix = kPrefix;
    if (protectedText.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    std::string b64 = protectedText.substr(prefix.size());
    std::vector<unsigned char> box(b64.size());
    size_t len = 0;
    // The length test keeps the subtractions below from wrapping around. Exactly 40 bytes is valid
    // and gives an empty text, which differs from nullopt.
    if (sodium_init() < 0 ||
        sodium_base642bin(box.data(), box.size(), b64.c_str(), b64.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return std::nullopt;
    unsigned char key[crypto_secretbox_KEYBYTES];
    if (!LoadKey(key))
        return std::nullopt;
    const unsigned char* nonce = box.data();
    size_t cipherLen = len - crypto_secretbox_NONCEBYTES;
    std::string clear(cipherLen - crypto_secretbox_MACBYTES, '\0');
    int rc = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(clear.data()),
                                        nonce + crypto_secretbox_NONCEBYTES, cipherLen, nonce, key);
    sodium_memzero(key, sizeof key);
    // The tag did not match: the value was altered or made with another key, which includes a key
    // file created anew just now.
    if (rc != 0)
        return std::nullopt;
    return clear;
}
