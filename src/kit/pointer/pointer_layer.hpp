#pragma once

// Which layer of the interface lies under a point: the page itself (the root window and
// the panels nested in it), a floating window or area, a tooltip, or the toolkit's debug
// window. Surfaces that close on a press elsewhere ask it, so that a press on another
// floating surface leaves them open.

#include "kit/paint/painter.hpp"

#include <cstdint>

namespace tv::kit {

class Context;

enum class PointerLayer : std::uint8_t { Background = 0, Floating = 1, Tooltip = 2, Debug = 3 };

// The topmost layer drawn at `point` in this frame or the one before (windows not yet
// drawn in this frame count with last frame's place). Outside every window: Background.
PointerLayer layer_at(const Context& context, Vec2 point);

}  // namespace tv::kit
