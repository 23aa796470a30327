/*
 * Defines `scroll_to` with an empty body: calling it changes nothing.
 */
#include "studio/scroll_hint.hpp"

#include "kit/ui.hpp"

namespace tv::studio {

void scroll_to(kit::Ui&, kit::Rect, bool) {}

}  // namespace tv::studio
