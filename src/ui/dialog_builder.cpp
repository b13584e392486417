/*
 * Passes the build on to the window and keeps only the latest error text.
 */
#include "ui/dialog_builder.h"

#include "ui/window_impl_base.h"

QWidget* CDialogBuilder::Create(const QString& skinFile, WindowImplBase& window) {
    error.clear();
    return window.BuildSkin(skinFile, nullptr, &error);
}
