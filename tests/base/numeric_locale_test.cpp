// Files written with '.' as the decimal point must read back the same after something (a
// toolkit starting up) has switched the process to a locale that writes "1,5".
#include <clocale>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include "base/config_file.h"
#include "base/os.h"
#include "base/strings.h"
#include "base/xconfig.h"
#include "temp_dir.h"

namespace {

class CommaDecimalLocale : public testing::Test {
protected:
    void SetUp() override {
        // Built from the system's locale sources into a private folder, so the test needs
        // no locale installed for the whole machine.
        const std::string target = dir / "de_DE.UTF-8";
        const std::string command = "localedef -i de_DE -f UTF-8 '" + target + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0 || !OSFileExists(target))
            GTEST_SKIP() << "localedef could not build de_DE.UTF-8 (package locales)";
        setenv("LOCPATH", dir.str().c_str(), 1);
        if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
            GTEST_SKIP() << "the built locale does not load";
        ASSERT_FLOAT_EQ(std::strtof("1.5", nullptr), 1.0f)
            << "the locale's decimal point is not a comma";
    }
    void TearDown() override {
        std::setlocale(LC_NUMERIC, "C");
        unsetenv("LOCPATH");
    }

    TempDir dir;
};

TEST_F(CommaDecimalLocale, SettingsSceneFilesAndNumbersReadWithAPoint) {
    const std::string ini = dir / "a.ini";
    ASSERT_TRUE(OSWriteFileAtomic(ini, "[Video]\nDownscale=1.5\n"));
    ConfigFile cfg;
    ASSERT_TRUE(cfg.Open(ini));
    EXPECT_FLOAT_EQ(cfg.GetFloat("Video", "Downscale", 1.0f), 1.5f);
    ASSERT_TRUE(cfg.SetFloat("Video", "Downscale", 2.25f));
    EXPECT_FLOAT_EQ(cfg.GetFloat("Video", "Downscale", 1.0f), 2.25f) << "written as read";

    XElement item("item");
    item.SetString("scale", "0.75");
    EXPECT_FLOAT_EQ(item.GetFloat("scale", 1.0f), 0.75f);

    char* end = nullptr;
    const char* text = "-3.25e1x";
    EXPECT_FLOAT_EQ(StringToFloat(text, &end), -32.5f);
    EXPECT_EQ(end, text + 7) << "stops where strtof stops";
}

} // namespace
