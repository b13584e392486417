// The host's hands and eyes on the real X server: pointer and keyboard input through the
// XTest extension, and screenshots read back from the X server itself (the preview's GL
// child is invisible to QWidget::grab). Positions come from the widgets, input goes
// through the server, so Qt sees exactly what a host's mouse and keyboard would give it.
//
// Threads: the UI thread of a QApplication on the xcb platform. The connection is this
// object's own, not Qt's.
#pragma once

#include <QString>
#include <memory>
#include <string>

class QWidget;
class QRect;

class XHost {
public:
    XHost();
    ~XHost();
    XHost(const XHost&) = delete;
    XHost& operator=(const XHost&) = delete;
    // False without a display or without the XTest extension.
    bool Ok() const;

    // A left click in the middle of the widget (or at a point of it, in its coordinates).
    void Click(const QWidget* widget);
    void ClickAt(const QWidget* widget, int x, int y);
    // Selects an edit's whole text (Ctrl+A) and types the replacement (ASCII only).
    void ReplaceText(const QWidget* edit, const std::string& text);
    void TypeText(const std::string& text);

    // The widget's window as the X server shows it, written as PNG; false on failure.
    bool Screenshot(const QWidget* window, const std::string& pngFile);

private:
    void Key(unsigned long keysym, bool bShift = false);
    struct X;
    std::unique_ptr<X> x; // Xlib types stay out of this header
};

// build/screenshots/<name>.png
std::string ScreenshotPath(const std::string& name);
