/*
 * Clips a rectangle to the surface and fills it row by row; one wholly beside it gives empty
 * ranges.
 */
#include "platform/bgra_view.h"

#include <algorithm>

void BgraView::Fill(int x, int y, int w, int h, uint32_t argb) const {
    const int left = std::max(x, 0);
    const int top = std::max(y, 0);
    const int right = std::min(x + w, width);
    const int bottom = std::min(y + h, height);
    for (int row = top; row < bottom; ++row)
        std::fill(Row(row) + left, Row(row) + std::max(left, right), argb);
}
