#pragma once

#include "kit/controls/interact.hpp"
#include "kit/i18n/language.hpp"
#include "kit/theme/theme.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace tv::kit {

// A header row (label, and percentage or detail) over a rounded bar that eases its
// fill, shows a moving segment while busy and runs a sheen while the fill catches up.
struct ProgressBar {
    std::optional<std::string> label;
    std::optional<std::string> detail;
    std::uint64_t id_source = 0;
    float progress = 0.0f;
    float height = 7.0f;
    Tone tone = Tone::Info;
    bool busy = false;
    bool show_percent = false;

    Response show(Ui& ui) const;
    Id bar_id(const Ui& ui) const;
    // The header's right text: the detail, else the percentage unless busy or not asked.
    std::optional<std::string> right_text(Language language) const;
};

// The shown percentage: 0 to 100, a value that is not finite counts 0.
std::uint32_t progress_percent(float progress);

// The kit's slider thumb centred at `wanted_x` (kept inside the track) and `center_y`.
void paint_slider_thumb(const Painter& painter, const KitTheme& theme, Rect track, const Response& response,
                        bool dragged, float center_y, float wanted_x);
// The thumb's centre x: inside the track by 9, or the track's centre when it is narrower than 18.
float slider_thumb_x(Rect track, float wanted_x);

}  // namespace tv::kit
