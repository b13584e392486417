// Input as a host gives it, through the X server's test extension, and screenshots read
// back from the X server: for windows shown on a real display (Xvfb with the xcb platform).
#pragma once

#include <QString>
#include <string>

class QWidget;
struct _XDisplay;

class XInput {
public:
    XInput();
    ~XInput();
    XInput(const XInput&) = delete;
    XInput& operator=(const XInput&) = delete;
    bool Ok() const { return display != nullptr; }

    // A left click at the middle of the control.
    void Click(const QWidget* control);
    // Key presses for printable ASCII text (into whatever has the keyboard focus).
    void Type(const std::string& text);

private:
    _XDisplay* display = nullptr;
};

// The screen's pixels under the window, as the X server has them, saved as
// build/screenshots/<name>.png; the file's path, or empty when it could not be written.
QString SaveScreenshot(const QWidget* window, const QString& name);
