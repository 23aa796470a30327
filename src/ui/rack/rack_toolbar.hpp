#pragma once

// The row above the module cards: Bypass, Add FX with its popover list, reset, expand or
// collapse every drawer, and the chain summary badge on the right.

#include "app/actions/action.hpp"
#include "engine/catalogue/module_kind.hpp"
#include "kit/icons/kit_icon.hpp"
#include "kit/paint/color.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tv::app {
struct AppView;
struct UiState;
}  // namespace tv::app

namespace tv::engine {
struct RackState;
}

namespace tv::kit {
class Context;
class Ui;
}  // namespace tv::kit

namespace tv::ui {

inline constexpr float rack_toolbar_spacing = 4.0f;
inline constexpr float add_fx_popover_width = 228.0f;
inline constexpr float add_fx_list_width = 204.0f;  // the popover's inner width
inline constexpr float add_fx_stage_gap = 4.0f;
inline constexpr float add_fx_stage_label_size = 9.5f;
// The add sign, as on the module chips of an effect outside the chain.
inline constexpr kit::KitIcon add_fx_icon = kit::icons::plus;
inline constexpr kit::KitIcon reset_rig_icon = kit::icons::undo;
inline constexpr kit::KitIcon collapse_drawers_icon = kit::icons::chevron_up;
inline constexpr kit::KitIcon expand_drawers_icon = kit::icons::chevron_down;

// The stage names of the Add FX list, by stage 0..3.
inline constexpr std::array<std::string_view, 4> add_fx_stage_names{"Dynamics & Pitch", "Drive & Amp", "Cab & Mod",
                                                                    "Space & Master"};

// The kinds not in the chain, in catalogue order.
std::vector<engine::ModuleKind> available_module_kinds(const engine::RackState& rack);
// A chain module counts as open with mark 1, or with mark 2 while its slot is enabled.
bool any_module_drawer_open(const engine::RackState& rack,
                            const std::array<std::uint8_t, engine::module_kind_count>& marks);

// The stages that have available kinds, in order: the headers the list shows.
std::vector<std::uint8_t> add_fx_stages(std::span<const engine::ModuleKind> available);
// "All {count} loaded" with the number of kinds, in the interface language.
std::string all_loaded_text(const kit::Context& context);

// The popover's list: per stage with available kinds its name, then a pick row per kind.
// A pick queues `AddModule` and sets `picked`.
void draw_add_fx_list(kit::Ui& ui, std::span<const engine::ModuleKind> available, kit::Color header_colour,
                      app::FrameActions& actions, bool& picked);

void draw_rack_toolbar(kit::Ui& ui, const app::AppView& view, app::UiState& state, app::FrameActions& actions);

}  // namespace tv::ui
