#pragma once

#include "app/actions/action.hpp"
#include "ui/rack/drag_number.hpp"

#include <string>

namespace tv::kit {
class Context;
class Ui;
}  // namespace tv::kit

namespace tv::ui {

inline constexpr kit::Vec2 tap_button_size{42.0f, 22.0f};
inline constexpr float tap_button_lift = 14.0f;
inline constexpr float tempo_row_spacing = 6.0f;

// "120 BPM": no decimals, in the interface language.
std::string tempo_text(const kit::Context& context, float bpm);
// Room for the Tap button beside it, and never narrower than a drag field.
float tempo_field_width(float column_width);

// Drag start: begin the tempo edit and send the value; a change alone sends it; a drag
// stop ends the edit. Values go out rounded to whole beats per minute.
void emit_tempo_edit_actions(const DragNumberResponse& response, app::FrameActions& actions, float bpm);

// The 42 × 22 Tap button below a space of 14; a click queues TapTempo.
void draw_tap_tempo_button(kit::Ui& ui, app::FrameActions& actions, float width = tap_button_size.x);

// The tempo field and the Tap button side by side.
void draw_tempo_row(kit::Ui& ui, float tempo_bpm, float column_width, app::FrameActions& actions);

}  // namespace tv::ui
