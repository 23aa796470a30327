#include "studio/hover_hints.hpp"

#include "kit/pointer/cursor.hpp"
#include "kit/pointer/tooltip.hpp"
#include "kit/ui.hpp"

namespace tv::studio {

void request_cursor(kit::Ui&, PointerCursor cursor) {
    // The window offers no open or closed hand: hovering a draggable row shows the
    // pointing hand, dragging it the move cross.
    kit::request_cursor(cursor == PointerCursor::Grabbing ? kit::CursorIcon::Move : kit::CursorIcon::Hand);
}

void hover_text(kit::Ui& ui, const kit::Response& response, std::string_view text) {
    if (response.hovered && !text.empty()) kit::show_tooltip(ui, text);
}

void disabled_hover_text(kit::Ui& ui, const kit::Rect& rect, std::string_view text) {
    if (!text.empty() && kit::pointer_over(ui, rect)) kit::show_tooltip(ui, text);
}

}  // namespace tv::studio
