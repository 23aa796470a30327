/*
 * Draws the master section: level field, tempo row, output and input meters, and the line with
 * gain reduction and peak. draw_master_meter does the shared work; draw_output_meter wraps it with
 * a header and the tuner for the desktop window, and draw_studio_rail_master follows it with the
 * signal flow strip. Values come from the frame's AppView, and edits of the level leave as queued
 * actions. The text helpers format a number first and then localize it for the active language.
 */
#include "ui/panels/master_meter.hpp"

#include "app/state/app_frames.hpp"
#include "app/state/app_state.hpp"
#include "kit/controls/interact.hpp"
#include "kit/i18n/language.hpp"
#include "kit/i18n/number_text.hpp"
#include "kit/i18n/studio_catalog.hpp"
#include "kit/layout/cards.hpp"
#include "kit/layout/flow.hpp"
#include "kit/layout/region_cursor.hpp"
#include "kit/paint/painter.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"
#include "studio/level_meter.hpp"
#include "studio/value_text.hpp"
#include "ui/panels/recording_strips.hpp"
#include "ui/panels/signal_flow_strip.hpp"
#include "ui/panels/tempo_row.hpp"
#include "ui/panels/tuner_panel.hpp"
#include "ui/theme/palette.hpp"

#include <algorithm>
#include <cmath>

namespace tv::ui {

namespace {

std::string localized(const kit::Context& context, std::string text) {
    // The language is looked up on each call, so a switch takes effect in the next text drawn.
    return studio::localize_value_text(kit::studio_catalog(kit::read_active_language(context)), std::move(text));
}

float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

// Allocating the strip also advances the layout, so a hidden rule takes the same room as a painted
// one.
void rule(kit::Ui& ui, kit::Id id, kit::Color colour) {
    const kit::Allocation a = kit::allocate(ui, id, {kit::available_width(ui), 1.0f}, kit::Sense::Hover);
    if (a.visible) kit::Painter::current().fill_rect(a.rect, kit::CornerRadii::same(0), colour);
}

}  // namespace

std::string master_level_text(const kit::Context& context, float db) {
    return localized(context, kit::format_number(db, 1, "dB", true));
}

float master_meter_length(float column_width) {
    // The clamp keeps the bar at 64 or more even when the column is narrower than its caption, and
    // at 640 at most in a wide one.
    return std::max(std::clamp(column_width - master_meter_caption_width, 64.0f, 640.0f), 40.0f);
}

std::string gain_reduction_text(const kit::Context& context, float reduction_db) {
    // The finite test has to come first: std::max returns its first argument when that is NaN. A
    // negative reduction, such as -0.3, reads as 0.
    return localized(context, kit::format_number(std::max(finite_or(reduction_db, 0.0f), 0.0f), 1, "dB", false));
}

bool peak_in_true_peak_units(std::optional<std::uint32_t> host_latency, bool guard_true_peak) {
    // A known host latency decides alone, and the guard's mode counts only when there is none. A
    // latency of 0 therefore gives dBFS even with the guard in true-peak mode.
    return host_latency ? *host_latency != 0 : guard_true_peak;
}

std::string peak_text(const kit::Context& context, float peak_db, bool true_peak_units) {
    // NaN, either infinity and levels at or below the silence limit show a dash in place of a
    // number.
    if (!std::isfinite(peak_db) || peak_db <= peak_silence_db) return "—";
    return localized(context, kit::format_number(peak_db, 1, true_peak_units ? "dBTP" : "dBFS", true));
}

void emit_master_level_actions(const DragNumberResponse& response, app::FrameActions& actions, float level_db) {
    // BeginGesture goes out before the first value, so that the value falls inside the gesture.
    // The else branch keeps the starting frame from queueing the level twice; a change without a
    // drag start sends the level alone.
    if (response.drag_started) {
        app::queue_action(actions, app::actions::BeginGesture{app::control_ref::MasterLevel{}});
        app::queue_action(actions, app::actions::SetMasterLevel{level_db});
    } else if (response.response.changed) {
        app::queue_action(actions, app::actions::SetMasterLevel{level_db});
    }
    // Tested separately and last, so a drag that starts and stops within one frame still queues
    // begin, value, end in that order.
    if (response.drag_stopped) app::queue_action(actions, app::actions::EndGesture{app::control_ref::MasterLevel{}});
}

void draw_master_meter(kit::Ui& ui, const app::AppView& view, const app::UiState& state, app::FrameActions& actions) {
    const kit::Context& context = ui.context();
    const float wm = kit::available_width(ui);
    const engine::MasterState& master = view.rig.rack.master;

    // A local copy, since the view is const. The spec holds a pointer to it, so it must outlive
    // the draw_drag_number call.
    float level = master.level_db;
    DragNumberSpec spec;
    spec.label = std::string(kit::studio_text(context, "Level"));
    spec.id_source = kit::root_id("master-level");
    spec.value = &level;
    spec.min = master_level_min_db;
    spec.max = master_level_max_db;
    spec.reference = 0.0f;
    spec.width = std::max(wm, drag_number_min_width);
    spec.unit = "dB";
    spec.signed_value = true;
    // The context is captured by reference; the spec must not be kept beyond this function.
    spec.formatter = [&context](double v) { return master_level_text(context, static_cast<float>(v)); };
    // The field writes the new level through the spec: read it only after the field ran.
    const DragNumberResponse response = draw_drag_number(ui, spec);
    emit_master_level_actions(response, actions, level);

    kit::add_space(ui, 4.0f);
    draw_tempo_row(ui, master.tempo_bpm, wm, actions);

    kit::add_space(ui, 6.0f);
    const engine::MeterValues& m = view.meters;
    const std::string out_caption(kit::studio_text(context, "OUT"));
    const std::string in_caption(kit::studio_text(context, "IN"));
    // A caption longer than its column ("ENTRADA") takes its room from both bars, so the
    // meters stay in the column and start at one x.
    const float column = std::max(studio::meter_caption_column(out_caption, master_meter_caption_width),
                                  studio::meter_caption_column(in_caption, master_meter_caption_width));
    // Only the excess over the standard caption width is taken off: a bar of 200 with a column 15
    // wider than standard becomes 185. It never drops below 40.
    const float length = std::max(master_meter_length(wm) - (column - master_meter_caption_width), 40.0f);
    studio::LevelMeter out = studio::meter_levels_from_db(m.output_db, m.peak_db);
    out.caption = out_caption;
    out.length = length;
    out.thickness = master_meter_thickness;
    out.min_caption_width = column;
    out.clip = m.clip;
    out.show(ui);
    kit::add_space(ui, 3.0f);
    // The input level is passed as the peak as well, so this meter's peak is the level itself. The
    // clip flag is set on the output meter only.
    studio::LevelMeter in = studio::meter_levels_from_db(m.input_db, m.input_db);
    in.caption = in_caption;
    in.length = length;
    in.thickness = master_meter_thickness;
    in.min_caption_width = column;
    in.show(ui);

    kit::add_space(ui, 6.0f);
    // The unit is chosen from the host latency and the guard's mode; the peak value is the same in
    // both cases.
    const bool true_peak = peak_in_true_peak_units(state.host_latency, master.guard.mode == fx::PeakGuardMode::TruePeak);
    studio::stat_pair_row(ui, kit::studio_text(context, "Gain reduction"), gain_reduction_text(context, m.gain_reduction_db),
                          kit::studio_text(context, "Peak"), peak_text(context, m.peak_db, true_peak), m.clip);
}

void draw_output_meter(kit::Ui& ui, const app::AppView& view, app::UiState& state, app::FrameActions& actions,
                       const std::function<void(kit::Ui&)>& cards) {
    // Header, meter, tuner and rule belong to the desktop window. When hosted, only the caller's
    // cards are drawn.
    if (!view.hosted) {
        kit::CardHeader header;
        header.title = kit::studio_text(ui.context(), "Output");
        header.description = kit::studio_text(ui.context(), "Metered after the guitar chain");
        kit::card_header_show(ui, header);
        kit::add_space(ui, 6.0f);
        draw_master_meter(ui, view, state, actions);
        kit::add_space(ui, 10.0f);
        // The input counts as live only while audio runs and the input is available; demo playback
        // and a stopped-audio message reach tuner_signal as separate flags.
        const bool live = view.audio.running && !view.audio.input_unavailable;
        draw_tuner_panel(ui, view.tuner, state.tuning_reference,
                         tuner_signal(live, view.demo.playing, view.audio.not_running_text.has_value(), false), true);
        kit::add_space(ui, 8.0f);
        rule(ui, kit::panel_id(ui).with("output-rule"), kit::current_theme(ui).border);
        kit::add_space(ui, 8.0f);
    }
    // The callback may be empty, and calling an empty std::function would throw.
    if (cards) cards(ui);
}

void draw_studio_rail_master(kit::Ui& ui, const app::AppView& view, app::UiState& state, app::FrameActions& actions) {
    const kit::KitTheme theme = kit::current_theme(ui);
    // Created before the first drawing call and applied after the last, so the pair brackets the
    // meter, the rule and the strip. Keep new drawing code between the two.
    kit::VertexFade fade(kit::Painter::current().draw_list());
    draw_master_meter(ui, view, state, actions);
    kit::add_space(ui, 8.0f);
    rule(ui, kit::panel_id(ui).with("rail-rule"), kit::scale_alpha(theme.border, 0.7f));
    kit::add_space(ui, 8.0f);
    draw_signal_flow_strip(ui, view, state, actions);
    // The fade runs only while audio is bypassed. The theme's opacity is clamped to 0..1 before it
    // is used.
    if (view.audio.bypassed) fade.fade(std::clamp(bypass_dim_opacity(theme), 0.0f, 1.0f));
}

}  // namespace tv::ui
