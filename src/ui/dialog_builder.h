// CDialogBuilder: a control subtree from a skin file (list rows), wired to a window's
// notifications like the window's own controls.
#pragma once

#include <QString>

class QWidget;
class WindowImplBase;

class CDialogBuilder {
public:
    // The subtree of skinFile ("listitem.xml") for the window; null (logged) when the file
    // is missing or broken. The caller parents it (CListUI::Add).
    QWidget* Create(const QString& skinFile, WindowImplBase& window);
    const QString& Error() const { return error; }

private:
    QString error;
};
