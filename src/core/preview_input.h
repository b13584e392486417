// The preview window's mouse input as the engine takes it, and what the engine asks of the
// window in return.
//
// While a stream runs with item editing on, the host selects, moves and resizes the live
// scene's items in the preview. The window that hosts the preview (the main window's preview
// control) hands the engine every left-button press and release and every mouse move over
// it, in preview pixels (the preview's client area, origin top left), through
// Zundra::PreviewMouseDown / PreviewMouseMove / PreviewMouseUp; the engine changes the items
// under the scene lock, writes their geometry to the scene file when a drag ends, tells the
// main window about selection changes (WindowMessage::ItemSelected, SelectionCleared,
// EditItem) and asks the window for the cursor through PreviewWindowHost.
//
// A double click is the engine's own: a release less than 500 ms after the previous one.
// The window hands over presses and releases only, not the double clicks its toolkit may
// make of them, so one double click opens one dialog.
//
// Threads: UI thread only.
#pragma once

#include <cstdint>

#include "base/vector_math.h"

// Where a point lies on an item's rectangle: the pointer modes of the preview.
enum class ItemHit : int {
    Outside = 0,
    Inside = 1, // away from the edges: moves the item
    BottomLeft = 2,
    Left = 3,
    TopLeft = 4,
    Top = 5,
    TopRight = 6,
    Right = 7,
    BottomRight = 8,
    Bottom = 9,
};

// The hit test of a point against an item's rectangle (position and size), all in preview
// pixels: corners within 10 pixels (per axis) first, in the order top left, bottom right,
// top right, bottom left; then edges within 4 pixels, in the order left, right, top,
// bottom. Edges of the rectangle count as inside.
ItemHit HitTestItem(const Vect2& point, const Vect2& pos, const Vect2& size);

// The cursor shapes of the preview.
enum class PreviewCursor {
    Arrow,
    SizeNESW, // diagonal, bottom left to top right
    SizeWE,   // horizontal
    SizeNWSE, // diagonal, top left to bottom right
    SizeNS,   // vertical
};

// The cursor for a pointer mode (ItemHit as int); unknown modes show the arrow.
PreviewCursor CursorForPointerMode(int pointerMode);

// One mouse event of the preview: position in preview pixels, the modifier keys held (either
// Control, either Shift) and the event's time in milliseconds (any clock, the same for every
// event; the window system's event time serves).
struct PreviewMouseEvent {
    int x = 0;
    int y = 0;
    bool bControl = false;
    bool bShift = false;
    uint64_t timeMs = 0;
};

// What the engine asks of the window that shows the preview.
class PreviewWindowHost {
public:
    virtual ~PreviewWindowHost() = default;
    // The shape of the mouse cursor over the preview.
    virtual void SetPreviewCursor(PreviewCursor cursor) = 0;
    // A drag started (true) or ended (false): the window keeps the mouse until the release,
    // even outside. Windows whose toolkit grabs the pointer between press and release
    // anyway may ignore it.
    virtual void SetPreviewMouseCapture(bool /*bCapture*/) {}
};
