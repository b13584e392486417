// The program's settings files and the choice of profile at start.
//
//   global.ini            GlobalConfig(): [General] Profile, LastAppVersion, MaxLogs, ...
//   profiles/<name>.ini   AppConfig(): the current profile
//   Application.ini       ApplicationFile: account and messaging values, section "System"
//
// Profile readers use the read defaults of the key table (ProfileInt and friends), so a
// key missing from an old profile reads the same everywhere. All of this runs on the UI
// thread at start; the ConfigFile objects themselves are thread-safe afterwards.
#pragma once

#include <functional>
#include <span>
#include <string>

#include "base/config_file.h"

constexpr int kAppVersion = 1106;
// Profiles written before this version keep the server in "Server"/"Channel".
constexpr int kUrlUpgradeVersion = 1093;

ConfigFile& GlobalConfig();
ConfigFile& AppConfig();
const std::string& CurrentProfileName();

// One row per profile key: where it lives, what a new profile gets ("Created", null when
// not written) and what readers use when it is missing ("Read default", null: none).
struct ProfileKey {
    const char* section;
    const char* key;
    const char* created;
    const char* readDefault;
};
// In the order a new profile is written.
std::span<const ProfileKey> ProfileKeys();
const ProfileKey* FindProfileKey(const std::string& section, const std::string& key);

// Profile reads with the table's read default (0 / empty when the table has none).
int ProfileInt(const std::string& section, const std::string& key);
float ProfileFloat(const std::string& section, const std::string& key);
std::string ProfileString(const std::string& section, const std::string& key);

// Asked when the profile's save path is not a folder: caption, text → Yes (true) / No.
using YesNoQuestion = std::function<bool(const std::string& caption, const std::string& text)>;
void SetSavePathQuestion(YesNoQuestion question);

// Opens global.ini (creating it with MaxLogs = 20); fatal "Could not create '%s'".
// Reopens it once under the allocator it names, as the base library requires.
void OpenGlobalSettings();
// Chooses, upgrades or creates the profile and opens it as AppConfig().
void ChooseProfile();
// Rewrites [Publish] "URL" of every profile from "Server"/"Channel" (old profiles).
void UpgradeProfiles();
// Closes the profile, then the global settings.
void CloseSettings();
