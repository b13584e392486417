// The control operations the windows are written with, over Qt widgets: tags and user
// data, options, tab layouts. Containers, lists and rich edits have their own classes
// (list_ui.h, rich_edit.h).
#pragma once

#include <QString>
#include <cstdint>

class QWidget;

// A control's tag (an integer kept with it; 0 when never set).
void SetTag(QWidget* control, intptr_t tag);
intptr_t GetTag(const QWidget* control);
void SetUserData(QWidget* control, const QString& data);
QString GetUserData(const QWidget* control);

// An option (checkable button): whether it is checked. False for anything else.
bool IsSelected(const QWidget* option);
void SetSelected(QWidget* option, bool selected);

// A tab layout (QStackedWidget or QTabWidget): the page shown, -1 for another control.
int GetCurSel(const QWidget* tab);
bool SelectItem(QWidget* tab, int page);

// A control's text (button, label, edit, rich edit); empty for others.
QString GetText(const QWidget* control);
void SetText(QWidget* control, const QString& text);

// The named control inside a subtree (a row): exact, then without case.
QWidget* FindSubControl(QWidget* container, const QString& name);
