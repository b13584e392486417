/*
 * Turns a skin file into a widget tree. LoadSkinFile opens the file and hands it to a SkinLoader,
 * whose createWidget QUiLoader calls back for the widgets it finds. A class name is offered to the
 * window's factory, then to CreateToolkitControl, then to Qt. Failures come back as null with a
 * message in error, which is left untouched on success.
 */
#include "ui/skin_loader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUiLoader>
#include <QWidget>

#include "ui/elided_label.h"
#include "ui/head_button.h"
#include "ui/level_meter.h"
#include "ui/list_ui.h"
#include "ui/render_view.h"
#include "ui/rich_edit.h"

namespace {

class SkinLoader : public QUiLoader {
public:
    explicit SkinLoader(const ControlFactory& f) : windowControls(f) {}

    QWidget* createWidget(const QString& className, QWidget* parent, const QString& name) override {
        // Asked first, so the window can replace a toolkit control or a Qt class of the same name;
        // an empty factory is skipped.
        QWidget* w = windowControls ? windowControls(className, parent) : nullptr;
        if (!w)
            w = CreateToolkitControl(className, parent);
        if (w) {
            // This path bypasses QUiLoader's own createWidget, which would have set the name that
            // lookups depend on.
            w->setObjectName(name);
            return w;
        }
        return QUiLoader::createWidget(className, parent, name);
    }

private:
    // A reference, not a copy: the factory must outlive the loader, which here is a local of
    // LoadSkinFile.
    const ControlFactory& windowControls;
};

} // namespace

QWidget* CreateToolkitControl(const QString& className, QWidget* parent) {
    if (className == QLatin1String("List"))
        return new CListUI(parent);
    if (className == QLatin1String("RichEdit"))
        return new CRichEditUI(parent);
    if (className == QLatin1String("LevelMeter"))
        return new CLevelMeterUI(parent);
    if (className == QLatin1String("HeadButton"))
        return new CHeadButtonUI(parent);
    if (className == QLatin1String("RenderView"))
        return new CRenderViewUI(parent);
    if (className == QLatin1String("ElidedLabel"))
        return new CElidedLabelUI(parent);
    return nullptr;
}

QWidget* LoadSkinFile(const QString& path, QWidget* parent, const ControlFactory& windowControls,
                      QString& error) {
    QFile file(path);
    if (!file.exists()) {
        error = QStringLiteral("skin file '%1' is missing").arg(path);
        return nullptr;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("skin file '%1' cannot be read: %2").arg(path, file.errorString());
        return nullptr;
    }
    SkinLoader loader(windowControls);
    // Relative paths in the skin resolve against its own folder, not the process's current
    // directory.
    loader.setWorkingDirectory(QFileInfo(path).absoluteDir());
    QWidget* w = loader.load(&file, parent);
    if (!w) {
        QString why = loader.errorString();
        error = QStringLiteral("skin file '%1' is broken%2%3")
                    .arg(path, why.isEmpty() ? QString() : QStringLiteral(": "), why);
        return nullptr;
    }
    return w;
}
