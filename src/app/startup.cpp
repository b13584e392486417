/*
 * Runs the start and shutdown sequences around the main window and contains the steps they use:
 * the desktop entry, log rotation and the log path. AppStartup sets up the paths, then global.ini,
 * then the profile, each needing the one before, and finally the run's log. AppShutdown records
 * the program version, closes the settings and ends the log. The desktop entry functions depend
 * only on the environment and the program's path.
 */
#include "app/startup.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "app/app_paths.h"
#include "app/settings.h"
#include "base/diag_log.h"
#include "base/log.h"
#include "base/os.h"
#include "base/paths.h"
#include "base/profiler.h"
#include "base/strings.h"

namespace fs = std::filesystem;

namespace {

// An unset HOME and an empty one both give "", which callers test before building a path for a
// folder to write to.
std::string HomeFolder() {
    const char* h = std::getenv("HOME");
    return (h && *h) ? h : "";
}

// XDG_DESKTOP_DIR from user-dirs.dirs, with $HOME expanded.
std::optional<std::string> UserDirsDesktop() {
    const char* x = std::getenv("XDG_CONFIG_HOME");
    std::string config = (x && *x) ? x : HomeFolder() + "/.config";
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (!StartsWithI(line, "XDG_DESKTOP_DIR="))
            continue;
        // 16 is the length of "XDG_DESKTOP_DIR=". The first matching line decides.
        std::string value = line.substr(16);
        // The size check keeps a single quote character from being taken as both the opening and
        // the closing one.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        return FindReplace(value, "$HOME", HomeFolder());
    }
    return std::nullopt;
}

// A desktop entry's string value: a line break would end the value and start a line (a key)
// of its own.
std::string EntryString(const std::string& text) {
    std::string out;
    for (char c : text) {
        const char* escape = c == '\\'   ? "\\\\"
                             : c == '\n' ? "\\n"
                             : c == '\r' ? "\\r"
                             : c == '\t' ? "\\t"
                                         : nullptr;
        if (escape)
            out += escape;
        else
            out += c;
    }
    return out;
}

// The program as the one quoted argument of Exec: the launcher would otherwise read quotes,
// '$', '`' and '%' in the folder's name as its own syntax.
std::string ExecArgument(const std::string& executable) {
    // Escapes in two layers: first for the quoted Exec argument, then in EntryString for the entry
    // file, which doubles each backslash. /a$b/tidra becomes "/a\$b/tidra" and is stored as
    // "/a\\$b/tidra". A '%' is doubled because a single one starts a field code.
    std::string quoted = "\"";
    for (char c : executable) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
        if (c == '%')
            quoted += '%';
    }
    quoted += '"';
    return EntryString(quoted);
}

bool WriteEntry(const std::string& folder, const std::string& executable, bool markExecutable) {
    std::error_code ec;
    // The error is not examined here; if the folder could not be made, the write below fails and
    // reports it.
    fs::create_directories(folder, ec);
    std::string path = folder + "/Tidra.desktop";
    std::string text = "[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=Tidra\n"
                       "Comment=Tidra\n"
                       "Exec=" +
                       ExecArgument(executable) +
                       "\n"
                       "Path=" +
                       EntryString(fs::path(executable).parent_path().string()) +
                       "\n"
                       "Terminal=false\n"
                       "Categories=AudioVideo;Video;\n";
    if (!OSWriteFileAtomic(path, text))
        return false;
    // Some desktops start an entry from the desktop folder only if it is executable; entries in
    // the applications folder do not need this.
    if (markExecutable)
        ::chmod(path.c_str(), 0755);
    return true;
}

} // namespace

std::optional<std::string> DesktopFolder() {
    std::optional<std::string> dir = UserDirsDesktop();
    // The fallback applies only when no desktop folder is configured. A configured folder that
    // does not exist gives nullopt.
    if (!dir && !HomeFolder().empty())
        dir = HomeFolder() + "/Desktop";
    if (dir && OSDirectoryExists(*dir))
        return dir;
    return std::nullopt;
}

int WriteDesktopEntry(const std::string& executable) {
    int written = 0;
    if (auto desktop = DesktopFolder(); desktop && WriteEntry(*desktop, executable, true))
        ++written;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // With neither XDG_DATA_HOME nor HOME set there is no applications folder, and this entry is
    // skipped.
    std::string apps = (dataHome && *dataHome) ? std::string(dataHome) + "/applications"
                       : HomeFolder().empty()  ? ""
                                               : HomeFolder() + "/.local/share/applications";
    if (!apps.empty() && WriteEntry(apps, executable, false))
        ++written;
    return written;
}

std::optional<std::string> RotateLogs(int maxLogs) {
    int count = 0;
    std::optional<std::string> first;
    for (const OSFindData& f : OSFindFiles(strLogsPath, ".log")) {
        if (f.bDirectory)
            continue;
        if (!first)
            first = f.fileName;
        ++count;
    }
    // Reaching the limit is enough to delete: with maxLogs 20 and 20 files one goes, and this
    // run's log makes it 20 again. After the limit is lowered, the surplus therefore stays.
    if (!first || count < maxLogs)
        return std::nullopt;
    OSDeleteFile(strLogsPath + "/" + *first);
    return first;
}

std::string RunLogPath(const std::tm& localTime) {
    return AppFile("logs/") + LogFileStem(localTime) + ".log";
}

bool AppStartup(const std::function<void()>& createClient) {
    // The result is only acted on at the end, so the settings are open by the time the caller goes
    // to AppShutdown.
    bool baseStarted = InitXT("", "DebugAlloc");
    if (createClient)
        createClient();
    WriteDesktopEntry(ExecutableDirectory() + "tidra");
    InitAppPath();
    CreateProgramDirectories();
    OpenGlobalSettings();
    std::error_code ec;
    // With the error code, a current directory that no longer exists gives an empty string instead
    // of an exception.
    GlobalConfig().SetString("General", "LastAppDirectory", fs::current_path(ec).string());
    ChooseProfile();
    WriteLog("Start Running\r\n");
    // Comes before InitXTLog, so the new log is neither counted nor deleted.
    RotateLogs(GlobalConfig().GetInt("General", "MaxLogs", 20));
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    InitXTLog(RunLogPath(local));
    // No composition switch exists on X11: the flag is read and nothing changes.
    (void)ProfileInt("Video", "DisableAero");
    if (!baseStarted)
        return false;
    EnableProfiling(true, 0, 0);
    return true;
}

void AppShutdown(const std::function<void()>& releaseClient) {
    // Needs global.ini still open. A run that ends without getting here leaves the old number, so
    // a pending profile upgrade is repeated.
    GlobalConfig().SetInt("General", "LastAppVersion", kAppVersion);
    CloseSettings();
    if (releaseClient)
        releaseClient();
    WriteLog("Stop Running\r\n");
    CloseXTLog();
}
