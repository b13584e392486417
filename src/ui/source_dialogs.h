// The source dialogs as the main window opens them: for a new item of a kind, or for an
// existing item by its class. Registered in the window seams (window_seams.h).
#pragma once

#include <QString>
#include <functional>

class CPopupSourceWnd;
class QWidget;
class XElement;

// The dialog of kind 0 desktop, 1 camera, 2 image, 3 text, or by class name (compared
// without case). The code of the modal run: 1 saved, 0 closed or not opened (another
// source dialog is already open, the skin is missing, or the dialog stopped itself).
int RunSourceDialog(QWidget* parent, int kind, XElement* element);
int RunSourceDialogForClass(QWidget* parent, const QString& className, XElement* element);

// For tests: called with each source dialog after it was built and before its modal run.
using SourceDialogObserver = std::function<void(CPopupSourceWnd& dialog)>;
void SetSourceDialogObserver(SourceDialogObserver observer);
