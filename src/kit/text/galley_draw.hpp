#pragma once

// Kit-internal: adds a laid-out text to a Dear ImGui draw list. The kit's painter wraps it.

#include "kit/input.hpp"
#include "kit/text/text_layout.hpp"

#include <cstdint>

struct ImDrawList;

namespace tv::kit {

// Every glyph of the galley with its top-left corner at `top_left` (points), in a straight
// (not premultiplied) 0xAABBGGRR colour, under the draw list's current clip rectangle.
void add_galley_to_draw_list(ImDrawList& list, FontManager& fonts, const Galley& galley, Vec2 top_left,
                             std::uint32_t straight_abgr);

}  // namespace tv::kit
