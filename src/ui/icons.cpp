#include "ui/icons.h"

#include <QDir>
#include <QFileInfo>

#include "base/paths.h"

namespace {

QString FallbackFolder() {
    return QString::fromStdString(AppDataPath("icons"));
}

} // namespace

void InitIconTheme() {
    static bool done = false;
    if (done)
        return;
    done = true;
    QStringList paths = QIcon::themeSearchPaths();
    if (!paths.contains(QStringLiteral("/usr/share/icons")))
        paths << QStringLiteral("/usr/share/icons");
    QIcon::setThemeSearchPaths(paths);
    if (QDir(QStringLiteral("/usr/share/icons/breeze-dark")).exists())
        QIcon::setThemeName(QStringLiteral("breeze-dark"));
    QIcon::setFallbackThemeName(QStringLiteral("breeze"));
}

QIcon ThemeIcon(const QString& name) {
    InitIconTheme();
    QString file = QDir(FallbackFolder()).filePath(name + QStringLiteral(".svg"));
    QIcon fallback = QFileInfo::exists(file) ? QIcon(file) : QIcon();
    return QIcon::fromTheme(name, fallback);
}

QIcon ProgramIcon() {
    QIcon icon = ThemeIcon(QStringLiteral("media-record"));
    QString logo = QString::fromStdString(AppDataPath("icons/tidra.svg"));
    if (QFileInfo::exists(logo))
        return QIcon(logo);
    return icon;
}
