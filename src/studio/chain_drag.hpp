#pragma once

// A chain row's allocation, sensing drags when the chain can be reordered.

#include "kit/controls/interact.hpp"

namespace tv::studio {

// `hole` is the status dot, which takes the pointer itself.
kit::Allocation allocate_row(kit::Ui& ui, kit::Id id, kit::Vec2 size, bool draggable, kit::Rect hole);
// The row's drag by the primary button started in this frame.
bool row_drag_started(kit::Ui& ui, const kit::Allocation& row);

}  // namespace tv::studio
