#pragma once

// The save panel's head: the current rig's name, an "edited" chip, how many modules are
// active and the master level.

#include "engine/rigs/rack_state.hpp"

#include <string>
#include <string_view>

namespace tv::kit {
class Context;
class Ui;
}  // namespace tv::kit

namespace tv::ui {

inline constexpr float rig_summary_spacing = 8.0f;
inline constexpr float rig_summary_name_size = 15.5f;
inline constexpr float rig_summary_header_height = 24.0f;
inline constexpr float rig_summary_chip_room = 64.0f;
inline constexpr float rig_summary_min_name_width = 80.0f;

// The chain entries (at most one per kind read) whose module is enabled.
int active_module_count(const engine::RackState& rack);
// "2 of N active", or "已启用 2 / N", N the number of kinds.
std::string active_modules_text(int active, bool chinese);

void draw_rig_summary(kit::Ui& ui, std::string_view rig_name, bool edited, const engine::RackState& rack,
                      bool chinese);

}  // namespace tv::ui
