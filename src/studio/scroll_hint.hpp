#pragma once

// Scrolls the region's scroll area so that `rect` is at its top edge, or its bottom edge.

#include "kit/paint/painter.hpp"

namespace tv::kit {
class Ui;
}

namespace tv::studio {

void scroll_to(kit::Ui& ui, kit::Rect rect, bool align_bottom);

}  // namespace tv::studio
