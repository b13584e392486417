// What the chat panel shows for a message: a notice of two lines, the title with the time
// stamp, then the indented body. The panel (main window) calls these on the window thread
// and does the drawing; every text here is in the program's 8-bit charset.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "im/dms_message.h"

// Windows RGB colour values: red in the low byte.
constexpr uint32_t ChatColor(uint8_t red, uint8_t green, uint8_t blue) {
    return red | (uint32_t(green) << 8) | (uint32_t(blue) << 16);
}

constexpr uint32_t kChatTitleColor = ChatColor(220, 0, 0);       // 220
constexpr uint32_t kChatBodyColor = ChatColor(0, 0, 0);          // 0
constexpr uint32_t kChatTimeColor = ChatColor(0, 0, 0);          // the "[hh:mm:ss]" stamp
constexpr uint32_t kSystemTitleColor = ChatColor(229, 123, 232); // 15236069
constexpr uint32_t kSystemBodyColor = ChatColor(255, 51, 0);     // 13311
constexpr int kChatBodyIndentTwips = 220;

struct ChatNotice {
    std::string title;
    std::string body;
    uint32_t titleColor = kChatTitleColor;
    uint32_t bodyColor = kChatBodyColor;
};

// The notice for a received message: s_nick and extra decoded (every JSON escape), the
// title and body by type:
//   1   "礼物通知"  "%s 赠送了一个 %s "
//   2   "弹幕通知"  "%s 说:%s "
//   18  s_nick      extra
//   25  "红包通知"  "%s 给您打赏了一个 %s  大小的红包"
// None for any other type.
std::optional<ChatNotice> DmsChatNotice(const DmsMessage& message);

// Shown once the client has joined the chat group at a network-live start.
ChatNotice ChatJoinedNotice(); // "系统通知", "聊天室已经进入"
// System notices of the chat connection while live: the group could not be joined (the
// broker refused the keys, or could not be reached and the client keeps trying), the
// connection was lost and is being re-established, and it is back.
ChatNotice ChatUnavailableNotice(bool refused);
ChatNotice ChatLostNotice();
ChatNotice ChatRestoredNotice();

// The line after a title: "[hh:mm:ss]\n" of the given local time.
std::string ChatTimeStamp(const std::tm& localTime);
