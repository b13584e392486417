/*
 * Helpers between the source dialogs' controls and the settings. Text passes through UTF-8 on its
 * way between the settings' charset and QString. A swatch's colour lives in the control's bkcolor
 * property, written by SetBkColor and read by GetBkColor; the style sheet only displays it.
 */
#include "ui/source_dialog_util.h"

#include <QColor>
#include <QComboBox>
#include <QWidget>

#include "base/diag_log.h"
#include "base/text_convert.h"
#include "base/xconfig.h"
#include "ui/controls.h"
#include "ui/source_dialog_rules.h"

namespace source_dialog {

QString Q(const std::string& ansi) {
    return QString::fromStdString(AnsiToUtf8(ansi));
}

std::string Ansi(const QString& text) {
    return Utf8ToAnsi(text.toStdString());
}

bool Is(const QWidget* control, const char* name) {
    return control && control->objectName().compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

int EditInt(const QWidget* control) {
    if (auto* combo = qobject_cast<const QComboBox*>(control))
        return dialog_rules::TypedInt(combo->currentText());
    return control ? dialog_rules::TypedInt(GetText(control)) : 0;
}

XElement* DataOf(XElement* item) {
    return item ? item->GetOrCreateElement("data") : nullptr;
}

void SetBkColor(QWidget* control, uint32_t argb) {
    if (!control)
        return;
    // Holds the full value: 0x80FF0000 is painted as #ff0000, yet GetBkColor still returns it with
    // alpha 0x80.
    control->setProperty("bkcolor", uint(argb));
    const QColor c = QColor::fromRgba(argb);
    // Opaque on screen: the alpha byte is kept for the setting but a see-through swatch
    // would show the dialog's own background instead of the colour.
    control->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid #5f6773;")
                               .arg(QColor(c.red(), c.green(), c.blue()).name()));
}

uint32_t GetBkColor(const QWidget* control) {
    // A control that was never given a colour has no such property and reads as 0, like a null
    // control.
    return control ? uint32_t(control->property("bkcolor").toUInt()) : 0;
}

void TraceNotify(const QString& type, const QWidget* sender) {
    const QString line =
        QStringLiteral("事件:%1 控件:%2\r\n").arg(type, sender ? sender->objectName() : QString());
    // Passed as an argument, not as the format, so a percent sign in a control name stays text.
    WriteLog("%s", Ansi(line).c_str());
}

} // namespace source_dialog
