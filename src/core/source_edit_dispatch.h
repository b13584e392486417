// The source-row buttons of the main window's scene lists, turned into the engine's item
// operations.
//
// The main window shows one list per scene page; each row is one item of that scene (row
// index = item index in the current scene), with fit, up, down, delete and edit buttons and
// an eye option for visibility. SourceEditDispatch applies each button to the list (through
// SourceListView) and to the engine, with each button's rule for when a stream runs:
//
//   fit, eye, row selection   only while a stream runs (they act on the live scene)
//   up, down, delete          at any time (they change the scene file, and the live scene
//                             while one runs)
//   edit                      opens the source's dialog (SourceDialogHost) at any time;
//                             after an OK, a running stream's source re-reads its settings
//
// A row index of -1 (no row) or beyond the list does nothing.
//
// Threads: UI thread only.
#pragma once

#include "base/strings.h"

class XElement;
class Zundra;

// The current scene page's list, as the dispatch changes it.
class SourceListView {
public:
    virtual ~SourceListView() = default;
    virtual int RowCount() const = 0;
    // The row's source class (the row's control name) and item name (its text).
    virtual String RowClass(int row) const = 0;
    virtual String RowName(int row) const = 0;
    // Moves a row one place; `row` and `row + delta` are both rows. The moved row is left
    // unselected.
    virtual void MoveRow(int row, int delta) = 0;
    virtual void RemoveRow(int row) = 0;
};

// The source dialogs, one per source kind.
enum class SourceDialogKind {
    Desktop, // "DesktopImageSource"
    Camera,  // "DeviceCapture"
    Image,   // "BitmapImageSource"
    Text,    // "TextSource"
};

// The dialog for a source class (compared without case); false for any other class.
bool SourceDialogKindForClass(const String& className, SourceDialogKind& kind);
// The class whose items the dialog of that kind edits.
const char* SourceDialogClassName(SourceDialogKind kind);

// Opens source dialogs for the dispatch.
class SourceDialogHost {
public:
    virtual ~SourceDialogHost() = default;
    // Whether the program has a dialog of that kind.
    virtual bool HasSourceDialog(SourceDialogKind kind) const = 0;
    // Runs the dialog of that kind modally on the item's element (the dialog edits its
    // "data"); the dialog's result, 1 for OK.
    virtual int RunSourceDialog(SourceDialogKind kind, XElement* element) = 0;
};

// What an edit came to.
enum class SourceEditResult {
    Accepted,      // the dialog ended with OK
    Cancelled,     // the dialog ended otherwise; nothing changed
    NoRow,         // no such row
    UnknownClass,  // the row's class has no dialog kind (a programming error; ignored)
    NoDialog,      // the program has no dialog of that kind; nothing changed
    NoSceneSource, // no current scene to hold the item
};

class SourceEditDispatch {
public:
    // dialogs may be null: every edit then reports NoDialog.
    SourceEditDispatch(Zundra& engine, SourceDialogHost* dialogs);

    // The button of that control name (ignoring case: "fitbtn", "upbtn", "downbtn", "delbtn",
    // "editbtn", "eyesopt") pressed in a row; eyeChecked is the eye option's state from
    // before the click. False for another name.
    bool HandleRowButton(const String& controlName, SourceListView& list, int row,
                         bool eyeChecked = true);

    void Fit(int row);
    void Up(SourceListView& list, int row);
    void Down(SourceListView& list, int row);
    // Shows the item when the eye was unchecked before the click, hides it when it was checked.
    void Eye(int row, bool eyeCheckedBefore);
    // The row was selected in the list: the live item becomes the only one selected.
    void Select(int row);
    void Delete(SourceListView& list, int row);
    SourceEditResult Edit(SourceListView& list, int row);

private:
    Zundra& engine;
    SourceDialogHost* dialogs;
};
