#pragma once

#include "kit/paint/painter.hpp"
#include "kit/response.hpp"

#include <cstdint>
#include <functional>
#include <string_view>

namespace tv::kit {

class Ui;
struct KitTheme;
enum class Tone : std::uint8_t;

namespace icons {
// One of the kit's 230 pictograms (0 to 229) by name; `none` means no icon. Views name
// icons only through these: a number does not convert to an icon.
enum Icon : std::uint8_t {
#include "kit/icons/kit_icon_names.inc"
    none = 230,
};
}  // namespace icons

using KitIcon = icons::Icon;
inline constexpr KitIcon no_icon = icons::none;
inline constexpr int icon_count = 230;

// Draws the icon into the largest square centred in `rect`; nothing for an empty
// rectangle or an id above 229.
void paint_icon(KitIcon icon, const Painter& painter, Rect rect, Color color);

KitIcon icon_for_file_name(std::string_view file_name);

// A round-cornered square badge in a tone, with an icon or the caller's own content
// (drawn into the badge shrunk by 6 on every side).
struct BadgeContent {
    KitIcon icon = no_icon;
    std::function<void(const Painter&, Rect)> paint;
};
Response tone_icon_badge(const Ui& ui, const KitTheme& theme, const BadgeContent& content, Tone tone, bool ring,
                         float size, float ring_phase);
// The geometry the badge uses, for its callers' layout.
float tone_badge_radius(float size);

}  // namespace tv::kit
