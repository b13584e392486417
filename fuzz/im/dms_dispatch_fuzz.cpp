// Fuzz target for what a member of the chat group can send us: a payload goes through the
// dispatch, and a posted record through the chat panel's texts, as on a live session.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "link/window_message.h"
#include "im/chat_notice.h"
#include "im/chat_text.h"
#include "im/dms_message.h"

namespace {

// The window thread in short: take the record, build its notice, free it.
class DisplayingWindow : public WindowMessageSink {
public:
    bool Post(WindowMessage id, uintptr_t, intptr_t,
              std::unique_ptr<WindowMessagePayload> payload) override {
        const DmsMessage* record = MessagePayloadValue<DmsMessage>(payload.get());
        if (!record || !DmsWindowMessage(record->type) || *DmsWindowMessage(record->type) != id)
            __builtin_trap(); // a post that does not match its record
        if (record->s_uid.empty() || record->extra.empty() || !DmsChatNotice(*record))
            __builtin_trap();
        return true;
    }
    intptr_t Send(WindowMessage, uintptr_t, intptr_t) override { return 0; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view payload(reinterpret_cast<const char*>(data), size);
    DisplayingWindow window;
    DispatchDmsPayload(payload, window);

    // Typed text escaped for sending must always read back as a JSON string and decode to
    // what was typed (NUL aside, which cannot be shown).
    std::string body = EscapeJsonText(payload);
    std::string typed(payload);
    for (char& c : typed)
        if (c == '\0')
            c = '?';
    if (DecodeJsonEscapes(body) != typed)
        __builtin_trap();
    return 0;
}
