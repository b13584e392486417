// CClientContext: the client of the platform's account and live-room API.
//
// It logs a host in (password or SMS code), asks for a code, lists the host's rooms and
// starts a live session, which yields the RTMP push address and the chat group. Avatar,
// cover and logo images are downloaded into the image folder (http_transport.h).
//
// Every operation blocks and returns true on success; run them off the window thread,
// one at a time. The object has no lock: a worker writes the fields, the window thread
// reads them after the worker has finished. Strings reach callers in the program's 8-bit
// charset (base/text_convert.h); JSON escapes in them are kept as the platform wrote them.
//
// When a request fails, lastErrorCode/lastErrorMessage tell why if the platform said so:
// the platform's api_code and api_msg, or -1 and "" for a reply that is not JSON. A
// transfer that kept nothing (no server, time-out, a page without any '}') and a live start
// without a push address or chat group fail without touching them.
#pragma once

#include <string>
#include <vector>

#include "net/json.h"

struct UserInfo {
    std::string token;
    std::string id;
    std::string nickname;
    int status = 0;
    int level = 0;
    int verify_status = 0;
    int verify_type = 0;
    std::string mobile;
    std::string email;
    int reg_time = 0;
    std::string avatar;     // path on the image server
    std::string avatarFile; // local copy; empty when it could not be downloaded
};

struct UserLivesElement {
    std::string id;
    std::string title;
    std::string cover; // local path of the downloaded cover, or empty
    std::string desc;
    std::string logo; // local path of the downloaded logo, or empty
    std::string live_at;
    int access_type = 0;
    int access_money = 0;
    int status = 0;
    int people_num = 0;
    int share_num = 0;
};

struct LiveInfo {
    std::string im_group_id;
    std::string rtmp_push;
};

class CClientContext {
public:
    CClientContext();
    ~CClientContext();
    CClientContext(const CClientContext&) = delete;
    CClientContext& operator=(const CClientContext&) = delete;

    bool LoginWithPassword(const std::string& mobile, const std::string& password);
    bool LoginWithCode(const std::string& mobile, const std::string& code);
    bool RequestCode(const std::string& mobile);
    // Fills `lives` (and the client's own list) with the rooms, their cover and logo
    // downloaded (a few at a time, on threads of this call's own) or emptied on failure.
    bool GetNickServerLives(std::vector<UserLivesElement>& lives);
    // Starts the live session of a room; the push address and chat group are then in Live().
    bool GetNickServerLivePlayer(const std::string& roomId);

    const UserInfo& User() const { return user; }
    const std::string& Token() const { return user.token; }
    const std::string& UserId() const { return user.id; }
    const std::string& Nickname() const { return user.nickname; }
    const std::string& Avatar() const { return user.avatar; }
    const std::string& AvatarFile() const { return user.avatarFile; }
    int Level() const { return user.level; }
    const std::string& CodeMessage() const { return codeMessage; }
    const std::vector<UserLivesElement>& Rooms() const { return rooms; }
    const LiveInfo& Live() const { return live; }
    const std::string& ImGroupId() const { return live.im_group_id; }
    const std::string& RtmpPush() const { return live.rtmp_push; }
    int LoggedIn() const { return loggedIn; }
    void SetLoggedIn(int value) { loggedIn = value ? 1 : 0; }
    int LastErrorCode() const { return lastErrorCode; }
    const std::string& LastErrorMessage() const { return lastErrorMessage; }

    // What came back for the last request: nothing kept (no server, time-out, a page
    // without any '}'), a reply that is not JSON, or the platform's JSON answer. Lets a
    // window tell "the platform is unreachable" from the platform's own refusal, which the
    // last error alone cannot (it is left as it was when nothing came back).
    enum class ReplyState { Nothing, Parsed, NotJson };
    ReplyState LastReplyState() const { return lastReply; }

private:
    struct ResultHeader {
        int api_code = 0;
        std::string api_msg;
    };

    bool Login(const std::string& body);
    // Parses the kept reply (UTF-8) into `holder`, its texts in the 8-bit charset, and reads
    // the result header.
    ReplyState ReadReply(int kept, const std::string& text, Json& holder, ResultHeader& header);
    ReplyState Read(int kept, const std::string& text, Json& holder, ResultHeader& header);
    // Records the platform's error unless the code is 200; true for 200.
    bool Succeeded(const ResultHeader& header);

    UserInfo user;
    std::string codeMessage;
    std::vector<UserLivesElement> rooms;
    LiveInfo live;
    int loggedIn = 0;
    int lastErrorCode = 0;
    std::string lastErrorMessage;
    ReplyState lastReply = ReplyState::Parsed;
};

// The multipart form body of the platform's POST requests, fields in the order given:
// each as a boundary line, its Content-Disposition line, an empty line and the value
// (CR LF line ends), then the closing boundary line without a line end. Values go as the
// bytes given.
std::string BuildFormBody(const std::vector<std::pair<std::string, std::string>>& fields);

// The process-wide client, created first and deleted last by the start-up code.
CClientContext* GetClientContext();
void SetClientContext(CClientContext* context);
