// The program's one stylesheet ("tidra.qss" in the data folder) and font, applied to the
// whole application; icons named in skins by the dynamic property "themeIcon".
#pragma once

#include <QString>

class QApplication;
class QWidget;

// Noto Sans CJK SC as the application font, the stylesheet, the icon theme. False (with
// the reason) when the stylesheet cannot be read; the program then runs unstyled.
bool ApplyProgramStyle(QApplication& app, QString* error = nullptr);
// Gives every button under root with a "themeIcon" property that icon.
void ApplyThemeIcons(QWidget* root);
