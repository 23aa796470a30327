#pragma once

// The deck's peak guard control: a button that shows whether the output guard is on and
// opens a popover with the switch, the detection mode, the lookahead caption and the
// four guard controls.

#include "app/actions/action.hpp"
#include "kit/icons/kit_icon.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tv::app {
struct AppView;
struct UiState;
}  // namespace tv::app

namespace tv::kit {
class Context;
class Ui;
}  // namespace tv::kit

namespace tv::ui {

inline constexpr kit::KitIcon peak_guard_icon = kit::icons::vertical_sliders;
inline constexpr float peak_guard_popover_width = 302.0f;
inline constexpr float peak_guard_content_width = 278.0f;  // the popover's inner width
inline constexpr float peak_guard_item_spacing = 4.0f;
inline constexpr float peak_guard_knob_diameter = 48.0f;
inline constexpr float peak_guard_lookahead_samples = 384.0f;
inline constexpr std::uint32_t peak_guard_min_rate = 8000;
inline constexpr std::uint32_t peak_guard_true_peak_latency = 384;

struct PeakGuardItem {
    std::string_view label;  // catalog key
    float position = 0.0f;
    float default_position = 0.0f;
};

// 384000 / max(rate, 8000) ms in true-peak mode, 0 live. The rate is the host's, else
// the running stream's, else the requested one.
float peak_guard_lookahead_ms(bool true_peak, std::optional<std::uint32_t> host_rate,
                              std::optional<std::uint32_t> running_rate, std::uint32_t requested_rate);
// A host latency is known and differs from what the mode needs.
bool peak_guard_awaiting(std::optional<std::uint32_t> host_latency, bool true_peak);
// "Awaiting host latency update", "Lookahead 8.00 ms" or "Zero-latency sample-peak
// protection", in the interface language.
std::string peak_guard_caption(const kit::Context& context, bool awaiting, bool true_peak, float lookahead_ms);
// The value text of control `index` at `position` ("-0.45 dBTP", "60 ms").
std::string peak_guard_value_text(const kit::Context& context, std::uint8_t index, bool true_peak, float position);

void show_peak_guard_lookahead(kit::Ui& ui, const app::AppView& view, const app::UiState& state, bool compact,
                               app::FrameActions& actions);
void draw_peak_guard_panel(kit::Ui& ui, bool compact, bool enabled, float lookahead_ms, std::uint8_t mode,
                           bool awaiting, const std::array<PeakGuardItem, 4>& items, app::FrameActions& actions);

}  // namespace tv::ui
