#pragma once

#include "kit/paint/painter.hpp"

#include <optional>
#include <string_view>

namespace tv::kit {

class Ui;
struct Allocation;

// Whether the pointer is over `rect` in the region's window, whether or not the region
// takes input (a popup or modal above the window hides it).
bool pointer_over(const Ui& ui, Rect rect);

// The control a tooltip belongs to: the tooltip keeps clear of its rectangle, `gap` points
// below it (or above when there is no room below), so the control's own label stays
// readable. `centred` puts the tooltip's middle under the control's instead of beside the
// pointer.
struct TooltipAnchor {
    Rect control;
    float gap = 4.0f;
    bool centred = false;
};

// Shows `text` as a tooltip in this frame: an opaque box one text line high per line plus
// the kit's padding, beside the pointer, inside the window. Without an anchor it keeps clear
// of the last item when the pointer is over it. Empty text shows nothing.
void show_tooltip(Ui& ui, std::string_view text);
void show_tooltip(Ui& ui, std::string_view text, const TooltipAnchor& anchor);
// Shows `text` while the pointer is over the allocation, disabled controls included, so
// that a greyed-out control can still say what it does or why it is off. True when shown.
bool tooltip_on_hover(Ui& ui, const Allocation& allocation, std::string_view text);

// Where a tooltip box of `size` goes in `screen` (the window), for the pointer at `pointer`:
// from the pointer rightwards, below the anchor's control (below the pointer without one);
// above it when the box does not fit below; moved left and clamped to stay inside.
Rect place_tooltip(Vec2 size, Vec2 pointer, const std::optional<TooltipAnchor>& anchor, Rect screen);

}  // namespace tv::kit
