// The platform simulator's HTTP server: the account and live-room API on cpp-httplib.
//
//   POST /v1/account/login        form fields mobile + password, or mobile + code
//   POST /v1/account/code         form fields mobile, usage ("0")
//   GET  /v1/live/list            header "Authorization: <token>"
//   POST /v1/live/start/<id>      header "Authorization: <token>"; query simple=1
//   GET  /images/...              the image folder
//
// Options for the demo and the tests: every API reply can be held back for a while, and a
// live start can set the demo audience chatting in the room's group (sim_viewers.h).
//
// Every API reply is a JSON object with "api_code" (200 for success) and "api_msg".
// Requests without the client's "JOKE" header value are refused. Tokens are random and
// live as long as the process.
#pragma once

#include <httplib.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "sim_data.h"
#include "sim_form.h"
#include "sim_viewers.h"

struct SimOptions {
    std::string dataFile;
    std::string imageFolder;
    std::string pushBase = "rtmp://127.0.0.1:1935/live"; // rtmp_push = pushBase + "/" + stream
    std::string chatBroker;                              // handed out as "im_server"
    std::string clientKey = "corvanelive!";
    // Every API reply waits this long before it is sent (images come at once).
    std::chrono::milliseconds replyDelay{0};
    // The data file's viewers chat in the room's group on chatBroker once a host is live.
    bool viewerChat = false;
    SimViewerOptions viewerOptions; // its broker is chatBroker
};

class PlatformSimulator {
public:
    PlatformSimulator(SimOptions options, SimData data);

    // Binds to host:port (0: any free port) and returns the port, or -1.
    int Bind(const std::string& host, int port);
    // Serves until Stop is called (from another thread).
    bool Serve();
    void Stop();

private:
    void Route();
    bool CheckClient(const httplib::Request& request, httplib::Response& response) const;
    const SimAccount* AccountOf(const httplib::Request& request, httplib::Response& response);
    std::optional<FormFields> ReadForm(const httplib::Request& request,
                                       httplib::Response& response);
    void Login(const httplib::Request& request, const FormFields& form,
               httplib::Response& response);
    void RequestCode(const httplib::Request& request, const FormFields& form,
                     httplib::Response& response);
    void LiveList(const httplib::Request& request, httplib::Response& response);
    void LiveStart(const httplib::Request& request, httplib::Response& response);

    SimOptions options;
    SimData data;
    httplib::Server server;
    std::unique_ptr<SimViewers> viewers; // when viewerChat is on
    std::mutex tokensMutex;
    std::map<std::string, size_t> tokens; // guarded by tokensMutex: token → account index
};
