#pragma once

#include "kit/controls/button.hpp"

#include <optional>
#include <string_view>

namespace tv::kit {

// Height of a chip or checkbox by size; the default follows the theme's density.
float chip_height(ControlSize size, bool comfortable);

// A non-interactive badge with a tone wash, an optional icon and an optional pulsing dot.
void status_pill_show(Ui& ui, Id id, const KitTheme& theme, KitIcon icon, std::string_view label, Tone tone,
                      float phase, bool pulse);

struct ChipResponse {
    Response response;
    bool removed = false;  // the remove button was activated in this frame
};

struct RemovableChip {
    std::optional<Color> swatch;
    std::string_view label;
    std::string_view remove_label;
    bool selected = false;
    bool removable = false;
    bool read_only = false;
    ControlSize size = ControlSize::Default;
    KitIcon icon = no_icon;

    ChipResponse show(Ui& ui, Id id) const;
};

// A switch: a rounded track with a sliding knob. Activation flips `checked`.
struct Checkbox {
    std::string_view label;
    bool& checked;
    ControlSize size = ControlSize::Default;
    bool show_label = true;
};
Response checkbox_show(Ui& ui, Id id, const Checkbox& checkbox);

}  // namespace tv::kit
