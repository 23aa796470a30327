#include "kit/text/galley_draw.hpp"

#include "kit/fonts/font_manager.hpp"

#include <imgui.h>

namespace tv::kit {

void add_galley_to_draw_list(ImDrawList& list, FontManager& fonts, const Galley& galley, Vec2 top_left,
                             std::uint32_t straight_abgr) {
    if (galley.text.empty() || (straight_abgr >> 24) == 0) return;
    ImFont* font = fonts.font(galley.font);
    if (font == nullptr) return;
    // Draw lists are in points; the font was baked at the drawn size x pixels-per-point and
    // hinted to whole pixels, so the pen starts on a pixel corner too.
    const Vec2 at = fonts.snap_to_pixel(top_left);
    list.AddText(font, fonts.drawn_size(galley.font), ImVec2(at.x, at.y), straight_abgr, galley.text.data(),
                 galley.text.data() + galley.text.size());
}

}  // namespace tv::kit
