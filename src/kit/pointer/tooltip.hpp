#pragma once

#include "kit/paint/painter.hpp"

#include <string_view>

namespace tv::kit {

class Ui;
struct Allocation;

// Whether the pointer is over `rect` in the region's window, whether or not the region
// takes input (a popup or modal above the window hides it).
bool pointer_over(const Ui& ui, Rect rect);
// Shows `text` as a tooltip beside the pointer in this frame; empty text shows nothing.
void show_tooltip(Ui& ui, std::string_view text);
// Shows `text` while the pointer is over the allocation, disabled controls included, so
// that a greyed-out control can still say what it does or why it is off. True when shown.
bool tooltip_on_hover(Ui& ui, const Allocation& allocation, std::string_view text);

}  // namespace tv::kit
