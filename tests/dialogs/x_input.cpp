/*
 * Sends made-up pointer and key events to the X server. Open returns an object only when the
 * display is connected and has XTest, so the other methods use the connection without checking it.
 * Each of them ends in a sync, so the server has processed the events before the caller goes on.
 */
#include "x_input.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <cstdlib>

#include "platform/x11_connection.h"

struct XInput::Connection {
    Display* display = nullptr;
    // Also covers the early return in Open, where the connection is up but XTest is absent.
    ~Connection() {
        if (display)
            CloseXConnection(display);
    }
    void Sync() const { XSync(display, False); }
};

std::unique_ptr<XInput> XInput::Open() {
    if (!std::getenv("DISPLAY"))
        return nullptr;
    auto connection = std::make_unique<Connection>();
    connection->display = OpenXConnection(nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    if (!connection->display ||
        !XTestQueryExtension(connection->display, &event, &error, &major, &minor))
        return nullptr;
    std::unique_ptr<XInput> input(new XInput);
    input->connection = std::move(connection);
    return input;
}

// Defined here because unique_ptr needs the complete Connection to delete it, and the header only
// declares that type.
XInput::~XInput() = default;

void XInput::MoveTo(int x, int y) {
    XTestFakeMotionEvent(connection->display, -1, x, y, CurrentTime);
    connection->Sync();
}

void XInput::Press(int button) {
    XTestFakeButtonEvent(connection->display, unsigned(button), True, CurrentTime);
    connection->Sync();
}

void XInput::Release(int button) {
    XTestFakeButtonEvent(connection->display, unsigned(button), False, CurrentTime);
    connection->Sync();
}

void XInput::Drag(int fromX, int fromY, int toX, int toY) {
    MoveTo(fromX, fromY);
    Press();
    constexpr int kSteps = 8;
    // Multiplying before dividing makes the last step land exactly on the target: from 0 to 100
    // the stops are 12, 25, 37 and so on up to 100.
    for (int i = 1; i <= kSteps; ++i)
        MoveTo(fromX + (toX - fromX) * i / kSteps, fromY + (toY - fromY) * i / kSteps);
    Release();
}

void XInput::Click(int x, int y) {
    MoveTo(x, y);
    Press();
    Release();
}

void XInput::Key(const char* keysymName) {
    const KeyCode code = XKeysymToKeycode(connection->display, XStringToKeysym(keysymName));
    XTestFakeKeyEvent(connection->display, code, True, CurrentTime);
    XTestFakeKeyEvent(connection->display, code, False, CurrentTime);
    connection->Sync();
}
