// The program's folders under lpAppPath (base/paths.h).
#pragma once

#include <string>

extern std::string strProfilesPath;   // lpAppPath + "profiles"
extern std::string strSavePath;       // lpAppPath + "savefiles"
extern std::string strPluginDataPath; // lpAppPath + "plugin"
extern std::string strLogsPath;       // lpAppPath + "logs"

// Computes the four paths from lpAppPath and creates the folders; a folder that cannot be
// created is fatal: "Couldn't create directory '%s'".
void CreateProgramDirectories();
