#pragma once

// Thin hosts for kit content in the toolkit's panels and regions: the bottom panel of the
// status bar, side and top or bottom panels with a drag handle, scroll regions and framed
// regions. They add nothing of the kit's own look; the callers frame their content.

#include "kit/controls/interact.hpp"
#include "kit/ids.hpp"
#include "kit/paint/painter.hpp"
#include "kit/response.hpp"

#include <cstdint>
#include <functional>
#include <optional>

namespace tv::kit {

class Context;
class Ui;

// A frame around a region's content: fill, inner margins, corner radii, an outline drawn
// inside the edge (none while transparent) and, when given, the frame's outer width (the
// content may use that width less the margins).
struct PanelFrame {
    Color fill;
    float margin_left = 0.0f;
    float margin_right = 0.0f;
    float margin_top = 0.0f;
    float margin_bottom = 0.0f;
    CornerRadii radii;
    Color stroke = Color::transparent();
    float stroke_width = 1.0f;
    std::optional<float> width;
};

struct BottomPanelOptions {
    Id id = root_id("zelko-status-bar");
    float height = 29.0f;
};

enum class PanelSide : std::uint8_t { Left, Right, Top, Bottom };

struct ResizablePanel {
    Id id = root_id("zelko-side-panel");
    PanelSide side = PanelSide::Left;
    float default_size = 240.0f;
    float min_size = 120.0f;
    float max_size = 480.0f;
};

// The bottom panel across the region's full width, exactly `height` high, with the frame
// painted under the content. Returns the panel's response (hover only).
Response status_bar_panel_show(Ui& ui, const BottomPanelOptions& options, const PanelFrame& frame,
                               const std::function<void(Ui&)>& content);
// A panel along one side of the region, sized by dragging its inner edge (the size lives
// in memory under the panel id).
Response panel_show_resizable(Ui& ui, const ResizablePanel& panel, const std::function<void(Ui&)>& content);
// The panel's size now: the dragged size, else its default, within its limits.
float resizable_panel_size(const Context& context, const ResizablePanel& panel);
// A vertical scroll region at most `max_height` high, shrinking to its content.
Response scroll_region_show(Ui& ui, Id id, float max_height, const std::function<void(Ui&)>& content);
// Takes exactly `size` at the cursor and runs `content` in a region of that size: its
// available width and height, clip and tags (panel id `id`) are the region's own.
// Content beyond the size is clipped, not scrolled. Returns the region's response (hover).
Response sized_region_show(Ui& ui, Id id, Vec2 size, const std::function<void(Ui&)>& content);
// Content inside a frame; the frame is sized to the content plus its margins.
Response framed_region_show(Ui& ui, const PanelFrame& frame, const std::function<void(Ui&)>& content);

// A frame across the region's free width, as tall as its content plus the margins: the
// fill and a border (`border_width` points inside the edge; none at 0) painted under
// the content, which may use the width inside the margins. The frame senses hover under
// `id` without taking the pointer from what is nested in it.
Allocation full_width_frame_show(Ui& ui, Id id, const PanelFrame& frame, Color border, float border_width,
                                 const std::function<void(Ui&)>& content);

}  // namespace tv::kit
