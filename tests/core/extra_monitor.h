// A RandR monitor of the test's own on an X server, removed again when the object goes.
// Kept apart from the tests so Xlib's macros never meet GoogleTest's.
#pragma once

#include <memory>
#include <string>

class ExtraMonitor {
public:
    ExtraMonitor(const char* displayName, const std::string& name, int x, int y, int width,
                 int height);
    ~ExtraMonitor();
    ExtraMonitor(const ExtraMonitor&) = delete;
    ExtraMonitor& operator=(const ExtraMonitor&) = delete;
    bool Added() const { return bAdded; }

private:
    struct Connection;
    std::unique_ptr<Connection> connection;
    bool bAdded = false;
};
