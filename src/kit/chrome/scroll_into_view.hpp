#pragma once

#include "kit/paint/painter.hpp"

namespace tv::kit {

class Ui;

// Called inside a scroll region's content (`scroll_region_show`): scrolls the region as
// little as needed to show `rect` (its top, when it is taller than the region) and asks
// for the frame that shows it. Does nothing while the rectangle is already in view.
void scroll_into_view(Ui& ui, Rect rect);

// The same, but a rectangle that is not wholly in view is scrolled to the region's middle
// (its top, when it is taller than the region).
void scroll_into_view_centred(Ui& ui, Rect rect);

}  // namespace tv::kit
