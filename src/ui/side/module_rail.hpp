#pragma once

// The Modules tab's list: a chip per module kind, two to a row, in catalogue order.

#include "app/actions/action.hpp"
#include "engine/rigs/rack_state.hpp"

#include <cstdint>

namespace tv::app {
struct UiState;
}
namespace tv::kit {
class Ui;
}

namespace tv::ui {

inline constexpr float module_chip_gap = 6.0f;
inline constexpr float module_chip_height = 58.0f;
inline constexpr float module_chip_min_width = 74.0f;
inline constexpr int module_chip_row_count = 11;

// max((W − 6) / 2, 74); a width that is not a number gives 74.
float module_chip_width(float available_width);

void draw_module_chip_rows(kit::Ui& ui, const engine::RackState& rack, app::UiState& state, std::uint32_t sample_rate,
                           app::FrameActions& actions);

}  // namespace tv::ui
