/*
 * Draws the tempo field with a tap button beside it and reports what the user did as queued
 * actions. The field edits a local copy of the tempo, which emit_tempo_edit_actions rounds and
 * sends, with a drag bracketed by BeginGesture and EndGesture. The button holds no tempo of its
 * own and just queues TapTempo. Nothing here keeps a value between calls.
 */
#include "ui/panels/tempo_row.hpp"

#include "engine/rigs/rack_state.hpp"
#include "kit/access/widget_info.hpp"
#include "kit/controls/interact.hpp"
#include "kit/i18n/language.hpp"
#include "kit/i18n/number_text.hpp"
#include "kit/i18n/studio_catalog.hpp"
#include "kit/layout/region_cursor.hpp"
#include "kit/pointer/cursor.hpp"
#include "kit/pointer/tooltip.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"
#include "studio/value_text.hpp"
#include "ui/access/descriptions.hpp"

#include <algorithm>
#include <cmath>

namespace tv::ui {

namespace {

constexpr float tap_radius = 5.0f;
constexpr float tap_text_size = 10.5f;

// Halves round away from zero: 120.5 goes out as 121.
float rounded_bpm(float bpm) { return std::round(bpm); }

}  // namespace

std::string tempo_text(const kit::Context& context, float bpm) {
    const kit::Catalog catalog = kit::studio_catalog(kit::read_active_language(context));
    return studio::localize_value_text(catalog, kit::format_number(bpm, 0, "BPM", false));
}

// A column of 200 leaves 200 − (42 + 6) = 152 for the field. Once the minimum wins, field and
// button together are wider than the column.
float tempo_field_width(float column_width) {
    return std::max(column_width - (tap_button_size.x + tempo_row_spacing), drag_number_min_width);
}

void emit_tempo_edit_actions(const DragNumberResponse& response, app::FrameActions& actions, float bpm) {
    // A frame that both starts the drag and changes the value takes this branch alone, so SetTempo
    // is queued once and after BeginGesture.
    if (response.drag_started) {
        app::queue_action(actions, app::actions::BeginGesture{app::control_ref::Tempo{}});
        app::queue_action(actions, app::actions::SetTempo{rounded_bpm(bpm)});
    } else if (response.response.changed) {
        app::queue_action(actions, app::actions::SetTempo{rounded_bpm(bpm)});
    }
    // Tested apart from the branches above so that a change in the drag's last frame is queued
    // before the gesture ends.
    if (response.drag_stopped) app::queue_action(actions, app::actions::EndGesture{app::control_ref::Tempo{}});
}

void draw_tap_tempo_button(kit::Ui& ui, app::FrameActions& actions, float width) {
    const bool chinese = uses_chinese_text(ui.context());
    const std::string_view label = chinese ? "打拍" : "Tap";
    const std::string_view tooltip = chinese ? "按节奏连续点击以设定延迟 / 颤音 / 移相速度 (BPM)"
                                             : "Tap rhythmically to set Delay / Tremolo / Phaser BPM";
    kit::add_space(ui, tap_button_lift);
    const kit::Allocation a = kit::allocate(ui, kit::panel_id(ui).with("tap-tempo"), {width, tap_button_size.y},
                                            kit::Sense::ClickAndFocus);
    // Visibility decides the painting alone; the cursor, tooltip, widget info and click handling
    // below run either way.
    if (a.visible) {
        const kit::KitTheme theme = kit::current_theme(ui);
        kit::Color fill;
        kit::Color stroke;
        kit::Color text;
        // Pressed is tested ahead of hovered, because a button held down by the pointer is usually
        // hovered too and would otherwise get the hover look.
        if (a.pressed) {
            fill = kit::scale_alpha(theme.accent, theme.dark ? 0.28f : 0.18f);
            stroke = theme.accent;
            text = theme.dark ? kit::Color::white() : theme.accent_strong;
        } else if (a.response.hovered) {
            fill = theme.subtle_fill;
            stroke = kit::scale_alpha(theme.accent, 0.65f);
            text = theme.text;
        } else {
            fill = theme.background;
            stroke = kit::scale_alpha(theme.border, 0.85f);
            text = kit::scale_alpha(theme.text, 0.85f);
        }
        const kit::Painter p = kit::Painter::current();
        p.fill_rect(a.rect, kit::CornerRadii::same(static_cast<std::uint8_t>(tap_radius)), fill);
        p.stroke_rect(a.rect, kit::CornerRadii::same(static_cast<std::uint8_t>(tap_radius)), 1.0f, stroke,
                      kit::StrokeKind::Inside);
        const kit::Vec2 size = kit::measure_text(label, tap_text_size);
        const kit::Vec2 c = a.rect.center();
        // Text is placed by its top left corner: a label 20 wide in a button 42 wide starts 21 −
        // 10 = 11 from the left edge.
        kit::paint_text(p, {c.x - size.x / 2.0f, c.y - size.y / 2.0f}, label, tap_text_size, text, a.rect);
    }
    if (a.response.hovered) kit::request_cursor(kit::CursorIcon::Hand);
    kit::tooltip_on_hover(ui, a, tooltip);
    kit::button_widget_info(ui, a.response, label, false);
    if (a.response.activated()) app::queue_action(actions, app::actions::TapTempo{});
}

void draw_tempo_row(kit::Ui& ui, float tempo_bpm, float column_width, app::FrameActions& actions) {
    // The field writes through spec.value, so it gets this copy, which must outlive the draw call;
    // the edited number is then read back for the actions.
    float value = tempo_bpm;
    DragNumberSpec spec;
    spec.label = std::string(kit::studio_text(ui.context(), "Tempo"));
    spec.id_source = kit::root_id("master-tempo");
    spec.value = &value;
    spec.min = engine::tempo_min_bpm;
    spec.max = engine::tempo_max_bpm;
    spec.reference = engine::tempo_default_bpm;
    spec.width = tempo_field_width(column_width);
    spec.decimals = 0;
    spec.unit = "BPM";
    const kit::Context& context = ui.context();
    spec.formatter = [&context](double v) { return tempo_text(context, static_cast<float>(v)); };
    const DragNumberResponse response = draw_drag_number(ui, spec);
    emit_tempo_edit_actions(response, actions, value);
    // Has to stand between the two widgets, as it places the next one beside the last.
    kit::same_line(ui, tempo_row_spacing);
    draw_tap_tempo_button(ui, actions);
}

}  // namespace tv::ui
