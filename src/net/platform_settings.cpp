#include "net/platform_settings.h"

#include <cstdlib>

#include "app/application_file.h"

namespace {

std::string WithoutTrailingSlash(std::string address) {
    while (!address.empty() && address.back() == '/')
        address.pop_back();
    return address;
}

} // namespace

std::string PlatformApiAddress() {
    std::string address = ApplicationFile::ReadString("apiaddr");
    if (address.empty()) {
        const char* fromEnvironment = std::getenv("TIDRA_PLATFORM_URL");
        address = fromEnvironment && *fromEnvironment ? fromEnvironment : kDefaultApiAddress;
    }
    return WithoutTrailingSlash(address);
}

std::string PlatformImageAddress() {
    std::string address = ApplicationFile::ReadString("imageaddr");
    return address.empty() ? PlatformApiAddress() : WithoutTrailingSlash(address);
}

std::string PlatformClientKey() {
    std::string key = ApplicationFile::ReadString("clientkey");
    return key.empty() ? kDefaultClientKey : key;
}
