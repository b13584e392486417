// The window-message link: how the engine, its threads, the preview, the outputs and the
// messaging client reach the main window without knowing the UI toolkit.
//
// The main window implements WindowMessageSink (posts become queued events handled on the
// UI thread; sends are direct calls). Whoever creates a sender hands it the sink; the
// engine keeps the main window's (Zundra::SetMainWindow) and gives it to what it creates.
//
// This header depends on nothing but the standard library so that every subsystem can use
// it; the main window and tests provide the implementations.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

// Message ids, with the values the main window has always used.
enum class WindowMessage : uint32_t {
    // RTMP output: the connection failed (wParam 1) or dropped while sending (wParam 0).
    OutputFailed = 0x401, // WM_USER + 1
    // A source or plug-in asks for a scene switch; payload WindowMessageValue<std::string>
    // with the scene name.
    SetSceneRequest = 0x404, // WM_USER + 4 (1028)
    // Video thread: the stream is running.
    StreamRunning = 0x405, // WM_USER + 5
    TrayCallback = 0x8401,
    // Login window: a login succeeded.
    LoginSucceeded = 0x8404,
    // The main window to itself: start network live.
    NetworkLiveStart = 0x8407,
    // Preview: wParam scene page, lParam item index.
    ItemSelected = 0x840A,
    // Preview: wParam scene page, lParam number of items in the live scene.
    SelectionCleared = 0x840B,
    // Engine, sent while building a live scene: wParam scene page, lParam item index;
    // the answer is nonzero when the item is to be shown.
    QueryItemVisible = 0x840C,
    // Video thread: refresh the status bar.
    StatusUpdate = 0x840E,
    // Preview: wParam scene page, lParam item index; open the item's dialog.
    EditItem = 0x840F,
    // Messaging client: the connection is lost; reconnect.
    MessagingConnectionLost = 0x8433,
    // Messaging client: a message record for the chat panel as the payload.
    GiftNotice = 0x8434,
    BulletChat = 0x8435,
    ChatMessage = 0x8436,
    RedPacketNotice = 0x8437,
    // Messaging client: the chat group was joined, cannot be joined, or is back after a
    // lost connection; wParam a ChatLinkEvent, lParam a ChatUnavailableReason
    // (im/dmsim_server.h).
    MessagingState = 0x8438,
};

constexpr uint32_t ToMessageId(WindowMessage id) {
    return static_cast<uint32_t>(id);
}

// Data that travels with a posted message. Ownership passes to the sink with the post; the
// receiver frees it once handled, or at once when the message cannot be delivered.
struct WindowMessagePayload {
    virtual ~WindowMessagePayload() = default;
};

// A payload holding one value (a scene name, a chat message record, ...).
template <typename T> struct WindowMessageValue : WindowMessagePayload {
    explicit WindowMessageValue(T v) : value(std::move(v)) {}
    T value;
};

template <typename T> std::unique_ptr<WindowMessagePayload> MakeMessagePayload(T value) {
    return std::make_unique<WindowMessageValue<T>>(std::move(value));
}

// The payload's value, or null when the payload is absent or holds another type.
template <typename T> T* MessagePayloadValue(WindowMessagePayload* payload) {
    auto* holder = dynamic_cast<WindowMessageValue<T>*>(payload);
    return holder ? &holder->value : nullptr;
}

enum class MessageBoxKind : uint32_t {
    Information = 0,
    Warning = 1,
    Error = 2,
};

class WindowMessageSink {
public:
    virtual ~WindowMessageSink() = default;

    // Any thread. Queues the message for the UI thread and returns at once. False when the
    // window is gone; the payload is then freed here.
    virtual bool Post(WindowMessage id, uintptr_t wParam = 0, intptr_t lParam = 0,
                      std::unique_ptr<WindowMessagePayload> payload = nullptr) = 0;

    // UI thread only. The message is handled before Send returns; the handler's answer
    // (0 when the window has no handler for it).
    virtual intptr_t Send(WindowMessage id, uintptr_t wParam = 0, intptr_t lParam = 0) = 0;

    // UI thread only. A modal message box on the main window (texts in the 8-bit charset;
    // an empty caption means the program's name). Returns once it is closed. A sink without
    // a screen (tools, tests) may leave it out.
    virtual void ShowMessageBox(const char* /*text*/, const char* /*caption*/,
                                MessageBoxKind /*kind*/) {}
};
