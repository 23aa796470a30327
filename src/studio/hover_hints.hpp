#pragma once

// The pointer cursor and hover texts the rack's widgets ask for, in one place.

#include "kit/paint/painter.hpp"
#include "kit/response.hpp"

#include <string_view>

namespace tv::kit {
class Ui;
}

namespace tv::studio {

enum class PointerCursor : unsigned char { Hand, Grab, Grabbing };

// Asks for `cursor` for this frame.
void request_cursor(kit::Ui& ui, PointerCursor cursor);
// Hover text of an enabled control while it is hovered (nothing for an empty text).
void hover_text(kit::Ui& ui, const kit::Response& response, std::string_view text);
// Hover text of a control drawn disabled, shown while the pointer is over `rect`.
void disabled_hover_text(kit::Ui& ui, const kit::Rect& rect, std::string_view text);

}  // namespace tv::studio
