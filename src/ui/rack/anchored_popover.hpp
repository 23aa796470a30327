#pragma once

// A small floating panel attached to a toolbar button. It places itself below, above or
// beside the button inside the modal safe area, draws the caller's content in the kit's
// popup frame and closes on Escape or on a press on the page outside it.

#include "kit/ids.hpp"
#include "kit/paint/painter.hpp"

#include <cstdint>
#include <functional>
#include <optional>

namespace tv::kit {
class Ui;
}

namespace tv::ui {

inline constexpr float popover_first_height = 180.0f;  // before the content was measured
inline constexpr float popover_gap = 6.0f;              // between anchor and popover, above or below
inline constexpr float popover_beside_gap = 8.0f;
inline constexpr float popover_min_room = 80.0f;        // kept on screen below its top
inline constexpr float popover_above_room = 100.0f;     // enough above for "prefer above"
inline constexpr float popover_below_room = 150.0f;     // too little below for the automatic side
inline constexpr float popover_radius = 10.0f;
inline constexpr float popover_margin = 12.0f;
inline constexpr std::uint8_t popover_highlight_dark = 24;
inline constexpr std::uint8_t popover_highlight_light = 150;

enum class PopoverSide : std::uint8_t { Automatic = 0, PreferAbove = 1, Beside = 2 };

struct AnchoredPopover {
    kit::Id id = kit::Id::from_hash(1);  // the caller's id; the area is `id` + "popover"
    kit::Rect anchor;
    float width = 228.0f;
    PopoverSide side = PopoverSide::Automatic;
};

// Where the popover goes in the safe area for an estimated height (width narrowed to the
// area).
kit::Rect popover_placement(kit::Rect safe, kit::Rect anchor, float width, float height, PopoverSide side);
// The height to place with: last frame's, else the first estimate.
float popover_height_estimate(const kit::Ui& ui, kit::Id id);

// Nothing while `open` is false. Otherwise draws the popover with `content` inside and
// clears `open` when it closes itself; returns the popover's rectangle when shown.
std::optional<kit::Rect> show_anchored_popover(kit::Ui& ui, const AnchoredPopover& popover, bool& open,
                                               const std::function<void(kit::Ui&)>& content);

}  // namespace tv::ui
