// The main window of a session without a GUI: window messages are queued for the tool's own
// loop, sends are answered at once, message boxes are printed.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "link/window_message.h"

class ConsoleWindow : public WindowMessageSink {
public:
    struct Message {
        WindowMessage id;
        uintptr_t wParam;
        intptr_t lParam;
    };

    bool Post(WindowMessage id, uintptr_t wParam, intptr_t lParam,
              std::unique_ptr<WindowMessagePayload> payload) override;
    intptr_t Send(WindowMessage id, uintptr_t wParam, intptr_t lParam) override;
    void ShowMessageBox(const char* text, const char* caption, MessageBoxKind kind) override;

    std::vector<Message> TakeMessages();
    // Error boxes shown so far (texts in UTF-8).
    std::vector<std::string> Errors() const;

private:
    mutable std::mutex mutex;
    std::deque<Message> queue;       // guarded by mutex
    std::vector<std::string> errors; // guarded by mutex
};
