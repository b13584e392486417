/*
 * Checks which source wins when the platform's addresses and client key are read. Each address
 * case gets a fresh TempAppDir, writes just the settings it names, sets or clears
 * TIDRA_PLATFORM_URL and then compares the addresses returned. The environment variable belongs to
 * the whole process, so it is set or cleared in each case and cleared again at the end.
 */
#include "net/platform_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "net_test_support.h"

namespace {

struct AddressCase {
    const char* apiaddr;     // Application.ini value, or null for none
    const char* imageaddr;   // likewise
    const char* environment; // TIDRA_PLATFORM_URL, or null for unset
    const char* api;
    const char* images;
};

TEST(PlatformSettings, AddressesComeFromTheFileThenTheEnvironmentThenTheDefault) {
    // In the third row the file beats the environment, both trailing slashes go, and with no
    // imageaddr the API address serves for images too.
    const AddressCase cases[] = {
        {nullptr, nullptr, nullptr, kDefaultApiAddress, kDefaultApiAddress},
        {nullptr, nullptr, "http://sim:1/", "http://sim:1", "http://sim:1"},
        {"https://api.example//", nullptr, "http://sim:1", "https://api.example",
         "https://api.example"},
        {"https://api.example", "https://img.example/", nullptr, "https://api.example",
         "https://img.example"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.apiaddr ? c.apiaddr : "-") << " " << (c.imageaddr ? c.imageaddr : "-")
                     << " " << (c.environment ? c.environment : "-"));
        TempAppDir home;
        if (c.apiaddr)
            home.SetSetting("apiaddr", c.apiaddr);
        if (c.imageaddr)
            home.SetSetting("imageaddr", c.imageaddr);
        if (c.environment)
            setenv("TIDRA_PLATFORM_URL", c.environment, 1);
        else
            unsetenv("TIDRA_PLATFORM_URL");
        EXPECT_EQ(PlatformApiAddress(), c.api);
        EXPECT_EQ(PlatformImageAddress(), c.images);
    }
    unsetenv("TIDRA_PLATFORM_URL");
}

TEST(PlatformSettings, ClientKeyDefaultsToThePlatformsValue) {
    TempAppDir home;
    EXPECT_EQ(PlatformClientKey(), "corvanelive!");
    home.SetSetting("clientkey", "k2");
    EXPECT_EQ(PlatformClientKey(), "k2");
}

} // namespace
