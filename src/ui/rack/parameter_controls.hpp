#pragma once

#include "app/actions/action.hpp"
#include "engine/catalogue/control_value.hpp"
#include "engine/catalogue/module_catalogue.hpp"
#include "ui/rack/drag_value_control.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tv::kit {
class Ui;
}

namespace tv::ui {

// The four widgets of a module control: knob, fader, toggle switch and option chips (or
// the timing chooser of the pattern delay and harmonic tremolo). Each reads the value,
// draws in the theme in force (accent = value colour) and queues its edits.

inline constexpr float control_cell_height = 74.0f;
inline constexpr float fader_min_width = 58.0f;
inline constexpr float fader_track = 42.0f;
inline constexpr float fader_fine_step = 0.002f;
inline constexpr float fader_min_step = 0.000001f;
inline constexpr float toggle_min_width = 64.0f;
inline constexpr float chip_min_width = 48.0f;
inline constexpr float chip_max_width = 172.0f;
inline constexpr float chip_height = 20.0f;
inline constexpr float chip_gap = 3.0f;
inline constexpr float timing_choice_width = 94.0f;
inline constexpr float grid_gap = 4.0f;
inline constexpr float wide_choice_cell = 112.0f;

enum class CellWidget : std::uint8_t { Knob, Fader, Toggle };

// Which widget a grid cell uses for a descriptor.
CellWidget cell_widget(const engine::ControlDescriptor& d);
// A choice with three or more options, or a two-option choice styled as a row.
bool is_choice_row(const engine::ControlDescriptor& d);
// The English label a knob shows (before the phrase catalog).
std::string_view knob_label(engine::ModuleKind kind, std::uint64_t index, const engine::ControlDescriptor& d);
// The English hover text of a knob, none when it has none.
std::optional<std::string_view> knob_help_text(engine::ModuleKind kind, std::string_view key, bool active);
std::string_view timing_choice_help(engine::ModuleKind kind, std::string_view key);
// The value rounded to an option within 0..count-1; a value that is not a number picks 0.
std::size_t choice_selected_option(float value, std::size_t count);
// clamp(text width + 16, 48, 172).
float chip_width(float text_width);

struct ControlCell {
    engine::ModuleKind kind{};
    std::uint64_t index = 0;
    const engine::ControlDescriptor* descriptor = nullptr;
    bool active = true;
    float value = 0.0f;
    std::optional<float> width;  // the available width when absent
    std::uint8_t caption_style = 1;
    bool plain = false;
};

KnobCellSettings knob_cell_settings(kit::Ui& ui, const ControlCell& cell, float& value);

void draw_control_cell(kit::Ui& ui, const ControlCell& cell, app::FrameActions& actions);
void draw_knob_control(kit::Ui& ui, const ControlCell& cell, app::FrameActions& actions);
void draw_fader(kit::Ui& ui, const ControlCell& cell, app::FrameActions& actions);
void draw_toggle_switch(kit::Ui& ui, const ControlCell& cell, app::FrameActions& actions);
void draw_choice_row(kit::Ui& ui, const ControlCell& cell, app::FrameActions& actions);
// The chooser's returned option; the caller queues a change.
std::size_t draw_timing_choice(kit::Ui& ui, engine::ModuleKind kind, std::uint64_t index, std::string_view key,
                               std::string_view label,
                               std::span<const std::string_view> options, std::size_t selected, bool active);
// One row of cells, 4 apart, each `cell_width` wide (choices of the dynamic EQ and expander: 112).
void draw_control_grid_row(kit::Ui& ui, std::span<const ControlCell> cells, float cell_width,
                           app::FrameActions& actions);

}  // namespace tv::ui
