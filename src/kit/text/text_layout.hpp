#pragma once

// Laying out, measuring and shortening one line of text in a kit font.

#include "kit/fonts/font_types.hpp"
#include "kit/input.hpp"

#include <span>
#include <string>
#include <string_view>

namespace tv::kit {

class Context;
class FontManager;

// A laid-out line: its text, font and bounding rectangle (top-left at the origin), in points.
struct Galley {
    std::string text;
    FontId font;
    Vec2 min;
    Vec2 max;

    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
};

// One line, no wrapping.
Galley layout_text(FontManager& fonts, std::string_view text, const FontId& font);
float text_width(FontManager& fonts, std::string_view text, const FontId& font);

inline constexpr std::string_view ellipsis = "\u2026";

// How far, as a fraction of the size, the interface fonts' accents over capitals rise above
// the em box a line is laid out in (and descenders reach below it).
inline constexpr float line_overhang = 0.25f;

struct ElidedText {
    Galley galley;
    bool shortened = false;
};
// The text, or its longest character prefix followed by "…" that fits (0.5 point of slack),
// or "…" alone when even that does not fit.
ElidedText elide_text(FontManager& fonts, std::string_view text, const FontId& font, float max_width);

struct FittedText {
    std::string text;
    FontId font;
    bool shortened = false;  // cut, ending in "…"
};
// The text at its own size when it fits `max_width`; else at the largest size down to
// `min_size` (in quarter points) at which it fits; else cut with "…" at `min_size`.
FittedText fit_text(FontManager& fonts, std::string_view text, const FontId& font, float max_width, float min_size);

// The width of a row of titles in the Button text style's font (proportional 14 when the
// style has none): each text plus 7 points on each side, 1 point between neighbours.
float title_text_width(Context& context, std::span<const std::string_view> texts);

}  // namespace tv::kit
