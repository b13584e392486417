// What the source dialogs share: texts between the settings' 8-bit charset and Qt, numbers
// typed into edits, and the one open instance of each dialog.
#pragma once

#include <QString>
#include <cstdint>
#include <string>

class QWidget;
class XElement;

namespace source_dialog {

QString Q(const std::string& ansi);
std::string Ansi(const QString& text);
bool Is(const QWidget* control, const char* name);
// The number typed into an edit or combo box's text (dialog_rules::TypedInt); 0 without one.
int EditInt(const QWidget* control);
// The item element's "data" child, made when missing.
XElement* DataOf(XElement* item);
// A colour button's background colour, 0xAARRGGBB (kept with the control and shown).
void SetBkColor(QWidget* control, uint32_t argb);
uint32_t GetBkColor(const QWidget* control);
// "事件:%s 控件:%s\r\n" in the debug log.
void TraceNotify(const QString& type, const QWidget* sender);

} // namespace source_dialog
