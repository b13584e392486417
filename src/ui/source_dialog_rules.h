// The rules of the source dialogs that need no window: how typed numbers become settings,
// and back. Kept apart so they can be checked one case at a time.
#pragma once

#include <QString>

namespace dialog_rules {

// Desktop dialog: a stored capture width or height of 0 opens as 400; an opacity of 0 as
// 100. A monitor's capture side is at least 32.
int OpenedCaptureSide(int stored);
int OpenedDesktopOpacity(int stored);
int MonitorCaptureSide(int side);

// Camera dialog: the frame-rate box shows trunc(10 000 000 / interval) for a non-zero
// interval and "30" for 0.
QString FrameRateText(int interval);
// The box's text as the frame interval to save: empty means 120 frames per second; its
// leading decimal fraction gives trunc(10 000 000 / rate); "0", a rate of 0 or below, or
// text that starts with no number give 666666 (15 per second).
int FrameIntervalFromText(const QString& text);
// Outside 0…100 the camera's opacity is 100.
int CameraOpacity(int typed);

// Image dialog: the opacity kept within 0…100.
int BitmapOpacity(int typed);

// Text dialog.
int TextFontSize(int typed);    // below 0: 10; above 200: 200
int TextOpacity(int typed);     // below 0: 1; above 100: 100
int TextOutlineSize(int typed); // within 0…100
// The scroll options in dialog order: off, slow, middle, fast.
enum class ScrollOption { Off, Slow, Middle, Fast };
ScrollOption ScrollOptionForSpeed(int speed); // ≤ 0 none, 1–10 slow, 11–20 middle, above fast
int ScrollSpeedForOption(ScrollOption option); // 0, 10, 20, 30

// A number typed into an edit: leading blanks skipped, an optional sign, then digits;
// what follows the digits is ignored; no digits read as 0 (so "abc" is 0, "12px" is 12).
int TypedInt(const QString& text);

} // namespace dialog_rules
