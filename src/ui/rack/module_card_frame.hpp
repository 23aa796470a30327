#pragma once

// The rounded panel a module card lays out its contents in: the fill follows the
// module's state, the border warms towards the module's colour on hover or emphasis, and
// a thin highlight runs along the top edge.

#include "kit/ids.hpp"
#include "kit/paint/color.hpp"
#include "kit/response.hpp"
#include "kit/theme/theme.hpp"

#include <cstdint>
#include <functional>
#include <optional>

namespace tv::kit {
class Ui;
}

namespace tv::ui {

inline constexpr float card_hover_seconds = 0.1f;
inline constexpr float card_accent_mix_limit = 0.08f;
inline constexpr float card_border_emphasis_dark = 0.36f;
inline constexpr float card_border_emphasis_light = 0.42f;
inline constexpr float card_border_active_dark = 0.16f;
inline constexpr float card_border_active_light = 0.2f;
inline constexpr float card_border_hover = 0.22f;
inline constexpr float card_highlight_min_inset = 8.0f;
inline constexpr std::uint8_t card_highlight_light_alpha = 125;
inline constexpr std::uint8_t card_highlight_glint_alpha = 16;
inline constexpr std::uint8_t card_highlight_dark_alpha = 9;

struct CardMargin {
    std::int8_t left = 0;
    std::int8_t right = 0;
    std::int8_t top = 0;
    std::int8_t bottom = 0;
};

// One value per call.
struct CardStyle {
    std::optional<kit::Color> accent;  // the theme's accent when absent
    std::uint64_t id_source = 0;       // mixed into the parent id
    CardMargin inner_margin;
    float accent_mix = 0.0f;  // fill pulled towards the accent while active (above 0.001, at most 0.08)
    bool active = false;      // the module is enabled
    bool emphasis = false;    // the border emphasised
    bool open = false;        // the card is expanded
    bool glint = false;       // stronger top highlight in the dark theme while active
    std::uint8_t corner_radius = 0;
};

struct CardColours {
    kit::Color fill;
    kit::Color border;
    float border_mix = 0.0f;  // how far the border went towards the accent
};

// The frame's fill and border for hover value `hover` (0..1).
CardColours card_frame_colours(const kit::KitTheme& theme, const CardStyle& style, float hover);
// The top highlight's colour, or none on a card too narrow for it.
std::optional<kit::Color> card_top_highlight(const kit::KitTheme& theme, const CardStyle& style, float width);

// The card's id under the region's panel.
kit::Id module_card_frame_id(const kit::Ui& ui, const CardStyle& style);

// Runs `content` inside the frame; returns the frame's response. Whether it is hovered
// reaches the look one frame later.
kit::Response show_module_card_frame(kit::Ui& ui, const CardStyle& style, const std::function<void(kit::Ui&)>& content);

}  // namespace tv::ui
