#pragma once

#include "kit/i18n/number_text.hpp"
#include "kit/ids.hpp"
#include "kit/paint/painter.hpp"
#include "kit/response.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace tv::kit {
class Ui;
}

namespace tv::ui {

// A labelled number set along a horizontal track: click or drag to a place, Shift-drag
// for fine steps, keys while focused, double click for the reference value.

inline constexpr float drag_number_height = 38.0f;
inline constexpr float drag_number_min_width = 96.0f;
inline constexpr double drag_number_fine_share = 0.15;  // of the range per track width

struct DragNumberSpec {
    std::optional<float> reference;
    std::optional<float> width;
    kit::Id id_source = kit::Id::from_hash(1);
    float* value = nullptr;
    std::string label;
    std::string unit;
    std::uint16_t decimals = 1;
    kit::NumberFormatter formatter;
    float min = 0.0f;
    float max = 1.0f;
    bool signed_value = false;
};

// A field's range; `valid` only when both bounds are finite, min <= max and the span is finite.
struct DragRange {
    bool valid = false;
    double min = 0.0;
    double max = 0.0;
    double span = 0.0;
    float min_f = 0.0f;
    float max_f = 0.0f;
};
DragRange drag_range(float min, float max);

double clamp_to_range(const DragRange& r, float value);
float drag_value_fraction(const DragRange& r, float value);
// (changed, value)
std::pair<bool, float> drag_value_from_fraction(const DragRange& r, double t);
std::pair<bool, float> drag_value_apply_delta(const DragRange& r, float value, double delta);
// Where the fill starts on a signed track (0..1): the position of zero, else the middle.
float drag_number_zero_fraction(const DragRange& r);
std::string drag_number_text(const DragNumberSpec& spec, float value);

struct DragNumberResponse {
    kit::Response response;
    bool drag_started = false;
    bool dragged = false;
    bool drag_stopped = false;
    bool focused = false;
    kit::Rect rect;
};

DragNumberResponse draw_drag_number(kit::Ui& ui, const DragNumberSpec& spec);

}  // namespace tv::ui
