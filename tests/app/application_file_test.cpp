#include "app/application_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/secret_store.h"
#include "app_fixture.h"
#include "base/os.h"

namespace {

using AppFile_ = AppHome;

TEST_F(AppFile_, PasswordIsNeverStoredInTheClear) {
    ASSERT_TRUE(ApplicationFile::WritePassword("s3cret-pass"));
    std::string text;
    ASSERT_TRUE(OSReadFile(Prog("Application.ini"), text));
    EXPECT_EQ(text.find("s3cret-pass"), std::string::npos);
    EXPECT_NE(text.find("password=tidra1:"), std::string::npos);
    EXPECT_EQ(ApplicationFile::ReadPassword(), "s3cret-pass");

    struct stat st {};
    ASSERT_EQ(stat(SecretKeyPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the key is the user's alone";
}

TEST_F(AppFile_, ForeignOrDamagedPasswordReadsAsAbsent) {
    ApplicationFile::WritePassword("first");
    std::string stored = ApplicationFile::ReadString("password", 4096);
    for (const std::string& value :
         {std::string("clear-text-from-elsewhere"), stored.substr(0, stored.size() - 4) + "AAAA",
          std::string("tidra1:!!notbase64!!")}) {
        ApplicationFile::WriteString("password", value);
        EXPECT_EQ(ApplicationFile::ReadPassword(), "") << value;
    }
    // Another user's key: the same value no longer opens.
    ApplicationFile::WriteString("password", stored);
    OSDeleteFile(SecretKeyPath());
    EXPECT_EQ(ApplicationFile::ReadPassword(), "");
}

TEST_F(AppFile_, DefaultsAreWrittenBackAndReadsAreCut) {
    EXPECT_EQ(ApplicationFile::ReadString("pubkey"), "");
    EXPECT_EQ(ApplicationFile::ReadOrWriteDefault("pubkey", "vqpx"), "vqpx");
    EXPECT_EQ(ApplicationFile::ReadString("pubkey"), "vqpx");
    ApplicationFile::WriteString("moble", std::string(40, '1'));
    EXPECT_EQ(ApplicationFile::ReadString("moble", ApplicationFile::kLoginChars).size(), 31u);
}

} // namespace
