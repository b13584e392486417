#include "im/chat_notice.h"

#include <cstdio>
#include <string_view>

#include "base/text_convert.h"
#include "im/chat_text.h"

namespace {

// The texts as the chat group's hosts have always seen them (UTF-8 here; shown in the
// 8-bit charset). A body pattern's first "%s" is the nickname, its second the content.
struct NoticeText {
    int32_t type;
    const char* title; // null: the nickname is the title and the content the body
    const char* body;
};

constexpr NoticeText kNoticeTexts[] = {
    {DMS_GIFT, "礼物通知", "%s 赠送了一个 %s "},
    {DMS_BULLET_CHAT, "弹幕通知", "%s 说:%s "},
    {DMS_CHAT, nullptr, nullptr},
    {DMS_RED_PACKET, "红包通知", "%s 给您打赏了一个 %s  大小的红包"},
};

// Fills the pattern by hand rather than with printf, so that nothing a viewer wrote can
// be read as a format.
std::string FillPattern(std::string_view pattern, const std::string& nick,
                        const std::string& extra) {
    std::string out;
    const std::string* fills[] = {&nick, &extra};
    size_t next = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's' && next < 2) {
            out += *fills[next++];
            ++i;
        } else {
            out.push_back(pattern[i]);
        }
    }
    return out;
}

} // namespace

std::optional<ChatNotice> DmsChatNotice(const DmsMessage& message) {
    for (const NoticeText& text : kNoticeTexts) {
        if (text.type != message.type)
            continue;
        std::string nick = DecodeJsonEscapesAnsi(message.s_nick);
        std::string extra = DecodeJsonEscapesAnsi(message.extra);
        ChatNotice notice;
        if (!text.title) {
            notice.title = std::move(nick);
            notice.body = std::move(extra);
            return notice;
        }
        notice.title = Utf8ToAnsi(text.title);
        notice.body = FillPattern(Utf8ToAnsi(text.body), nick, extra);
        return notice;
    }
    return std::nullopt;
}

namespace {

ChatNotice SystemNotice(const char* body) {
    ChatNotice notice;
    notice.title = Utf8ToAnsi("系统通知");
    notice.body = Utf8ToAnsi(body);
    notice.titleColor = kSystemTitleColor;
    notice.bodyColor = kSystemBodyColor;
    return notice;
}

} // namespace

ChatNotice ChatJoinedNotice() {
    return SystemNotice("聊天室已经进入");
}

ChatNotice ChatUnavailableNotice(bool refused) {
    return SystemNotice(refused ? "聊天室拒绝了登录,聊天暂不可用,直播不受影响"
                                : "聊天室暂时无法连接,聊天暂不可用,直播不受影响,正在自动重试");
}

ChatNotice ChatLostNotice() {
    return SystemNotice("聊天室连接已断开,正在重新连接");
}

ChatNotice ChatRestoredNotice() {
    return SystemNotice("聊天室连接已恢复");
}

std::string ChatTimeStamp(const std::tm& localTime) {
    char stamp[32];
    std::snprintf(stamp, sizeof(stamp), "[%02d:%02d:%02d]\n", localTime.tm_hour, localTime.tm_min,
                  localTime.tm_sec);
    return stamp;
}
