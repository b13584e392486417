// librtmp's own messages go to the program's log, with every play path in use masked: the
// library may print URLs and stream names, and the play path is a credential.
#pragma once

#include <string>

// Installs the log route once (process-wide).
void RouteRTMPLog();

// While registered, the text never appears in librtmp's messages, only its mask.
class ScopedRTMPSecret {
public:
    explicit ScopedRTMPSecret(std::string secret);
    ~ScopedRTMPSecret();
    ScopedRTMPSecret(const ScopedRTMPSecret&) = delete;
    ScopedRTMPSecret& operator=(const ScopedRTMPSecret&) = delete;

private:
    std::string secret;
};

// The last status or error the server sent on this thread's session, as librtmp reported
// it ("NetStream.Publish.BadName", ...), and forgets it; empty when none came.
std::string TakeRTMPServerStatus();

// Replaces every registered secret in `text` by its mask.
std::string MaskRTMPSecrets(std::string text);
