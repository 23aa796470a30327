#pragma once

// The kit's notice block: a tone-tinted frame with an icon, title, message and optional
// action and dismiss buttons, in one row when the width allows and stacked otherwise.

#include "kit/icons/kit_icon.hpp"
#include "kit/response.hpp"
#include "kit/theme/theme.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace tv::kit {

class Ui;

struct CalloutLayout {
    float width = 0.0f;
    float gap = 10.0f;
    float icon_column = 20.0f;
    float dismiss_width = 0.0f;
    float action_width = 0.0f;
    bool action_inline = true;
    bool row = true;
};

struct CalloutResult {
    Response response;
    bool dismissed = false;
    bool action_clicked = false;
};

struct Callout {
    Tone tone = Tone::Info;
    KitIcon icon = no_icon;  // none: the tone picks it
    std::string_view title;
    std::string_view message;
    std::optional<std::string_view> action_label;
    bool dismissible = false;
    std::string_view dismiss_label;
    std::optional<std::string_view> hover_text;
    std::uint64_t id_salt = 0;

    CalloutResult show(Ui& ui) const;
};

// The layout at width `width` given the action label's width at 12 points.
CalloutLayout callout_layout(float width, const Callout& callout, float action_label_width);
CalloutLayout callout_measure(const Ui& ui, const Callout& callout, float width);
void callout_row(Ui& ui, const Callout& callout, const CalloutLayout& layout, CalloutResult& result);
void callout_stacked(Ui& ui, const Callout& callout, const CalloutLayout& layout, CalloutResult& result);

}  // namespace tv::kit
