#include "sim_server.h"

#include <cstdio>
#include <random>
#include <thread>

#include "sim_json.h"

namespace {

// The platform's error and success codes.
constexpr int kOk = 200;
constexpr int kBadRequest = 40000;
constexpr int kWrongPassword = 40001;
constexpr int kWrongCode = 40002;
constexpr int kNotLoggedIn = 40100;
constexpr int kUnknownClient = 40300;
constexpr int kUnknownAccount = 40400;
constexpr int kUnknownRoom = 40410;

void Reply(httplib::Response& response, int httpStatus, int apiCode, const std::string& message,
           Json body = Json::MakeObject()) {
    body.Set("api_code", Json(apiCode)).Set("api_msg", Json(message));
    response.status = httpStatus;
    response.set_content(SimReplyText(body) + "\n", "application/json; charset=utf-8");
}

std::string Field(const FormFields& form, const char* name) {
    auto found = form.find(name);
    return found == form.end() ? std::string() : found->second;
}

bool HasField(const FormFields& form, const char* name) {
    return form.count(name) != 0;
}

// cpp-httplib 0.11 refuses a multipart body whose closing delimiter has no line end after
// it (as the client sends it) and an empty one (the live start), so the body is kept raw: before
// routing, the form's Content-Type is moved to a header of our own, and the handlers parse the
// exact bytes the client sent.
constexpr const char* kFormTypeHeader = "X-Sim-Form-Type";

httplib::Server::HandlerResponse KeepBodyRaw(const httplib::Request& request, httplib::Response&) {
    // The request object itself is not const: httplib hands the pre-routing handler a
    // const view of its own mutable request.
    auto& headers = const_cast<httplib::Request&>(request).headers;
    auto type = headers.find("Content-Type");
    if (type != headers.end() && type->second.find("multipart/") != std::string::npos) {
        headers.emplace(kFormTypeHeader, type->second);
        type->second = "application/octet-stream";
    }
    return httplib::Server::HandlerResponse::Unhandled;
}

std::string NewToken() {
    static std::mutex mutex;
    static std::random_device device;
    static std::mt19937_64 generator(device());
    std::lock_guard lock(mutex);
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(generator()),
                  static_cast<unsigned long long>(generator()));
    return text;
}

// "13800000001" → "138****0001"
std::string Masked(const std::string& mobile) {
    if (mobile.size() < 8)
        return mobile;
    return mobile.substr(0, 3) + "****" + mobile.substr(mobile.size() - 4);
}

} // namespace

PlatformSimulator::PlatformSimulator(SimOptions options, SimData data)
    : options(std::move(options)), data(std::move(data)) {
    if (this->options.viewerChat && !this->options.chatBroker.empty() &&
        !this->data.viewers.empty()) {
        SimViewerOptions viewerOptions = this->options.viewerOptions;
        viewerOptions.broker = this->options.chatBroker;
        viewers = std::make_unique<SimViewers>(viewerOptions, this->data.viewers);
    }
    Route();
}

int PlatformSimulator::Bind(const std::string& host, int port) {
    if (port == 0)
        return server.bind_to_any_port(host);
    return server.bind_to_port(host, port) ? port : -1;
}

bool PlatformSimulator::Serve() {
    return server.listen_after_bind();
}
void PlatformSimulator::Stop() {
    server.stop();
}

void PlatformSimulator::Route() {
    using httplib::Request;
    using httplib::Response;
    server.set_pre_routing_handler([this](const Request& rq, Response& rs) {
        if (options.replyDelay.count() > 0 && rq.path.rfind("/v1/", 0) == 0)
            std::this_thread::sleep_for(options.replyDelay);
        return KeepBodyRaw(rq, rs);
    });
    server.Post("/v1/account/login", [this](const Request& rq, Response& rs) {
        if (auto form = ReadForm(rq, rs))
            Login(rq, *form, rs);
    });
    server.Post("/v1/account/code", [this](const Request& rq, Response& rs) {
        if (auto form = ReadForm(rq, rs))
            RequestCode(rq, *form, rs);
    });
    server.Get("/v1/live/list", [this](const Request& rq, Response& rs) { LiveList(rq, rs); });
    server.Post(R"(/v1/live/start/([^/]+))",
                [this](const Request& rq, Response& rs) { LiveStart(rq, rs); });
    if (!options.imageFolder.empty())
        server.set_mount_point("/images", options.imageFolder);
    server.set_logger([](const httplib::Request& request, const httplib::Response& response) {
        std::fprintf(stderr, "tidra-platform-sim: %s %s %d\n", request.method.c_str(),
                     request.path.c_str(), response.status);
    });
}

std::optional<FormFields> PlatformSimulator::ReadForm(const httplib::Request& request,
                                                      httplib::Response& response) {
    auto form =
        ParseFormBody(request.body, FormBoundary(request.get_header_value(kFormTypeHeader)));
    if (!form)
        Reply(response, 400, kBadRequest, "参数错误");
    return form;
}

bool PlatformSimulator::CheckClient(const httplib::Request& request,
                                    httplib::Response& response) const {
    if (request.get_header_value("JOKE") == options.clientKey)
        return true;
    Reply(response, 403, kUnknownClient, "客户端未授权");
    return false;
}

const SimAccount* PlatformSimulator::AccountOf(const httplib::Request& request,
                                               httplib::Response& response) {
    std::string token = request.get_header_value("Authorization");
    std::lock_guard lock(tokensMutex);
    auto found = tokens.find(token);
    if (token.empty() || found == tokens.end()) {
        Reply(response, 401, kNotLoggedIn, "请先登录");
        return nullptr;
    }
    return &data.accounts[found->second];
}

void PlatformSimulator::Login(const httplib::Request& request, const FormFields& form,
                              httplib::Response& response) {
    if (!CheckClient(request, response))
        return;
    std::string mobile = Field(form, "mobile");
    bool byPassword = HasField(form, "password");
    if (mobile.empty() || (!byPassword && !HasField(form, "code"))) {
        Reply(response, 400, kBadRequest, "参数错误");
        return;
    }
    for (size_t i = 0; i < data.accounts.size(); ++i) {
        const SimAccount& account = data.accounts[i];
        if (account.mobile != mobile)
            continue;
        if (byPassword && Field(form, "password") != account.password) {
            Reply(response, 400, kWrongPassword, "密码错误");
            return;
        }
        if (!byPassword && Field(form, "code") != account.code) {
            Reply(response, 400, kWrongCode, "验证码错误");
            return;
        }
        std::string token = NewToken();
        {
            std::lock_guard lock(tokensMutex);
            tokens[token] = i;
        }
        Json body = Json::MakeObject();
        body.Set("token", Json(token)).Set("account", account.account);
        Reply(response, 200, kOk, "登录成功", std::move(body));
        return;
    }
    Reply(response, 404, kUnknownAccount, "账号不存在");
}

void PlatformSimulator::RequestCode(const httplib::Request& request, const FormFields& form,
                                    httplib::Response& response) {
    if (!CheckClient(request, response))
        return;
    std::string mobile = Field(form, "mobile");
    if (mobile.empty() || Field(form, "usage") != "0") {
        Reply(response, 400, kBadRequest, "参数错误");
        return;
    }
    for (const SimAccount& account : data.accounts) {
        if (account.mobile != mobile)
            continue;
        // No SMS here: the code is the account's fixed one, shown on the console for the demo.
        std::fprintf(stderr, "tidra-platform-sim: code for %s is %s\n", Masked(mobile).c_str(),
                     account.code.c_str());
        Json body = Json::MakeObject();
        body.Set("data", Json("验证码已发送至" + Masked(mobile)));
        Reply(response, 200, kOk, "ok", std::move(body));
        return;
    }
    Reply(response, 404, kUnknownAccount, "账号不存在");
}

void PlatformSimulator::LiveList(const httplib::Request& request, httplib::Response& response) {
    if (!CheckClient(request, response))
        return;
    const SimAccount* account = AccountOf(request, response);
    if (account == nullptr)
        return;
    static const char* const kListMembers[] = {
        "id",          "title",        "cover",  "desc",       "logo",     "live_at",
        "access_type", "access_money", "status", "people_num", "share_num"};
    Json list = Json::MakeArray();
    for (int i = 0; i < account->rooms.Size(); ++i) {
        const Json& room = account->rooms[i];
        Json entry = Json::MakeObject();
        for (const char* member : kListMembers)
            if (room.Contains(member))
                entry.Set(member, room[member]);
        list.Push(entry);
    }
    Json body = Json::MakeObject();
    body.Set("data", list);
    Reply(response, 200, kOk, "ok", std::move(body));
}

void PlatformSimulator::LiveStart(const httplib::Request& request, httplib::Response& response) {
    if (!CheckClient(request, response))
        return;
    const SimAccount* account = AccountOf(request, response);
    if (account == nullptr)
        return;
    std::string roomId = request.matches[1];
    for (int i = 0; i < account->rooms.Size(); ++i) {
        const Json& room = account->rooms[i];
        if (room["id"].AsString() != roomId)
            continue;
        std::string stream =
            room["stream"].IsString() ? room["stream"].AsString() : "room" + roomId;
        std::string group =
            room["im_group_id"].IsString() ? room["im_group_id"].AsString() : "group" + roomId;
        Json body = Json::MakeObject();
        body.Set("im_group_id", Json(group))
            .Set("rtmp_push", Json(options.pushBase + "/" + stream));
        if (!options.chatBroker.empty())
            body.Set("im_server", Json(options.chatBroker));
        Reply(response, 200, kOk, "开播成功", std::move(body));
        if (viewers)
            viewers->HostWentLive(group);
        return;
    }
    Reply(response, 404, kUnknownRoom, "直播间不存在");
}
