#include "net/client_context.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <future>
#include <system_error>
#include <utility>

#include "base/text_convert.h"
#include "net/curl_handle.h"
#include "net/http_transport.h"
#include "net/platform_settings.h"

namespace {

constexpr const char* kLoginPath = "/v1/account/login";
constexpr const char* kCodePath = "/v1/account/code";
constexpr const char* kLiveListPath = "/v1/live/list";
constexpr const char* kLiveStartPath = "/v1/live/start";
constexpr int kSuccessCode = 200;

template <typename Record> struct StringField {
    const char* name;
    std::string Record::*field;
};
template <typename Record> struct NumberField {
    const char* name;
    int Record::*field;
};

// The "account" members of a login reply.
constexpr std::array<StringField<UserInfo>, 5> kAccountStrings{{
    {"id", &UserInfo::id},
    {"nickname", &UserInfo::nickname},
    {"mobile", &UserInfo::mobile},
    {"email", &UserInfo::email},
    {"avatar", &UserInfo::avatar},
}};
constexpr std::array<NumberField<UserInfo>, 5> kAccountNumbers{{
    {"status", &UserInfo::status},
    {"level", &UserInfo::level},
    {"verify_status", &UserInfo::verify_status},
    {"verify_type", &UserInfo::verify_type},
    {"reg_time", &UserInfo::reg_time},
}};

// The members of one room of the room list: six strings, then five numbers.
constexpr std::array<StringField<UserLivesElement>, 6> kRoomStrings{{
    {"id", &UserLivesElement::id},
    {"title", &UserLivesElement::title},
    {"cover", &UserLivesElement::cover},
    {"desc", &UserLivesElement::desc},
    {"logo", &UserLivesElement::logo},
    {"live_at", &UserLivesElement::live_at},
}};
constexpr std::array<NumberField<UserLivesElement>, 5> kRoomNumbers{{
    {"access_type", &UserLivesElement::access_type},
    {"access_money", &UserLivesElement::access_money},
    {"status", &UserLivesElement::status},
    {"people_num", &UserLivesElement::people_num},
    {"share_num", &UserLivesElement::share_num},
}};

// A field is taken only from a member of its own kind; anything else leaves it alone.
// Member access throws on a value that is not an object, which the callers' guards catch.
void TakeString(Json& object, const char* key, std::string& field) {
    Json& member = object[key];
    if (member.IsString())
        field = member.AsString();
}

void TakeNumber(Json& object, const char* key, int& field) {
    Json& member = object[key];
    if (member.IsNumber())
        field = member.AsInt();
}

template <typename Record, size_t S, size_t N>
void TakeFields(Json& object, Record& record, const std::array<StringField<Record>, S>& strings,
                const std::array<NumberField<Record>, N>& numbers) {
    for (const auto& entry : strings)
        TakeString(object, entry.name, record.*entry.field);
    for (const auto& entry : numbers)
        TakeNumber(object, entry.name, record.*entry.field);
}

// A server-given room id goes into the request path: everything but unreserved characters
// is percent-encoded, so an id cannot add path segments, a query or dot segments.
std::string EncodePathSegment(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

constexpr size_t kParallelDownloads = 6;

// Replaces each server image path by its local copy, or empties it when its download
// fails. A few downloads run at once, so a slow image server costs the room window one
// wait per batch rather than one per image; each path is written by its own task only.
void DownloadOrEmpty(const std::vector<std::string*>& imagePaths) {
    const std::string base = PlatformImageAddress();
    for (size_t first = 0; first < imagePaths.size(); first += kParallelDownloads) {
        std::vector<std::future<void>> batch;
        size_t end = std::min(imagePaths.size(), first + kParallelDownloads);
        for (size_t i = first; i < end; ++i) {
            std::string* path = imagePaths[i];
            if (path->empty())
                continue;
            auto fetch = [path, &base] {
                std::string address = base + *path;
                *path = DownloadImage(address) == 1 ? address : std::string();
            };
            try {
                batch.push_back(std::async(std::launch::async, fetch));
            } catch (const std::system_error&) {
                fetch(); // no thread to be had: this one waits its turn
            }
        }
        for (auto& task : batch)
            task.get();
    }
}

std::string AuthorizationLine(const std::string& token) {
    return "Authorization: " + token;
}

std::atomic<CClientContext*> processClient{nullptr};

// In a double-byte charset a character's second byte may be a backslash, which would escape
// the quote after it: replies are parsed as they came (UTF-8) and only their texts converted.
Json StringsToAnsi(const Json& value) {
    if (value.IsString())
        return Json(Utf8ToAnsi(value.AsString()));
    if (value.IsObject()) {
        Json object = Json::MakeObject();
        for (const auto& [key, member] : value.Members())
            object.Set(Utf8ToAnsi(key), StringsToAnsi(*member));
        return object;
    }
    if (value.IsArray()) {
        Json array = Json::MakeArray();
        for (const auto& element : value.Elements())
            array.Push(StringsToAnsi(*element));
        return array;
    }
    return value;
}

} // namespace

std::string BuildFormBody(const std::vector<std::pair<std::string, std::string>>& fields) {
    const std::string boundaryLine = std::string("--") + kFormBoundary;
    std::string body;
    for (const auto& [name, value] : fields) {
        body += boundaryLine + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n";
        body += value + "\r\n";
    }
    body += boundaryLine + "--";
    return body;
}

CClientContext* GetClientContext() {
    return processClient.load();
}
void SetClientContext(CClientContext* context) {
    processClient.store(context);
}

CClientContext::CClientContext() {
    EnsureCurlInitialised();
}
CClientContext::~CClientContext() = default;

CClientContext::ReplyState CClientContext::ReadReply(int kept, const std::string& text,
                                                     Json& holder, ResultHeader& header) {
    lastReply = Read(kept, text, holder, header);
    return lastReply;
}

CClientContext::ReplyState CClientContext::Read(int kept, const std::string& text, Json& holder,
                                                ResultHeader& header) {
    if (kept <= 0)
        return ReplyState::Nothing;
    holder = Json::MakeObject();
    try {
        Json parsed = Json::Parse(text);
        if (!parsed.IsObject())
            throw Json::BadConversionException();
        parsed = StringsToAnsi(parsed);
        TakeNumber(parsed, "api_code", header.api_code);
        TakeString(parsed, "api_msg", header.api_msg);
        holder = std::move(parsed);
        return ReplyState::Parsed;
    } catch (const std::exception&) {
        header.api_code = -1;
        header.api_msg.clear();
        return ReplyState::NotJson;
    }
}

bool CClientContext::Succeeded(const ResultHeader& header) {
    if (header.api_code == kSuccessCode)
        return true;
    lastErrorCode = header.api_code;
    lastErrorMessage = header.api_msg;
    return false;
}

bool CClientContext::LoginWithPassword(const std::string& mobile, const std::string& password) {
    return Login(BuildFormBody({{"mobile", mobile}, {"password", password}}));
}

bool CClientContext::LoginWithCode(const std::string& mobile, const std::string& code) {
    return Login(BuildFormBody({{"mobile", mobile}, {"code", code}}));
}

bool CClientContext::Login(const std::string& body) {
    std::string text;
    int kept = HttpPostForm(kLoginPath, body, text);
    Json holder;
    ResultHeader header;
    if (ReadReply(kept, text, holder, header) == ReplyState::Nothing)
        return false;
    user = UserInfo{};
    try {
        TakeString(holder, "token", user.token);
        Json& account = holder["account"];
        if (account.IsObject())
            TakeFields(account, user, kAccountStrings, kAccountNumbers);
    } catch (const std::exception&) {
        user = UserInfo{};
    }
    if (!Succeeded(header))
        return false;
    loggedIn = 1;
    // A missing avatar must not keep the host from going live: the window then shows
    // its default picture for an empty avatarFile.
    if (!user.avatar.empty()) {
        std::string address = PlatformImageAddress() + user.avatar;
        if (DownloadImage(address) == 1)
            user.avatarFile = address;
    }
    return true;
}

bool CClientContext::RequestCode(const std::string& mobile) {
    std::string text;
    int kept = HttpPostForm(kCodePath, BuildFormBody({{"mobile", mobile}, {"usage", "0"}}), text);
    Json holder;
    ResultHeader header;
    if (ReadReply(kept, text, holder, header) == ReplyState::Nothing)
        return false;
    codeMessage.clear();
    try {
        TakeString(holder, "data", codeMessage);
    } catch (const std::exception&) {
        codeMessage.clear();
    }
    return Succeeded(header);
}

bool CClientContext::GetNickServerLives(std::vector<UserLivesElement>& lives) {
    lives.clear();
    rooms.clear();
    std::string text;
    int kept = HttpGetWithHeaders(kLiveListPath, {AuthorizationLine(user.token)}, text);
    Json holder;
    ResultHeader header;
    if (ReadReply(kept, text, holder, header) == ReplyState::Nothing)
        return false;
    try {
        Json& data = holder["data"];
        if (data.IsArray()) {
            for (int i = 0; i < data.Size(); ++i) {
                UserLivesElement room;
                TakeFields(data[i], room, kRoomStrings, kRoomNumbers);
                lives.push_back(std::move(room));
            }
        }
    } catch (const std::exception&) {
        lives.clear();
    }
    if (!Succeeded(header))
        return false;
    std::vector<std::string*> images;
    for (auto& room : lives) {
        images.push_back(&room.cover);
        images.push_back(&room.logo);
    }
    DownloadOrEmpty(images);
    rooms = lives;
    return true;
}

bool CClientContext::GetNickServerLivePlayer(const std::string& roomId) {
    std::string path = std::string(kLiveStartPath) + "/" + EncodePathSegment(roomId) + "?simple=1";
    std::string text;
    int kept = HttpPostFormWithHeaders(path, "", {AuthorizationLine(user.token)}, text);
    Json holder;
    ResultHeader header;
    ReplyState state = ReadReply(kept, text, holder, header);
    if (state == ReplyState::Nothing)
        return false;
    if (state == ReplyState::NotJson)
        live = LiveInfo{};
    try {
        TakeString(holder, "im_group_id", live.im_group_id);
        TakeString(holder, "rtmp_push", live.rtmp_push);
    } catch (const std::exception&) {
        live = LiveInfo{};
    }
    if (!Succeeded(header))
        return false;
    return !live.im_group_id.empty() && !live.rtmp_push.empty();
}
