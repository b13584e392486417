/*
 * Holds the two open settings files, global.ini and the current profile, and reads profile values
 * with defaults taken from one key table. OpenGlobalSettings has to run first, because
 * ChooseProfile looks up the profile's name and the last program version in global.ini.
 * ChooseProfile then upgrades old profiles if needed and opens the named profile, another existing
 * one or a new "Untitled". The same table fills a new profile and supplies the fallback when a key
 * is missing.
 */
#include "app/settings.h"

#include <array>
#include <cstdlib>

#include "app/app_paths.h"
#include "base/log.h"
#include "base/os.h"
#include "base/paths.h"
#include "base/strings.h"
#include "base/text_convert.h"

namespace {

// Both objects live as long as the process; the accessors below return references to them, so
// callers see the files opened later.
ConfigFile gGlobal;
ConfigFile gProfile;
// Empty until ChooseProfile has run.
std::string gProfileName;
YesNoQuestion gSavePathQuestion;

// "SavePath" is created from the program directory at run time, marked "$savefiles".
constexpr std::array kProfileKeys{
    ProfileKey{"Audio", "Device", "Default", nullptr},
    ProfileKey{"Audio", "MicVolume", "1.0", "1.0"},
    ProfileKey{"Audio", "DesktopVolume", "1.0", "1.0"},
    ProfileKey{"Video", "Monitor", "0", "0"},
    ProfileKey{"Video", "FPS", "30", "30"},
    ProfileKey{"Video", "Downscale", "1.0", "1.0"},
    ProfileKey{"Video", "DisableAero", "0", "0"},
    ProfileKey{"Video", "CaptureBackend", nullptr, "auto"},
    ProfileKey{"Video Encoding", "BufferSize", "1000", "1000"},
    ProfileKey{"Video Encoding", "MaxBitrate", "1000", "1000"},
    ProfileKey{"Video Encoding", "Preset", "veryfast", "veryfast"},
    ProfileKey{"Video Encoding", "Quality", "8", "8"},
    ProfileKey{"Audio Encoding", "Format", "1", nullptr},
    ProfileKey{"Audio Encoding", "Bitrate", "128", "96"},
    ProfileKey{"Audio Encoding", "Codec", "AAC", "MP3"},
    ProfileKey{"Publish", "Service", "0", "0"},
    ProfileKey{"Publish", "Mode", "1", "2"},
    ProfileKey{"Publish", "SavePath", "$savefiles", nullptr},
    // Keys a new profile does not get.
    ProfileKey{"Audio", "MicBoostMultiple", nullptr, "1"},
    ProfileKey{"Audio", "ForceMicMono", nullptr, "0"},
    ProfileKey{"Audio", "UseHighQualityResampling", nullptr, "0"},
    ProfileKey{"Video", "Renderer", nullptr, "auto"},
    ProfileKey{"Video Encoding", "Use444", nullptr, "0"},
    ProfileKey{"Video Encoding", "UseSyncFix", nullptr, "0"},
    ProfileKey{"Video Encoding", "UseCBR", nullptr, "0"},
    ProfileKey{"Video Encoding", "UseCustomSettings", nullptr, "0"},
    ProfileKey{"Video Encoding", "CustomSettings", nullptr, nullptr},
    ProfileKey{"General", "UseMultithreadedOptimizations", nullptr, "1"},
    ProfileKey{"Publish", "SaveToFile", nullptr, "0"},
    ProfileKey{"Publish", "URL", nullptr, nullptr},
    ProfileKey{"Publish", "PlayPath", nullptr, nullptr},
    ProfileKey{"Publish", "Delay", nullptr, "0"},
    ProfileKey{"Publish", "FrameDropBufferTime", nullptr, "2000"},
    ProfileKey{"Publish", "FrameDropThreshold", nullptr, "500"},
    ProfileKey{"Publish", "OutputRateWindowTime", nullptr, "1000"},
    ProfileKey{"Publish", "SendBufferSize", nullptr, "5840"},
    ProfileKey{"Publish", "TCPBufferSize", nullptr, "65536"},
    ProfileKey{"Publish", "UseSendBuffer", nullptr, "0"},
    ProfileKey{"Publish", "ReconnectTimeout", nullptr, "300"},
};

// The row must have a created value, since a null cannot become a string; ChooseProfile checks
// this first. The marker is replaced here because strSavePath is not known when the constant table
// is built.
std::string CreatedValue(const ProfileKey& k) {
    std::string v = k.created;
    if (v == "$savefiles")
        return strSavePath;
    return v;
}

std::string ProfilePath(const std::string& name) {
    return strProfilesPath + "/" + name + ".ini";
}

} // namespace

ConfigFile& GlobalConfig() {
    return gGlobal;
}
ConfigFile& AppConfig() {
    return gProfile;
}
const std::string& CurrentProfileName() {
    return gProfileName;
}

std::span<const ProfileKey> ProfileKeys() {
    return kProfileKeys;
}

// Ignores case in both names. The pointer refers to the static table, so it stays valid and must
// not be freed.
const ProfileKey* FindProfileKey(const std::string& section, const std::string& key) {
    for (const ProfileKey& k : kProfileKeys)
        if (EqualsI(k.section, section) && EqualsI(k.key, key))
            return &k;
    return nullptr;
}

// The fallback is the read default, not the value a new profile gets. A new profile is written
// with [Audio Encoding] "Bitrate" 128, but if the key is missing this returns 96. A row without a
// read default, such as "Format", gives 0, as does a key outside the table.
int ProfileInt(const std::string& section, const std::string& key) {
    const ProfileKey* k = FindProfileKey(section, key);
    int def = (k && k->readDefault) ? std::atoi(k->readDefault) : 0;
    return gProfile.GetInt(section, key, def);
}

float ProfileFloat(const std::string& section, const std::string& key) {
    const ProfileKey* k = FindProfileKey(section, key);
    float def = (k && k->readDefault) ? StringToFloat(k->readDefault) : 0.0f;
    return gProfile.GetFloat(section, key, def);
}

std::string ProfileString(const std::string& section, const std::string& key) {
    const ProfileKey* k = FindProfileKey(section, key);
    return gProfile.GetString(section, key, (k && k->readDefault) ? k->readDefault : "");
}

// Must be set before ChooseProfile to have an effect; without it an invalid save path is kept, as
// if the answer were No.
void SetSavePathQuestion(YesNoQuestion question) {
    gSavePathQuestion = std::move(question);
}

void OpenGlobalSettings() {
    std::string path = AppFile("global.ini");
    auto open = [&] {
        if (gGlobal.Open(path))
            return;
        if (!gGlobal.Create(path))
            CrashError("Could not create '%s'", path.c_str());
        // Written only when the file has just been created, so a user's own value is never reset.
        gGlobal.SetInt("General", "MaxLogs", 20);
    };
    open();
    if (auto allocator = gGlobal.GetString("General", "Allocator");
        allocator && !allocator->empty()) {
        // The file is closed across the allocator switch and then opened again by the same steps.
        // The charset below is therefore read from the reopened file.
        gGlobal.Close();
        ResetXTAllocator(*allocator);
        open();
    }
    // The 8-bit charset of texts, settings and file names (empty: the locale's).
    if (auto charset = gGlobal.GetString("General", "Charset"); charset && !charset->empty())
        if (!SetAnsiCharset(*charset))
            AppWarning("global.ini: unknown charset '%s'; using %s", charset->c_str(),
                       GetAnsiCharset().c_str());
}

// Works on the files through a local ConfigFile, so it has to run before ChooseProfile opens one
// of them as the current profile. "Server" stays in the file, so a second run derives the same URL
// again.
void UpgradeProfiles() {
    for (const OSFindData& f : OSFindFiles(strProfilesPath, ".ini")) {
        if (f.bDirectory)
            continue;
        ConfigFile profile;
        if (!profile.Open(strProfilesPath + "/" + f.fileName))
            continue;
        auto server = profile.GetString("Publish", "Server");
        // No "Server" key means there is nothing to convert, and an existing URL is left alone.
        if (!server)
            continue;
        if (profile.GetInt("Publish", "Service", 0) != 0)
            profile.SetString("Publish", "URL", *server);
        else
            profile.SetString("Publish", "URL",
                              "rtmp://" + *server + "/" +
                                  profile.GetString("Publish", "Channel", ""));
    }
}

void ChooseProfile() {
    std::string name = gGlobal.GetString("General", "Profile", "");
    // A missing version reads as 0 and so also triggers the upgrade. AppShutdown stores the
    // current version, 1106, which stops it from running again at the next start.
    if (gGlobal.GetInt("General", "LastAppVersion", 0) < kUrlUpgradeVersion)
        UpgradeProfiles();

    bool found = !name.empty() && OSFileExists(ProfilePath(name));
    if (!found) {
        // The remembered profile is missing, so the first one found is taken and remembered in its
        // place.
        for (const OSFindData& f : OSFindFiles(strProfilesPath, ".ini")) {
            if (f.bDirectory)
                continue;
            // Cuts the four characters of ".ini": "Main.ini" becomes "Main", the form ProfilePath
            // expects.
            name = f.fileName.substr(0, f.fileName.size() - 4);
            gGlobal.SetString("General", "Profile", name);
            found = true;
            break;
        }
    }

    // A profile that exists but cannot be opened falls through to the creation of "Untitled"
    // below.
    if (found && gProfile.Open(ProfilePath(name))) {
        gProfileName = name;
        std::string savePath = gProfile.GetString("Publish", "SavePath", "");
        // A missing key reads as an empty path. Answering No leaves the stored value as it is, and
        // the question comes again at the next start while the folder is still absent.
        if (!OSDirectoryExists(savePath)) {
            bool yes = gSavePathQuestion &&
                       gSavePathQuestion(Utf8ToAnsi("温馨提醒"),
                                         Utf8ToAnsi("程序存放输出路径无效!可能导致无法保存录制文件"
                                                    "，是否自动生成默认路径"));
            if (yes)
                gProfile.SetString("Publish", "SavePath", strSavePath);
        }
        return;
    }

    gProfileName = "Untitled";
    gGlobal.SetString("General", "Profile", gProfileName);
    std::string path = ProfilePath(gProfileName);
    if (!gProfile.Create(path))
        CrashError("Could not create '%s'", path.c_str());
    // Rows without a created value are not written and go on following their read default:
    // "Renderer" is absent from a new profile and reads as "auto".
    for (const ProfileKey& k : kProfileKeys)
        if (k.created)
            gProfile.SetString(k.section, k.key, CreatedValue(k));
}

void CloseSettings() {
    gProfile.Close();
    gGlobal.Close();
}
