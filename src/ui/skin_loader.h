// Builds widgets from skin files (.ui) with QUiLoader, with the toolkit's own control classes
// ("List", "RichEdit", "LevelMeter", "HeadButton", "RenderView") and the window's
// CreateControl for the rest.
#pragma once

#include <QString>
#include <functional>

class QWidget;

using ControlFactory = std::function<QWidget*(const QString& className, QWidget* parent)>;

// The toolkit's control for a class name the skin uses, or null.
QWidget* CreateToolkitControl(const QString& className, QWidget* parent);

// Reads the file and builds its widget tree under parent. Null when the file is missing or
// not a skin; error then names the file and says what is wrong.
QWidget* LoadSkinFile(const QString& path, QWidget* parent, const ControlFactory& windowControls,
                      QString& error);
