// A program directory of its own for each test, with HOME and the XDG folders inside it, so
// settings, keys and desktop entries never touch the real user's.
#pragma once

#include <cstdlib>
#include <gtest/gtest.h>

#include "app/app_paths.h"
#include "app/settings.h"
#include "base/paths.h"
#include "temp_dir.h"

class AppHome : public testing::Test {
protected:
    void SetUp() override {
        SetAppPath(home.str() + "/prog");
        setenv("HOME", (home / "user").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / "user/.config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home / "user/.local/share").c_str(), 1);
        CreateProgramDirectories();
        SetSavePathQuestion(nullptr);
    }
    void TearDown() override {
        CloseSettings();
        SetSavePathQuestion(nullptr);
    }
    std::string Prog(const std::string& rel) const { return home.str() + "/prog/" + rel; }

    TempDir home;
};
