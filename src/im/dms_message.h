// The chat message of a room's chat group: one UTF-8 JSON object per MQTT message,
//
//   { "extra": "hi", "s_avatar": "/a.png", "s_level": 3, "s_nick": "\u5f20\u4e09",
//     "s_uid": "9", "s_vip": 0, "type": 18 }
//
// its record, how a received payload reaches the main window (one of four window
// messages with the record as payload), and the text of an outgoing one.
//
// The record's strings are in the program's 8-bit charset and keep the JSON escapes as
// they were written; the chat panel decodes them for display (chat_notice.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "link/window_message.h"

struct DmsMessage {
    int32_t type = 0;
    int32_t s_level = 0;
    int32_t s_vip = 0;
    std::string s_uid;
    std::string s_nick;
    std::string s_avatar;
    std::string extra;
};

// The kinds of message the chat panel shows; any other type is dropped.
enum DmsMessageType : int32_t {
    DMS_GIFT = 1,
    DMS_BULLET_CHAT = 2,
    DMS_CHAT = 18, // plain chat; the host's own messages are sent with it
    DMS_RED_PACKET = 25,
};

// Larger payloads are not chat; they are dropped unread so one member of the group cannot
// make every host parse and show megabytes.
constexpr size_t kMaxDmsPayloadBytes = 64 * 1024;

// The record for a UTF-8 payload: numbers read with AsInt, strings with AsString and
// converted to the 8-bit charset; a member of another kind, or anything that is not a
// JSON object, leaves the defaults (0, empty).
DmsMessage ParseDmsMessage(std::string_view utf8Payload);

// The window message that carries this type (GiftNotice, BulletChat, ChatMessage,
// RedPacketNotice), none for other types.
std::optional<WindowMessage> DmsWindowMessage(int32_t type);

// A received payload, on the messaging library's thread: drops an empty or oversized
// payload, a record without s_uid or extra and one of another type; otherwise posts the
// type's message to `owner` with a WindowMessageValue<DmsMessage> payload, which the
// window thread then owns. True when posted.
bool DispatchDmsPayload(std::string_view utf8Payload, WindowMessageSink& owner);

// The record's JSON text (members in key order, strings as they are held, in the 8-bit
// charset). Strings must already be JSON string bodies: see EscapeJsonTextAnsi.
std::string SerializeDmsMessage(const DmsMessage& message);
