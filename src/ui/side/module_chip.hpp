#pragma once

// One tile of the module rail: the module's state, name and a still thumbnail of its
// screen; a click inserts or focuses the module, a double click bypasses or enables it.

#include "app/actions/action.hpp"
#include "engine/rigs/rack_state.hpp"
#include "kit/icons/kit_icon.hpp"
#include "kit/paint/color.hpp"
#include "kit/paint/painter.hpp"
#include "kit/response.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace tv::app {
struct UiState;
}
namespace tv::kit {
struct KitTheme;
class Ui;
}  // namespace tv::kit

namespace tv::ui {

inline constexpr float module_chip_radius = 8.0f;
inline constexpr float module_chip_selected_border = 1.4f;
inline constexpr float module_chip_name_size = 10.5f;
inline constexpr float module_chip_name_min_width = 24.0f;
inline constexpr float module_chip_mark_inset = 10.0f;
inline constexpr float module_chip_glow_radius = 4.6f;
inline constexpr float module_chip_dot_radius = 2.4f;
inline constexpr float module_chip_off_dot_radius = 2.1f;
inline constexpr float module_chip_add_icon = 9.0f;
inline constexpr kit::Color module_chip_add_green = kit::Color::hex(0x6AD476);
// The kit's plus: the add sign.
inline constexpr kit::KitIcon module_chip_add_icon_id = kit::icons::plus;
inline constexpr std::uint32_t module_chip_min_rate = 8000;

// The chip's colours for a state; `selected` counts only in the chain.
struct ModuleChipLook {
    kit::Color fill;
    kit::Color border;
    float border_width = 1.0f;
    kit::Color name;
};
ModuleChipLook module_chip_look(const kit::KitTheme& theme, kit::Color module, bool in_chain, bool enabled,
                                bool selected, bool hovered);

// The kind the rail shows as selected: `selected_module`, with none meaning the amp.
engine::ModuleKind chip_selected_kind(std::optional<engine::ModuleKind> selected_module);

// The host's rate, else the running stream's, else the requested one; at least 8000.
std::uint32_t chip_sample_rate(std::optional<std::uint32_t> host_rate, std::optional<std::uint32_t> running_rate,
                               std::uint32_t requested_rate);

// The room for the name in a chip this wide: never below 24 points.
float module_chip_name_width(float chip_width);

// The tooltip's phrase for a state, before the summary is filled in.
std::string_view module_chip_hint(bool in_chain, bool enabled);

// The chip of `kind` at `size`.
kit::Response draw_module_chip(kit::Ui& ui, engine::ModuleKind kind, const engine::RackState& rack, app::UiState& state,
                               std::uint32_t sample_rate, kit::Vec2 size, app::FrameActions& actions);

}  // namespace tv::ui
