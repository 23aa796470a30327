#pragma once

// The header row of a module card: drag handle, footswitch, the title block that folds
// the card, the cabinet's IR button, reset and remove.

#include "app/actions/action.hpp"
#include "engine/catalogue/module_catalogue.hpp"
#include "engine/rigs/rack_state.hpp"
#include "kit/controls/interact.hpp"
#include "kit/icons/kit_icon.hpp"
#include "kit/paint/color.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tv::kit {
class Context;
class Ui;
}  // namespace tv::kit

namespace tv::ui {

inline constexpr float card_header_spacing = 6.0f;
inline constexpr float card_header_height = 24.0f;
inline constexpr kit::Vec2 card_handle_size{12.0f, 24.0f};
inline constexpr kit::Vec2 card_switch_size{34.0f, 22.0f};
inline constexpr kit::Vec2 card_switch_led_size{16.0f, 4.4f};
inline constexpr float card_switch_pulse_seconds = 2.2f;
inline constexpr std::uint8_t card_switch_radius = 5;
inline constexpr float card_title_reserved_cabinet = 148.0f;
inline constexpr float card_title_reserved = 46.0f;
inline constexpr float card_title_min_width = 70.0f;
inline constexpr float card_title_inset = 6.0f;
inline constexpr std::uint8_t card_title_hover_radius = 6;
inline constexpr float card_title_hover_fill = 0.55f;
inline constexpr float card_name_size = 13.0f;
inline constexpr float card_summary_size = 11.0f;
inline constexpr float card_title_gap = 6.0f;
inline constexpr float card_chevron_cell = 15.0f;
inline constexpr float card_chevron_icon = 13.0f;
inline constexpr kit::Vec2 card_button_size{20.0f, 22.0f};
inline constexpr std::uint8_t card_button_radius = 5;
inline constexpr float card_button_icon_inset = 4.5f;
inline constexpr float card_button_hover_fill = 0.18f;
inline constexpr float card_grip_rest = 0.7f;
inline constexpr float card_reset_rest = 0.75f;
inline constexpr float card_remove_rest = 0.8f;
inline constexpr kit::KitIcon card_ir_icon = kit::icons::open_folder;
inline constexpr kit::KitIcon card_reset_icon = kit::icons::undo;
inline constexpr kit::KitIcon card_remove_icon = kit::icons::close;
inline constexpr kit::KitIcon card_chevron_open_icon = kit::icons::chevron_up;
inline constexpr kit::KitIcon card_chevron_shut_icon = kit::icons::chevron_down;
// Shown as written in every language.
inline constexpr std::string_view custom_ir_button_text = "WAV IR \u2713";

// What the header shows of one module.
struct CardHeaderInputs {
    engine::ModuleKind kind{};
    const engine::ModuleKindInfo* info = nullptr;
    const engine::ModuleState* slot = nullptr;
    kit::Color colour;
    std::string power_label;  // "{effect} power" in the interface language
    std::string_view name;     // translated
    std::string_view summary;  // translated
    bool live = false;
    std::optional<std::string_view> custom_ir_name;
    bool expanded = false;
};

struct CardHeaderResult {
    kit::Allocation handle;
    bool title_clicked = false;
};

// The title block's width once handle and footswitch are placed and `available` points
// remain: what the buttons leave, at least 70.
float card_title_width(float available, bool is_cabinet);
// The summary line: the IR file on a cabinet with one loaded, else the summary, marked
// bypassed on a disabled module.
std::string card_summary_line(const kit::Context& context, std::string_view summary, bool is_cabinet,
                              std::optional<std::string_view> custom_ir_name, bool enabled);
// The IR button's text.
std::string_view card_ir_button_text(const kit::Context& context, bool custom_ir_loaded);

// Ids of the header's parts under the card's id.
kit::Id card_handle_id(kit::Id card);
kit::Id card_title_id(kit::Id card);
kit::Id card_ir_button_id(kit::Id card);
kit::Id card_reset_id(kit::Id card);
kit::Id card_remove_id(kit::Id card);
std::uint64_t card_switch_id_source(engine::ModuleKind kind);

kit::Response draw_stomp_switch(kit::Ui& ui, engine::ModuleKind kind, kit::Color colour, std::string_view power_label, bool on,
                                bool live);
void draw_card_title(kit::Ui& ui, kit::Rect rect, std::string_view name, std::string_view summary, kit::Color text,
                     kit::Color muted, bool is_cabinet, std::optional<std::string_view> custom_ir_name, bool enabled,
                     bool expanded);
CardHeaderResult draw_card_header(kit::Ui& ui, kit::Id card, const CardHeaderInputs& header, app::FrameActions& actions);

}  // namespace tv::ui
