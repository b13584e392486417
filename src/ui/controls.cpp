#include "ui/controls.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextEdit>
#include <QVariant>

void SetTag(QWidget* control, intptr_t tag) {
    if (control)
        control->setProperty("tag", qlonglong(tag));
}

intptr_t GetTag(const QWidget* control) {
    return control ? intptr_t(control->property("tag").toLongLong()) : 0;
}

void SetUserData(QWidget* control, const QString& data) {
    if (control)
        control->setProperty("userdata", data);
}

QString GetUserData(const QWidget* control) {
    return control ? control->property("userdata").toString() : QString();
}

bool IsSelected(const QWidget* option) {
    auto* b = qobject_cast<const QAbstractButton*>(option);
    return b && b->isCheckable() && b->isChecked();
}

void SetSelected(QWidget* option, bool selected) {
    if (auto* b = qobject_cast<QAbstractButton*>(option); b && b->isCheckable())
        b->setChecked(selected);
}

int GetCurSel(const QWidget* tab) {
    if (auto* s = qobject_cast<const QStackedWidget*>(tab))
        return s->currentIndex();
    if (auto* t = qobject_cast<const QTabWidget*>(tab))
        return t->currentIndex();
    return -1;
}

bool SelectItem(QWidget* tab, int page) {
    if (auto* s = qobject_cast<QStackedWidget*>(tab); s && page >= 0 && page < s->count()) {
        s->setCurrentIndex(page);
        return true;
    }
    if (auto* t = qobject_cast<QTabWidget*>(tab); t && page >= 0 && page < t->count()) {
        t->setCurrentIndex(page);
        return true;
    }
    return false;
}

QString GetText(const QWidget* control) {
    if (auto* b = qobject_cast<const QAbstractButton*>(control))
        return b->text();
    if (auto* l = qobject_cast<const QLabel*>(control))
        return l->text();
    if (auto* e = qobject_cast<const QLineEdit*>(control))
        return e->text();
    if (auto* t = qobject_cast<const QTextEdit*>(control))
        return t->toPlainText();
    return QString();
}

void SetText(QWidget* control, const QString& text) {
    if (auto* b = qobject_cast<QAbstractButton*>(control))
        b->setText(text);
    else if (auto* l = qobject_cast<QLabel*>(control))
        l->setText(text);
    else if (auto* e = qobject_cast<QLineEdit*>(control))
        e->setText(text);
    else if (auto* t = qobject_cast<QTextEdit*>(control))
        t->setPlainText(text);
}

QWidget* FindSubControl(QWidget* container, const QString& name) {
    if (!container || name.isEmpty())
        return nullptr;
    if (container->objectName() == name)
        return container;
    if (auto* w = container->findChild<QWidget*>(name))
        return w;
    for (QWidget* w : container->findChildren<QWidget*>())
        if (w->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return w;
    return nullptr;
}
