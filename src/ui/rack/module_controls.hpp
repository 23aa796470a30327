#pragma once

#include "app/actions/action.hpp"
#include "engine/catalogue/module_catalogue.hpp"
#include "engine/rigs/rack_state.hpp"
#include "kit/paint/color.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tv::kit {
class Ui;
struct KitTheme;
}  // namespace tv::kit

namespace tv::ui {

// A module's controls as a grid of cells (the card body shows the primary ones, the
// detail page the rest in named sections).

// Controls 0..count go on the card body; the rest on the detail page.
std::size_t primary_control_count(engine::ModuleKind kind, const engine::ModuleKindInfo& info);
// Cell width of a range starting at `first`, in an area `available` wide.
float module_cell_width(engine::ModuleKind kind, const engine::ModuleKindInfo& info, std::size_t first, float available);

// What the card hands to its controls.
struct CardControls {
    engine::ModuleKind kind{};
    const engine::ModuleKindInfo* info = nullptr;
    const engine::ModuleState* slot = nullptr;
    kit::Color colour;
    app::FrameActions* actions = nullptr;
};

// The theme in force tinted with the module's colour (used while the module is enabled).
kit::KitTheme module_tinted_theme(const kit::KitTheme& theme, kit::Color colour);

void draw_module_controls(kit::Ui& ui, engine::ModuleKind kind, const engine::ModuleKindInfo& info,
                          const engine::ModuleState& slot, std::size_t first, std::size_t end, bool plain,
                          app::FrameActions& actions);
void draw_card_controls(kit::Ui& ui, const CardControls& card, std::size_t first, std::size_t end);

// The detail page's section titles of a kind (English), empty when it has none.
std::vector<std::string_view> detail_section_titles(engine::ModuleKind kind, const engine::ModuleKindInfo& info,
                                                    const engine::ModuleState& slot);
void draw_module_detail(kit::Ui& ui, const CardControls& card);

}  // namespace tv::ui
