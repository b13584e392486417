#include "output/rtmp_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <librtmp/log.h>
#include <mutex>
#include <utility>
#include <vector>

#include "base/log.h"
#include "base/strings.h"
#include "output/rtmp_publisher.h"

namespace {

std::mutex secretsMutex;
std::vector<std::string> secrets;

// librtmp is asked for its debug messages too, so that the status codes a server sends
// (which it reports at that level) can say why a connection was refused; only errors
// reach the log.
constexpr int kLoggedLevel = RTMP_LOGERROR;
thread_local std::string serverStatus;

bool IsServerStatus(const char* format) {
    return std::strstr(format, "onStatus") || std::strstr(format, "server invoking") ||
           std::strstr(format, "Closing connection") || std::strstr(format, "server sent error") ||
           std::strstr(format, "requested close");
}

void LogFromLibrary(int level, const char* format, va_list args) {
    const bool status = IsServerStatus(format);
    if (level > kLoggedLevel && !status)
        return;
    char text[2048];
    std::vsnprintf(text, sizeof(text), format, args);
    const std::string masked = MaskRTMPSecrets(text);
    if (status) {
        // "HandleInvoke, onStatus: NetStream.Publish.BadName": the part after the function.
        const size_t comma = masked.find(", ");
        std::string what = comma == std::string::npos ? masked : masked.substr(comma + 2);
        if (what.starts_with("onStatus: "))
            what = what.substr(10);
        // An ordinary reply ("_result", a start status) is no reason.
        if (what.find("_result") == std::string::npos && what.find(".Start") == std::string::npos &&
            what.find("onBWDone") == std::string::npos &&
            what.find("onFCPublish") == std::string::npos)
            serverStatus = serverStatus.empty() ? what : serverStatus + "; " + what;
    }
    if (level <= kLoggedLevel)
        Log("librtmp: %s", masked.c_str());
}

} // namespace

void RouteRTMPLog() {
    static std::once_flag once;
    std::call_once(once, [] {
        RTMP_LogSetCallback(LogFromLibrary);
        RTMP_LogSetLevel(RTMP_LOGDEBUG);
    });
}

std::string TakeRTMPServerStatus() {
    return std::exchange(serverStatus, {});
}

ScopedRTMPSecret::ScopedRTMPSecret(std::string s) : secret(std::move(s)) {
    if (secret.empty())
        return;
    std::lock_guard<std::mutex> lock(secretsMutex);
    secrets.push_back(secret);
}

ScopedRTMPSecret::~ScopedRTMPSecret() {
    if (secret.empty())
        return;
    std::lock_guard<std::mutex> lock(secretsMutex);
    for (auto it = secrets.begin(); it != secrets.end(); ++it) {
        if (*it == secret) {
            secrets.erase(it);
            break;
        }
    }
}

std::string MaskRTMPSecrets(std::string text) {
    std::lock_guard<std::mutex> lock(secretsMutex);
    for (const std::string& secret : secrets)
        text = FindReplace(text, secret, MaskPlayPath(secret));
    return text;
}
