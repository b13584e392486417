// The X server as a user meets it: pictures of the screen as the server has them (the GL
// preview is a native child Qt cannot grab) and pointer input through XTest.
#pragma once

#include <QImage>
#include <QRect>
#include <QString>
#include <vector>

// The screen (or a part of it) as the X server shows it; null without a display.
QImage GrabScreen(const QRect& area = QRect());
// Saves a picture under <build>/screenshots/<name>.png; returns the file's path.
QString SaveScreenshot(const QImage& image, const QString& name);
// Moves the pointer to a screen position / presses and releases the left button there.
bool MovePointer(int x, int y);
bool ClickAt(int x, int y);
// The mapped top-level windows of a process (by _NET_WM_PID), in screen coordinates.
std::vector<QRect> WindowsOfProcess(long pid);
