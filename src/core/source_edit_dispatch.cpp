#include "core/source_edit_dispatch.h"

#include "base/diag_log.h"
#include "base/log.h"
#include "core/zundra.h"

namespace {

struct DialogClass {
    const char* className;
    SourceDialogKind kind;
};

// In the order the classes are compared.
constexpr DialogClass kDialogClasses[] = {
    {"DesktopImageSource", SourceDialogKind::Desktop},
    {"DeviceCapture", SourceDialogKind::Camera},
    {"BitmapImageSource", SourceDialogKind::Image},
    {"TextSource", SourceDialogKind::Text},
};

bool IsRow(const SourceListView& list, int row) {
    return row >= 0 && row < list.RowCount();
}

} // namespace

bool SourceDialogKindForClass(const String& className, SourceDialogKind& kind) {
    for (const DialogClass& entry : kDialogClasses)
        if (EqualsI(className, entry.className)) {
            kind = entry.kind;
            return true;
        }
    return false;
}

const char* SourceDialogClassName(SourceDialogKind kind) {
    for (const DialogClass& entry : kDialogClasses)
        if (entry.kind == kind)
            return entry.className;
    return "";
}

SourceEditDispatch::SourceEditDispatch(Zundra& zundra, SourceDialogHost* dialogHost)
    : engine(zundra), dialogs(dialogHost) {}

bool SourceEditDispatch::HandleRowButton(const String& controlName, SourceListView& list, int row,
                                         bool eyeChecked) {
    if (EqualsI(controlName, "fitbtn"))
        Fit(row);
    else if (EqualsI(controlName, "upbtn"))
        Up(list, row);
    else if (EqualsI(controlName, "downbtn"))
        Down(list, row);
    else if (EqualsI(controlName, "eyesopt"))
        Eye(row, eyeChecked);
    else if (EqualsI(controlName, "delbtn"))
        Delete(list, row);
    else if (EqualsI(controlName, "editbtn"))
        Edit(list, row);
    else
        return false;
    return true;
}

void SourceEditDispatch::Fit(int row) {
    if (row < 0 || !engine.IsRunning())
        return;
    engine.FitItemToScreen(row);
}

void SourceEditDispatch::Up(SourceListView& list, int row) {
    if (!IsRow(list, row) || row == 0)
        return;
    list.MoveRow(row, -1);
    engine.MoveItemUp(row);
}

void SourceEditDispatch::Down(SourceListView& list, int row) {
    if (!IsRow(list, row) || row + 1 >= list.RowCount())
        return;
    list.MoveRow(row, 1);
    engine.MoveItemDown(row);
}

void SourceEditDispatch::Eye(int row, bool eyeCheckedBefore) {
    if (row < 0 || !engine.IsRunning())
        return;
    engine.SetItemVisible(row, !eyeCheckedBefore);
}

void SourceEditDispatch::Select(int row) {
    if (row < 0 || !engine.IsRunning())
        return;
    engine.SelectItem(row);
}

void SourceEditDispatch::Delete(SourceListView& list, int row) {
    if (!IsRow(list, row))
        return;
    list.RemoveRow(row);
    engine.RemoveItem(row);
}

SourceEditResult SourceEditDispatch::Edit(SourceListView& list, int row) {
    if (!IsRow(list, row))
        return SourceEditResult::NoRow;
    const String className = list.RowClass(row);
    const String itemName = list.RowName(row);

    // The dialog is chosen before the item's element is looked up: the lookup makes a
    // missing element, and an edit that cannot happen must leave the scene file alone.
    SourceDialogKind kind{};
    if (!SourceDialogKindForClass(className, kind)) {
        AppWarning("SourceEditDispatch::Edit: no dialog for the class '%s' of '%s'",
                   className.c_str(), itemName.c_str());
        return SourceEditResult::UnknownClass;
    }
    if (!dialogs || !dialogs->HasSourceDialog(kind)) {
        AppWarning("SourceEditDispatch::Edit: the dialog for '%s' is not there; '%s' is left "
                   "as it is",
                   className.c_str(), itemName.c_str());
        return SourceEditResult::NoDialog;
    }
    XElement* element = engine.AddSourceElement(className, itemName);
    if (!element)
        return SourceEditResult::NoSceneSource;

    if (dialogs->RunSourceDialog(kind, element) != 1)
        return SourceEditResult::Cancelled;
    DebugPrint("update sources config\r\n");
    if (engine.IsRunning())
        engine.RefreshItem(row);
    return SourceEditResult::Accepted;
}
