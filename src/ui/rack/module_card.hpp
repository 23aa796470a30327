#pragma once

// One module of the chain as a card: the header row, the sidechain note and, while open,
// the live screen beside or above the primary controls and the detail page below.

#include "app/actions/action.hpp"
#include "engine/catalogue/module_catalogue.hpp"
#include "engine/rigs/rack_state.hpp"
#include "kit/controls/interact.hpp"
#include "kit/paint/color.hpp"
#include "ui/screens/effect_screen.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace tv::kit {
class Ui;
}

namespace tv::ui {

inline constexpr float card_expand_seconds = 0.16f;
inline constexpr std::uint8_t module_card_radius = 10;
inline constexpr std::int8_t module_card_margin_x = 11;
inline constexpr std::int8_t module_card_margin_y = 8;
inline constexpr float card_body_gap = 6.0f;
inline constexpr float card_body_base_opacity = 0.45f;
inline constexpr float card_body_opacity_span = 0.55f;
inline constexpr float card_body_row_spacing = 12.0f;
inline constexpr kit::Vec2 card_screen_cell{184.0f, 84.0f};
inline constexpr float card_screen_stacked_height = 82.0f;
inline constexpr float card_screen_stacked_gap = 5.0f;
inline constexpr float card_listen_threshold = 0.5f;

// One card's inputs, all read-only.
struct ModuleCardInputs {
    engine::ModuleKind kind{};
    const engine::ModuleKindInfo* info = nullptr;
    const engine::ModuleState* slot = nullptr;
    bool selected = false;
    bool expanded = false;
    ModuleActivity activity{};
    std::uint32_t sample_rate = 48000;
    bool live = false;  // the rack is audible
    std::optional<std::string_view> custom_ir_name;
};

struct ModuleCardResult {
    kit::Response card;
    kit::Allocation handle;
    bool title_clicked = false;
};

// The card's id under the region's panel.
kit::Id module_card_id(const kit::Ui& ui, engine::ModuleKind kind);
std::uint64_t module_card_id_source(engine::ModuleKind kind);
// The width from which screen and controls stand side by side.
float card_body_side_by_side_width(engine::ModuleKind kind);
// The body's opacity at expansion value `e`: 0.7 on the opening frame, 1 once settled.
float card_body_opacity(float expansion);
// Whether "Sidechain monitor on" stands under the header.
bool card_sidechain_note_shown(engine::ModuleKind kind, const engine::ModuleKindInfo& info, const engine::ModuleState& slot,
                               bool expanded);

ModuleCardResult draw_module_card(kit::Ui& ui, const ModuleCardInputs& card, app::FrameActions& actions);
// What the frame holds: the header, the sidechain note and, while open, the body at the
// opacity of the expansion value.
ModuleCardResult draw_card_content(kit::Ui& ui, const ModuleCardInputs& card, kit::Color colour, float expansion,
                                   app::FrameActions& actions);
// The body of an open card: screen and primary controls, then the detail page.
void draw_module_body(kit::Ui& ui, const ModuleCardInputs& card, kit::Color colour, float expansion,
                      app::FrameActions& actions);

}  // namespace tv::ui
