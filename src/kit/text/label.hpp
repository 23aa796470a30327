#pragma once

// Text placed in a region's layout: one line or wrapped at a width, in a kit font.

#include "kit/fonts/font_types.hpp"
#include "kit/paint/painter.hpp"

#include <string_view>

namespace tv::kit {

class Ui;
class FontManager;

// The size of the text, wrapped at `wrap_width` points (0 or less: one line).
Vec2 wrapped_text_size(FontManager& fonts, std::string_view text, const FontId& font, float wrap_width);
void paint_wrapped_text(const Painter& painter, FontManager& fonts, Vec2 top_left, std::string_view text,
                        const FontId& font, Color color, float wrap_width);

// Takes the text's size at the region's cursor and paints it there; returns its rectangle.
Rect label_show(Ui& ui, std::string_view text, const FontId& font, Color color, float wrap_width = 0.0f);

// The font of the kit's emphasised labels, when registered; otherwise the proportional one.
FontId emphasis_font(const Ui& ui, float size);
FontId proportional_font(float size);
FontId monospace_font(float size);

}  // namespace tv::kit

namespace tv::kit {

// Paints the text wrapped at `width`, each line centred on `center_x`, from `top`; returns
// the height taken.
float paint_centered_wrapped(const Painter& painter, FontManager& fonts, float center_x, float top,
                             std::string_view text, const FontId& font, Color color, float width);

}  // namespace tv::kit
