/*
 * Turns a received UTF-8 JSON payload into a DmsMessage and posts it to the window, and turns a
 * record into JSON text for sending. DispatchDmsPayload is the inbound path: it checks the size,
 * parses, requires a sender and a text, maps the type to a window message and hands the record
 * over. SerializeDmsMessage is the outbound path and leaves escaping and the conversion to UTF-8
 * to its caller. No state is kept between calls.
 */
#include "im/dms_message.h"

#include "im/chat_text.h"
#include "net/json.h"

namespace {

void ReadInt(const Json& object, const char* key, int32_t& field) {
    const Json& member = object[key];
    // The field is left alone otherwise, so a payload with "type": "18" keeps type 0, which
    // DmsWindowMessage maps to nothing.
    if (member.IsNumber())
        field = member.AsInt();
}

void ReadString(const Json& object, const char* key, std::string& field) {
    const Json& member = object[key];
    if (member.IsString())
        field = ChatUtf8ToAnsi(member.AsString());
}

} // namespace

DmsMessage ParseDmsMessage(std::string_view utf8Payload) {
    DmsMessage message;
    // The object is parsed in UTF-8 and only its strings are converted: in a double-byte
    // charset a converted payload may hold a 0x5C trail byte that reads as a backslash.
    // Text after an embedded NUL is not part of the JSON text.
    std::string text(utf8Payload);
    try {
        const Json root = Json::Parse(text);
        if (!root.IsObject())
            return message;
        ReadInt(root, "type", message.type);
        ReadInt(root, "s_level", message.s_level);
        ReadInt(root, "s_vip", message.s_vip);
        ReadString(root, "s_uid", message.s_uid);
        ReadString(root, "s_nick", message.s_nick);
        ReadString(root, "s_avatar", message.s_avatar);
        ReadString(root, "extra", message.extra);
    } catch (const Json::UnexpectedTokenException&) {
        // A fresh record, not the partly filled one: members read before the failure must not
        // survive it.
        return DmsMessage{};
    } catch (const Json::BadConversionException&) {
        return DmsMessage{};
    }
    return message;
}

std::optional<WindowMessage> DmsWindowMessage(int32_t type) {
    switch (type) {
    case DMS_GIFT:
        return WindowMessage::GiftNotice;
    case DMS_BULLET_CHAT:
        return WindowMessage::BulletChat;
    case DMS_CHAT:
        return WindowMessage::ChatMessage;
    case DMS_RED_PACKET:
        return WindowMessage::RedPacketNotice;
    default:
        return std::nullopt;
    }
}

bool DispatchDmsPayload(std::string_view utf8Payload, WindowMessageSink& owner) {
    if (utf8Payload.empty() || utf8Payload.size() > kMaxDmsPayloadBytes)
        return false;
    DmsMessage message = ParseDmsMessage(utf8Payload);
    // This also drops text that is not a JSON object, because its record comes back with empty
    // strings.
    if (message.s_uid.empty() || message.extra.empty())
        return false;
    std::optional<WindowMessage> id = DmsWindowMessage(message.type);
    if (!id)
        return false;
    // The type has been read by now, so the record can be moved out. Post's answer is passed on:
    // false here means that the window is gone.
    return owner.Post(*id, 0, 0, MakeMessagePayload(std::move(message)));
}

std::string SerializeDmsMessage(const DmsMessage& message) {
    Json object = Json::MakeObject();
    object.Set("type", Json(message.type));
    object.Set("s_level", Json(message.s_level));
    object.Set("s_vip", Json(message.s_vip));
    object.Set("s_uid", Json(message.s_uid));
    object.Set("s_nick", Json(message.s_nick));
    object.Set("s_avatar", Json(message.s_avatar));
    object.Set("extra", Json(message.extra));
    return object.ToString();
}
