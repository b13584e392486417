/*
 * Stands in for a main window by keeping what it is told until it is asked for: posted messages go
 * into a queue that TakeMessages empties, and error texts into a list that Errors copies without
 * clearing.
 */
#include "console_window.h"

#include <cstdio>

#include "base/text_convert.h"

// The payload is not kept: the unnamed parameter owns it and frees it when the call ends.
bool ConsoleWindow::Post(WindowMessage id, uintptr_t wParam, intptr_t lParam,
                         std::unique_ptr<WindowMessagePayload> /*payload*/) {
    std::lock_guard lock(mutex);
    queue.push_back({id, wParam, lParam});
    return true;
}

intptr_t ConsoleWindow::Send(WindowMessage id, uintptr_t /*wParam*/, intptr_t /*lParam*/) {
    // Every item of a scene is shown: there is no item list to hide one in.
    return id == WindowMessage::QueryItemVisible ? 1 : 0;
}

void ConsoleWindow::ShowMessageBox(const char* text, const char* caption, MessageBoxKind kind) {
    std::string utf8Text = AnsiToUtf8(text ? text : "");
    std::string utf8Caption = AnsiToUtf8(caption ? caption : "");
    const char* kindName = kind == MessageBoxKind::Error     ? "error"
                           : kind == MessageBoxKind::Warning ? "warning"
                                                             : "info";
    std::fprintf(stderr, "tidra-session: %s: %s%s%s\n", kindName, utf8Caption.c_str(),
                 utf8Caption.empty() ? "" : ": ", utf8Text.c_str());
    if (kind == MessageBoxKind::Error) {
        std::lock_guard lock(mutex);
        errors.push_back(utf8Text);
    }
}

// Copying and clearing under one lock means a message posted meanwhile lands in the next batch
// instead of being lost.
std::vector<ConsoleWindow::Message> ConsoleWindow::TakeMessages() {
    std::lock_guard lock(mutex);
    std::vector<Message> out(queue.begin(), queue.end());
    queue.clear();
    return out;
}

std::vector<std::string> ConsoleWindow::Errors() const {
    std::lock_guard lock(mutex);
    return errors;
}
