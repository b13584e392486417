// The main window's scene list and source dialogs as the source-row dispatch
// (core/source_edit_dispatch.h) sees them.
//
// Threads: UI thread only.
#pragma once

#include "core/source_edit_dispatch.h"

class CFrameWindow;
class CListUI;
class QWidget;

// The rows of one scene list. A row's class is its control name; its item name is kept on
// the row as the scene file's bytes, so that a name in the 8-bit charset (GBK) finds its
// item again.
class SceneListRows : public SourceListView {
public:
    explicit SceneListRows(CListUI& rows) : list(rows) {}

    // Marks a new row with its item's name.
    static void SetRowName(QWidget* row, const String& itemName);

    int RowCount() const override;
    String RowClass(int row) const override;
    String RowName(int row) const override;
    void MoveRow(int row, int delta) override;
    void RemoveRow(int row) override;

private:
    CListUI& list;
};

// The source dialogs behind the main window's edit seam (WindowSeams::editSourceDialog).
class SeamSourceDialogs : public SourceDialogHost {
public:
    explicit SeamSourceDialogs(CFrameWindow& mainWindow) : main(mainWindow) {}

    bool HasSourceDialog(SourceDialogKind kind) const override;
    int RunSourceDialog(SourceDialogKind kind, XElement* element) override;

private:
    CFrameWindow& main;
};
