#include "output/rtmp_log.h"

#include <cstdarg>
#include <cstdio>
#include <librtmp/log.h>
#include <mutex>
#include <vector>

#include "base/log.h"
#include "base/strings.h"
#include "output/rtmp_publisher.h"

namespace {

std::mutex secretsMutex;
std::vector<std::string> secrets;

void LogFromLibrary(int level, const char* format, va_list args) {
    if (level > RTMP_debuglevel)
        return;
    char text[2048];
    std::vsnprintf(text, sizeof(text), format, args);
    Log("librtmp: %s", MaskRTMPSecrets(text).c_str());
}

} // namespace

void RouteRTMPLog() {
    static std::once_flag once;
    std::call_once(once, [] { RTMP_LogSetCallback(LogFromLibrary); });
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
