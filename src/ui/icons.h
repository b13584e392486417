// Icons of the program: from the icon theme (breeze-dark, then the system's), with copies of
// the few used shipped in the data folder ("icons/<name>.svg") for systems without it.
#pragma once

#include <QIcon>
#include <QString>

// Sets up the theme search once (QApplication must exist).
void InitIconTheme();
QIcon ThemeIcon(const QString& name);
// The program's icon (window, tray).
QIcon ProgramIcon();
