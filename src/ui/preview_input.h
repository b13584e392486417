// Mouse input on the preview, as the preview's editing code receives it: plain values,
// no toolkit types, so the engine side can take it without including Qt.
#pragma once

#include <cstdint>

enum class PreviewMouseKind : uint8_t {
    Press,       // left button down
    Release,     // left button up
    Move,        // pointer moved (buttons says whether the left button is held)
    DoubleClick, // left button double click
    Leave,       // pointer left the preview
};

struct PreviewMouseEvent {
    PreviewMouseKind kind = PreviewMouseKind::Move;
    int16_t x = 0; // preview pixels from the preview's top-left corner
    int16_t y = 0;
    bool bLeftButton = false; // held (after a Press, during a drag)
    bool bControl = false;
    bool bShift = false;
};

// The pointer shape the editing code wants over the preview.
enum class PreviewCursor : uint8_t {
    Arrow,
    SizeNESW, // bottom-left / top-right corner
    SizeWE,   // left / right edge
    SizeNWSE, // top-left / bottom-right corner
    SizeNS,   // top / bottom edge
};
