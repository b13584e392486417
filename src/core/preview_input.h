// The preview window's mouse input as the engine takes it, and the pointer shape it answers
// with.
//
// While a stream runs with item editing on, the host selects, moves and resizes the live
// scene's items in the preview. The control that hosts the preview forwards every
// left-button press and release and every mouse move over its native window, in preview
// pixels (the preview's client area, origin top left), to Zundra::PreviewMouse, which
// answers with the pointer shape to show. The engine changes the items under the scene
// lock, writes their geometry to the scene file when a drag ends and tells the main window
// about selection changes (WindowMessage::ItemSelected, SelectionCleared, EditItem).
//
// A double click is the engine's own: a click released less than 500 ms after the previous
// release. A toolkit's double-click event counts as the press it replaces, so one double
// click asks for one dialog.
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

// The pointer shapes of the preview.
enum class PreviewCursor : uint8_t {
    Arrow,
    SizeNESW, // bottom-left / top-right corner
    SizeWE,   // left / right edge
    SizeNWSE, // top-left / bottom-right corner
    SizeNS,   // top / bottom edge
};

// The cursor for a pointer mode (ItemHit as int); unknown modes show the arrow.
PreviewCursor CursorForPointerMode(int pointerMode);

enum class PreviewMouseKind : uint8_t {
    Press,       // left button down
    Release,     // left button up
    Move,        // pointer moved
    DoubleClick, // the toolkit's name for a second press soon after a first: a press here
    Leave,       // pointer left the preview
};

// One mouse event of the preview, as plain values.
struct PreviewMouseEvent {
    PreviewMouseKind kind = PreviewMouseKind::Move;
    int16_t x = 0; // preview pixels from the preview's top-left corner
    int16_t y = 0;
    bool bLeftButton = false; // held
    bool bControl = false;    // either Control key held
    bool bShift = false;      // either Shift key held
    // The event's time in milliseconds on any one clock (the window system's event time
    // serves); 0: the engine takes the time it handles the event.
    uint64_t timeMs = 0;
};
