// Where the program keeps its files.
//
// The program directory (lpAppPath, with a trailing '/') is the folder of the running
// executable, unless TIDRA_HOME names another one; tests and several users each point it
// at their own folder. Data that ships with the program (shaders, skins, locale texts) is
// looked up there first and then in the source tree's data folder, so a build runs in place.
#pragma once

#include <string>

extern std::string lpAppPath;

// Computes lpAppPath (from TIDRA_HOME or the executable) and returns it.
const std::string& InitAppPath();
// Sets lpAppPath explicitly (a trailing '/' is added when missing).
void SetAppPath(const std::string& path);

// lpAppPath + relative name ("profiles", "global.ini", ...).
std::string AppFile(const std::string& relative);

// A shipped data file: lpAppPath/relative if it exists, else the built-in data folder's.
std::string AppDataPath(const std::string& relative);

// The folder of the running executable, with a trailing '/'.
std::string ExecutableDirectory();
