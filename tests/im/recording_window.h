// Stands in for the main window: keeps every posted message with its payload, in order,
// as the UI thread's queue would, so tests can wait for and inspect them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "link/window_message.h"
#include "im/dms_message.h"

struct PostedMessage {
    WindowMessage id;
    std::shared_ptr<WindowMessagePayload> payload;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;

    const DmsMessage* Record() const { return MessagePayloadValue<DmsMessage>(payload.get()); }
};

class RecordingWindow : public WindowMessageSink {
public:
    bool Post(WindowMessage id, uintptr_t wParam, intptr_t lParam,
              std::unique_ptr<WindowMessagePayload> payload) override {
        std::lock_guard lock(mutex);
        posted.push_back({id, std::move(payload), wParam, lParam});
        arrived.notify_all();
        return true;
    }
    intptr_t Send(WindowMessage, uintptr_t, intptr_t) override { return 0; }

    std::vector<PostedMessage> Posted() {
        std::lock_guard lock(mutex);
        return posted;
    }
    size_t Count(WindowMessage id) {
        std::lock_guard lock(mutex);
        size_t n = 0;
        for (const auto& m : posted)
            n += m.id == id;
        return n;
    }
    // Waits until at least `count` messages have been posted.
    bool WaitForCount(size_t count, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, limit, [&] { return posted.size() >= count; });
    }

private:
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<PostedMessage> posted;
};
