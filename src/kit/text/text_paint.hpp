#pragma once

// Painting text, and the three small text pieces several widgets draw alike: the key badge,
// the toned tag label and the toned icon tile.

#include "kit/icons/kit_icon.hpp"
#include "kit/paint/painter.hpp"
#include "kit/response.hpp"
#include "kit/text/text_layout.hpp"
#include "kit/theme/theme.hpp"

#include <cstdint>
#include <string_view>

namespace tv::kit {

class Ui;

enum class Align : std::uint8_t { Min, Center, Max };

// The point of a text's rectangle that is placed at the given position.
struct Anchor {
    Align x = Align::Min;
    Align y = Align::Min;
    friend bool operator==(const Anchor&, const Anchor&) = default;
};

// Lays the text out on one line and paints it so that its rectangle's anchor point lies at
// `position`; returns that rectangle.
Rect paint_text(const Painter& painter, FontManager& fonts, Vec2 position, Anchor anchor, std::string_view text,
                const FontId& font, Color color);

// Every glyph in `color` (premultiplied), with the galley's top-left corner at `position`,
// under the painter's clip.
void paint_galley(const Painter& painter, FontManager& fonts, const Galley& galley, Vec2 position, Color color);

// The key badge ending at `right_x`, centred on `center_y`; returns its width (22 at least).
float paint_faded_text(const Painter& painter, FontManager& fonts, const KitTheme& theme, std::string_view text,
                       float right_x, float center_y);

// A tag label in the tone's colour, placed at the region's cursor; reported as a label.
Response themed_label(const Ui& ui, std::string_view text, Tone tone);

// A 34-point toned tile carrying an icon, placed at the region's cursor.
void themed_text_block(const Ui& ui, const KitTheme& theme, KitIcon icon, Tone tone);

// The colours of the tile, for a theme and tone.
struct TileColors {
    Color fill;
    Color outline;
    Color icon;
};
TileColors text_block_colors(const KitTheme& theme, Tone tone);

}  // namespace tv::kit
