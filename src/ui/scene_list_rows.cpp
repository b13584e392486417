/*
 * Adapts a list control and the window seams to the interfaces the source-row dispatch works
 * through. Rows are addressed by index and looked up afresh, so no widget pointer is kept between
 * calls. SetRowName stores the bytes that RowName reads back; a row that never had them reads as
 * an empty name.
 */
#include "ui/scene_list_rows.h"

#include <QByteArray>
#include <QWidget>

#include "base/text_convert.h"
#include "ui/list_ui.h"
#include "ui/window_seams.h"

namespace {

constexpr const char* kNameProperty = "itemText";

} // namespace

void SceneListRows::SetRowName(QWidget* row, const String& itemName) {
    // Bytes, not a QString: GBK bytes read as UTF-8 would not come back the same.
    row->setProperty(kNameProperty, QByteArray(itemName.data(), qsizetype(itemName.size())));
}

int SceneListRows::RowCount() const {
    return list.GetCount();
}

String SceneListRows::RowClass(int row) const {
    QWidget* w = list.GetItemAt(row);
    return w ? Utf8ToAnsi(w->objectName().toStdString()) : String();
}

String SceneListRows::RowName(int row) const {
    QWidget* w = list.GetItemAt(row);
    return w ? w->property(kNameProperty).toByteArray().toStdString() : String();
}

void SceneListRows::MoveRow(int row, int delta) {
    // The list takes a target index, not a distance: row 4 with delta -1 goes to index 3.
    list.UnselectAll();
    list.SetItemIndex(list.GetItemAt(row), row + delta);
}

void SceneListRows::RemoveRow(int row) {
    list.Remove(list.GetItemAt(row));
}

bool SeamSourceDialogs::HasSourceDialog(SourceDialogKind) const {
    return bool(Seams().editSourceDialog);
}

int SeamSourceDialogs::RunSourceDialog(SourceDialogKind kind, XElement* element) {
    if (!Seams().editSourceDialog)
        return 0;
    return Seams().editSourceDialog(main, QString::fromLatin1(SourceDialogClassName(kind)),
                                    element);
}
