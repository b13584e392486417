/*
 * Sets the application's font and style sheet, and puts theme icons on widgets that name one.
 * ApplyProgramStyle acts on the whole application. ApplyThemeIcons walks one existing widget tree,
 * so it must run after that tree is built.
 */
#include "ui/style.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFont>
#include <QLabel>

#include "base/paths.h"
#include "ui/icons.h"

bool ApplyProgramStyle(QApplication& app, QString* error) {
    InitIconTheme();
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPointSizeF(9.5);
    font.setStyleHint(QFont::SansSerif);
    app.setFont(font);
    QFile qss(QString::fromStdString(AppDataPath("tidra.qss")));
    if (!qss.open(QIODevice::ReadOnly)) {
        // The icon theme call and the font are already done here and are not undone on failure.
        if (error)
            *error = QStringLiteral("stylesheet '%1' cannot be read").arg(qss.fileName());
        return false;
    }
    app.setStyleSheet(QString::fromUtf8(qss.readAll()));
    return true;
}

void ApplyThemeIcons(QWidget* root) {
    if (!root)
        return;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    // findChildren returns descendants only, so root is added by hand.
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        QString name = w->property("themeIcon").toString();
        if (name.isEmpty())
            continue;
        // A label's picture is bounded by its current size and by 24 x 24: a 40 x 16 label asks
        // for 24 x 16.
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            b->setIcon(ThemeIcon(name));
        else if (auto* l = qobject_cast<QLabel*>(w))
            l->setPixmap(ThemeIcon(name).pixmap(l->size().boundedTo(QSize(24, 24))));
    }
}
