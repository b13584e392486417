// The simulator's accounts and rooms, loaded from a JSON data file (see
// data/platform-sim/demo.json): each account has a mobile number, a password, the SMS code
// it accepts, the "account" record the login reply carries, and its rooms. A room holds
// the eleven members of the room list plus "stream" (appended to the push base address)
// and "im_group_id" (the chat group). An optional top-level "viewers" array holds the
// messages of the demo audience (sim_viewers.h).
#pragma once

#include <string>
#include <vector>

#include "net/json.h"

struct SimAccount {
    std::string mobile;
    std::string password;
    std::string code;
    Json account; // the reply's "account" object
    Json rooms;   // array of room objects
};

struct SimData {
    std::vector<SimAccount> accounts;
    // The "viewers" array: chat-group messages (UTF-8 JSON texts) the audience sends once a
    // host is live; empty when the file has none.
    std::vector<std::string> viewers;
};

// Throws std::runtime_error with the file and the reason when the file is missing or bad.
SimData LoadSimData(const std::string& path);
