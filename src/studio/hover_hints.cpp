#include "studio/hover_hints.hpp"

#include "kit/ui.hpp"

namespace tv::studio {

void request_cursor(kit::Ui&, PointerCursor) {}

void hover_text(kit::Ui&, const kit::Response&, std::string_view) {}

void disabled_hover_text(kit::Ui&, kit::Id, const kit::Rect&, std::string_view) {}

}  // namespace tv::studio
