#pragma once

#include "kit/ids.hpp"
#include "kit/paint/painter.hpp"
#include "kit/response.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tv::kit {
class Ui;
}

namespace tv::ui {

// The drag-to-edit knob of a control cell.

inline constexpr float knob_cell_diameter = 38.0f;
inline constexpr float knob_cell_min_width = 64.0f;
inline constexpr float knob_drag_points = 150.0f;       // points for the whole range
inline constexpr float knob_fine_drag_points = 1500.0f;  // with Shift
inline constexpr float knob_drag_across = 0.35f;         // weight of sideways motion
inline constexpr float knob_compact_below = 118.0f;
inline constexpr float knob_invalid_opacity = 0.45f;

// 0 no caption, 1 the usual one, 2 the large one.
float knob_caption_height(std::uint8_t caption_style);

struct KnobCellSettings {
    float* value = nullptr;
    float min = 0.0f;
    float max = 1.0f;
    std::optional<float> default_value;
    float width = 0.0f;
    std::string caption;
    float diameter = knob_cell_diameter;
    std::optional<std::uint64_t> id_source;
    std::uint8_t caption_style = 1;
    bool compact = false;  // carried for the narrow tap-pattern cells; no look of its own yet
    bool enabled = true;
    // The value text of a value; empty function: the number with two decimals.
    std::function<std::string(float)> format;
    // The accessible value of a value (e.g. a scale position back in the control's unit).
    std::function<double(float)> accessible_value;
};

struct DragValueResponse {
    kit::Response response;
    bool drag_started = false;
    bool drag_stopped = false;
    kit::Rect rect;
};

// Valid: both bounds finite, min <= max, and a finite span.
bool knob_range_valid(float min, float max);
// The value's position in the range and the arc's origin; 0.5 for an empty or invalid range.
float knob_position(float value, float min, float max);
float knob_origin(float min, float max);
// The new value of a drag by (dx, dy) points; up and right raise it.
float knob_drag_value(float value, float min, float max, float dx, float dy, bool fine);

DragValueResponse draw_drag_value_control(kit::Ui& ui, KnobCellSettings& settings);

}  // namespace tv::ui
