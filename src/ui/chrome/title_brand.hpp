#pragma once

#include <string>
#include <string_view>

namespace tv::kit {
class Ui;
}

namespace tv::ui {

// The left end of the title bar: the about logo, the product name and the current rig's
// name with its unsaved mark.

inline constexpr float brand_text_size = 13.0f;
inline constexpr float brand_min_name_room = 32.0f;
inline constexpr std::string_view brand_marker = " \u2022";

// What the brand's rig name area shows and its tooltip (empty: none).
struct BrandName {
    bool shown = false;
    std::string name;     // possibly shortened
    bool marker = false;  // the unsaved bullet after it
    std::string tooltip;
};
// `room` is the width left in the row after the product name, reserved space and spacing taken.
BrandName brand_name(std::string_view rig_name, bool unsaved, float room, float spacing);

// True when the about logo was clicked this frame.
bool draw_title_brand(kit::Ui& ui, std::string_view rig_name, bool unsaved, float reserved_width);

}  // namespace tv::ui
