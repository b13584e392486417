// The host's hands on the X server: pointer and keys through XTest, on a connection of
// their own. Kept apart from the tests so Xlib's macros never meet Qt's or GoogleTest's.
#pragma once

#include <memory>

class XInput {
public:
    // Null when there is no X server or it has no XTest.
    static std::unique_ptr<XInput> Open();
    ~XInput();
    XInput(const XInput&) = delete;
    XInput& operator=(const XInput&) = delete;

    void MoveTo(int x, int y);
    void Press(int button = 1);
    void Release(int button = 1);
    // Presses at from, moves to to in steps (so each move is its own event), releases.
    void Drag(int fromX, int fromY, int toX, int toY);
    void Click(int x, int y);
    // A key by its keysym name ("Return", "Escape", "q").
    void Key(const char* keysymName);

private:
    XInput() = default;
    struct Connection;
    std::unique_ptr<Connection> connection;
};
