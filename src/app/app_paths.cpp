/*
 * Sets the four folder paths and creates the folders that are missing; the paths are empty until
 * CreateProgramDirectories has run, so it must come before any use of them.
 */
#include "app/app_paths.h"

#include "base/log.h"
#include "base/os.h"
#include "base/paths.h"

std::string strProfilesPath;
std::string strSavePath;
std::string strPluginDataPath;
std::string strLogsPath;

void CreateProgramDirectories() {
    strProfilesPath = AppFile("profiles");
    strSavePath = AppFile("savefiles");
    strPluginDataPath = AppFile("plugin");
    strLogsPath = AppFile("logs");
    for (const std::string* dir :
         {&strProfilesPath, &strSavePath, &strPluginDataPath, &strLogsPath})
        if (!OSDirectoryExists(*dir) && !OSCreateDirectory(*dir))
            CrashError("Couldn't create directory '%s'", dir->c_str());
}
