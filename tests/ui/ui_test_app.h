// The one QApplication of a window test executable, made on first use. Offscreen unless the
// suite asks for the real X server (xcb) and one is there.
#pragma once

#include <QApplication>
#include <QString>
#include <functional>

// Null when a real display was asked for and none is there (the caller skips).
QApplication* TestApp(bool bRealDisplay = false);
// Runs the event loop until done() or the time is up (seconds); true when done.
bool PumpUntil(const std::function<bool()>& done, double seconds = 5.0);
// Runs the event loop for a while.
void Pump(double seconds);
// A temporary skin folder with one file written in it; returns the folder.
QString TempSkinFolder(const QString& fileName, const QByteArray& contents);
