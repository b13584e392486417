// The preview's mouse editing in the main window.
//
// On X11 nothing can take over another window's event procedure, and a second X connection
// selecting ButtonPress on the preview would be refused (only one client may select button
// presses on a window, and Qt's xcb connection already does). So the preview control's
// native child receives its mouse events through Qt like any widget and forwards them
// (CRenderViewUI::DeliverMouse, with the X server's event time); the engine only answers
// with the pointer shape. The engine's messages about the selection (ItemSelected,
// SelectionCleared, EditItem) go to the main window, which SetRenderWindow made their sink.
#include "core/zundra.h"
#include "ui/window_seams.h"

namespace {

const SeamRegistration registerPreviewEditing([](WindowSeams& s) {
    s.previewMouse = [](CFrameWindow&, const PreviewMouseEvent& event) {
        return App ? App->PreviewMouse(event) : PreviewCursor::Arrow;
    };
});

} // namespace
