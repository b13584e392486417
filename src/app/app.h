// The application shell without windows: folders, settings and profiles, the application
// file with the protected password, and the start and shutdown steps.
//
//   app_paths.h         strProfilesPath, strSavePath, strPluginDataPath, strLogsPath
//   settings.h          GlobalConfig(), AppConfig(), the profile key table, ChooseProfile
//   application_file.h  Application.ini "System" values, ReadPassword / WritePassword
//   secret_store.h      ProtectSecret / UnprotectSecret
//   startup.h           AppStartup, AppShutdown, RotateLogs, RunLogPath, WriteDesktopEntry
#pragma once

#include "app/app_paths.h"
#include "app/application_file.h"
#include "app/secret_store.h"
#include "app/settings.h"
#include "app/startup.h"
