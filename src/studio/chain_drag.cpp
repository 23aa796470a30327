/*
 * Allocates a chain row that senses clicks and focus, handing the caller's hole to the allocator.
 */
#include "studio/chain_drag.hpp"

#include "kit/ui.hpp"

namespace tv::studio {

kit::Allocation allocate_row(kit::Ui& ui, kit::Id id, kit::Vec2 size, bool, kit::Rect hole) {
    return kit::allocate(ui, id, size, kit::Sense::ClickAndFocus, &hole);
}

bool row_drag_started(kit::Ui&, const kit::Allocation&) { return false; }

}  // namespace tv::studio
