// The parts of the logged-in host's record that the chat client sends with each message.
// Stands in for the platform client's UserInfo until that record is available here.
#pragma once

#include <cstdint>
#include <string>

struct UserInfo {
    std::string id;       // also the client id on the broker
    std::string nickname; // 8-bit charset, JSON escapes as the platform wrote them
    int32_t level = 0;
    std::string avatar; // path on the image server, not the downloaded file
};
