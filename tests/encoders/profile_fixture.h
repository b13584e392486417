// A fresh profile in a temporary folder for each test, so encoder settings read from the
// "Video Encoding" section start at their defaults.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/settings.h"

class ProfileFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name)
            if (c == '/')
                c = '_';
        dir = std::filesystem::temp_directory_path() /
              ("tidra_encoders_" + std::to_string(::getpid()) + "_" + name);
        std::filesystem::create_directories(dir);
        ASSERT_TRUE(AppConfig().Create((dir / "profile.ini").string()));
    }
    void TearDown() override {
        AppConfig().Close();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    std::filesystem::path dir;
};
