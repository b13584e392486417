// CListUI: a vertical list of rows, each a widget subtree built from a skin (CDialogBuilder),
// with one selected row. Unlike QListWidget, rows keep their widgets when they move.
//
// Clicking a row (anywhere but on one of its buttons) selects it and emits ItemSelected;
// SelectItem does the same from code. The selected row has the property "selected" = true
// for the stylesheet.
#pragma once

#include <QScrollArea>
#include <vector>

class QVBoxLayout;

class CListUI : public QScrollArea {
    Q_OBJECT

public:
    explicit CListUI(QWidget* parent = nullptr);

    int GetCount() const { return int(rows.size()); }
    QWidget* GetItemAt(int index) const;
    // The row's index, or -1 when it is not a row of this list.
    int GetItemIndex(QWidget* row) const;
    // The row that holds this control (the row itself or one of its children); null when
    // it is not in this list.
    QWidget* RowOf(QWidget* control) const;
    bool Add(QWidget* row);
    bool AddAt(QWidget* row, int index);
    // Takes the row out and deletes it.
    bool Remove(QWidget* row);
    void RemoveAll();
    // Moves a row to another place; false when either index is out of range.
    bool SetItemIndex(QWidget* row, int index);
    int GetCurSel() const { return curSel; }
    // Selects the row (-1: none) and emits ItemSelected when it changed; takeFocus also
    // gives the list the keyboard focus.
    bool SelectItem(int index, bool takeFocus = false);
    // Clears the selection without a notification.
    void UnselectAll();

signals:
    void ItemSelected(int row, int previous);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void MarkSelected(int index);
    void Relayout();

    QWidget* body;
    QVBoxLayout* layout;
    std::vector<QWidget*> rows;
    int curSel = -1;
};
