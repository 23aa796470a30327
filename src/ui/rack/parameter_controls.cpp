/*
 * Draws the single controls of a rack module as knobs, faders, toggles and choice rows, and turns
 * input on them into queued actions. draw_control_grid_row places cells side by side and
 * draw_control_cell picks the widget for each; choice rows come in separately through
 * draw_choice_row. The value shown comes from the ControlCell each frame, and a change goes out as
 * a SetControl action instead of being written back to the cell. Knobs and faders also wrap a drag
 * in BeginGesture and EndGesture. Logarithmic knobs and all faders work on the normalized 0 to 1
 * scale and convert back before queueing.
 */
#include "ui/rack/parameter_controls.hpp"

#include "kit/animation/easing.hpp"
#include "kit/animation/transition.hpp"
#include "kit/context.hpp"
#include "kit/controls/interact.hpp"
#include "kit/fields/select_box.hpp"
#include "kit/fonts/font_types.hpp"
#include "kit/i18n/catalog.hpp"
#include "kit/i18n/language.hpp"
#include "kit/i18n/studio_catalog.hpp"
#include "kit/layout/region_cursor.hpp"
#include "kit/paint/painter.hpp"
#include "kit/pointer/cursor.hpp"
#include "kit/pointer/tooltip.hpp"
#include "kit/text/label.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"
#include "studio/knob_face.hpp"
#include "studio/studio_color.hpp"
#include "studio/value_text.hpp"
#include "ui/access/descriptions.hpp"
#include "ui/input/input_queries.hpp"
#include "ui/kinds/module_view_traits.hpp"
#include "ui/rack/drag_value_control.hpp"
#include "ui/theme/palette.hpp"

#include <algorithm>
#include <cmath>

namespace tv::ui {

namespace {

using kit::Color;
using kit::Rect;
using kit::Vec2;
using studio::gamma_blend;
using studio::linear_multiply;

// Upper bound for a cell's index; draw_control_cell drops anything at or past it.
constexpr std::size_t control_slots = engine::max_module_controls;

app::ControlRef control_ref(const ControlCell& c) { return app::control_ref::ModuleControl{c.kind, c.index}; }

std::string phrase(const kit::Ui& ui, std::string_view text) { return std::string(kit::studio_text(ui.context(), text)); }

// The descriptor formats the number first, and the finished text is then adapted to the active
// language.
std::string value_text(const kit::Ui& ui, const engine::ControlDescriptor& d, float value) {
    return studio::localize_value_text(kit::studio_catalog(kit::read_active_language(ui.context())),
                                       d.format_value(value));
}

// A cell without a width of its own takes all the width the Ui has left.
float cell_width_of(const kit::Ui& ui, const ControlCell& c) { return c.width.value_or(kit::available_width(ui)); }

kit::FontId mono(float size) { return kit::FontId{size, std::string(kit::family_monospace)}; }

void centred_text(const kit::Painter& p, float cx, float top, const std::string& text, const kit::FontId& font,
                  Color colour, Rect clip) {
    const Vec2 s = kit::measure_text(text, font);
    kit::paint_text(p, {cx - s.x / 2.0f, top}, text, font, colour, clip);
}

// Inactive controls lose the module's tint here, since the accent is where draw_card_controls puts
// the module colour.
Color value_colour(const kit::KitTheme& t, bool active) { return active ? t.accent : t.text_muted; }

// The knob the grid's knob cells draw: a toggle's texts line up with its caption and value.
constexpr float toggle_knob_diameter = 38.0f;

constexpr float chip_text_pad = 16.0f;     // both sides of a chip's text together
constexpr float knob_cell_pad = 22.0f;     // beside the knob in its cell
constexpr float hover_seconds = 0.1f;
constexpr float text_room = 2.0f;          // a cell's texts stay this far inside it
constexpr float muted_label = 0.6f;
constexpr float chooser_label_size = 11.0f, chooser_gap = 6.0f;
constexpr float choice_label_size = 10.0f;
constexpr kit::CornerRadii chip_corners = kit::CornerRadii::same(10);
constexpr float chip_fill = 0.22f, chip_border = 1.0f;

// Fader: a slot with ticks either side, the lit part below the cap, the value under it.
namespace fader_look {
constexpr float hit_half_width = 17.0f, hit_centre = 36.0f, hit_half_height = 21.0f;
constexpr float track_inset = 16.0f;  // from the cell's bottom; the track is 42 points from y0 + 16
constexpr float least_track = 24.0f;  // a drag's step is at most one over this
constexpr float label_size = 10.0f, label_hover = 0.8f;
constexpr std::uint8_t tick_dark = 38, tick_light = 52;
constexpr int ticks = 6;
// The same count as a float, so that i / tick_count in draw_fader is not an integer division.
constexpr float tick_count = ticks;
constexpr int middle_tick = 3;
constexpr float long_tick = 5.0f, short_tick = 3.0f, tick_gap = 8.0f, tick_width = 1.0f;
constexpr float slot_half_width = 3.5f;
constexpr kit::CornerRadii slot_corners = kit::CornerRadii::same(3);
constexpr Color slot_dark{12, 14, 22, 255}, slot_light{196, 202, 214, 255};
constexpr float slot_border = 0.8f;
constexpr float least_lit = 1.0f;
constexpr float glow_half_width = 4.2f, glow_over = 2.0f, glow_under = 1.0f, glow_strength = 0.24f;
constexpr float lit_half_width = 2.2f, lit_under = 1.0f;
constexpr kit::CornerRadii lit_corners = kit::CornerRadii::same(2);
constexpr float cap_half_width = 10.0f, cap_half_height = 5.0f, shadow_drop = 1.5f;
constexpr std::uint8_t shadow_dark = 120, shadow_light = 48;
constexpr Color cap_dark{56, 62, 76, 255}, cap_light{238, 242, 248, 255};
constexpr float cap_tint = 0.16f, cap_border = 1.0f, cap_border_from = 0.1f;
constexpr float line_half_width = 7.0f, line_width = 1.6f;
constexpr Color line_lit{255, 255, 255, 255};
constexpr float text_strength = 0.9f, muted_text = 0.65f;
constexpr float value_size = 9.8f, value_rise = 13.0f;
}  // namespace fader_look

// Toggle: a rounded body with a knob that slides across when on.
namespace toggle_look {
constexpr float body_centre = 36.0f, body_half_width = 17.0f, body_half_height = 9.0f, hit_margin = 6.0f;
constexpr float slide_seconds = 0.16f;
constexpr float label_lift = 1.0f, label_hover = 0.7f;
constexpr kit::CornerRadii body_corners = kit::CornerRadii::same(9);
constexpr float fill_dark = 0.34f, fill_light = 0.22f;
constexpr float border_on = 0.75f, border_hover = 0.35f, border_width = 1.0f, unlit_border = 0.7f;
// Measured from the body's centre: the knob rests 7.5 to the left when off and, after travelling
// 15, ends 7.5 to the right when on.
constexpr float knob_off = 7.5f, knob_travel = 15.0f;
constexpr float halo = 9.2f, halo_strength = 0.2f;
constexpr float shadow_drop = 0.8f, knob_radius = 6.2f;
constexpr std::uint8_t shadow = 60;
constexpr Color knob_dark{218, 224, 234, 255}, knob_white{255, 255, 255, 255};
constexpr float knob_tint = 0.35f, pip = 2.2f;
constexpr float state_drop = 14.0f;
}  // namespace toggle_look

}  // namespace

// The order matters: a choice with two labels becomes a toggle before its presentation is
// considered. A two-label selector would match too, so callers that want it as a row have to ask
// is_choice_row first, as draw_module_controls does.
CellWidget cell_widget(const engine::ControlDescriptor& d) {
    if ((d.is_choice() && d.label_count() == 2) || d.presentation == engine::presentation_switch)
        return CellWidget::Toggle;
    if (d.presentation == engine::presentation_fader) return CellWidget::Fader;
    return CellWidget::Knob;
}

// Three or more labels always make a row; two do so only when the descriptor asks for a selector,
// and otherwise end up as a toggle.
bool is_choice_row(const engine::ControlDescriptor& d) {
    if (!d.is_choice()) return false;
    return d.label_count() >= 3 || (d.label_count() == 2 && d.presentation == engine::presentation_selector);
}

// A label in the kind's control text wins over the descriptor's own.
std::string_view knob_label(engine::ModuleKind kind, std::uint64_t, const engine::ControlDescriptor& d) {
    const ControlText* own = control_text(kind, d.key);
    return own && own->label ? *own->label : d.label;
}

// Empty when the control has no text of its own or lacks the one for its present state;
// draw_knob_control then shows no help tooltip.
std::optional<std::string_view> knob_help_text(engine::ModuleKind kind, std::string_view key, bool active) {
    const ControlText* own = control_text(kind, key);
    if (own == nullptr) return std::nullopt;
    return active ? own->help : own->inactive_help;
}

// Falls back to the help shared by the whole kind when the key has none of its own.
std::string_view timing_choice_help(engine::ModuleKind kind, std::string_view key) {
    const ControlText* own = control_text(kind, key);
    return own && own->help ? *own->help : module_view(kind).timing_help;
}

// Rounds to the nearest option and keeps the result in 0..count-1. With three options 1.4 gives 1,
// 1.6 gives 2, 7 gives 2 and -3 gives 0. NaN and an empty list give 0, so with no options the
// result must not be used as an index.
std::size_t choice_selected_option(float value, std::size_t count) {
    if (count == 0 || std::isnan(value)) return 0;
    // The range is tested while the number is still a double, because converting a negative or
    // huge one to size_t would be undefined.
    const double r = std::round(static_cast<double>(value));
    if (r <= 0.0) return 0;
    if (r >= static_cast<double>(count - 1)) return count - 1;
    return static_cast<std::size_t>(r);
}

// A text 40 wide asks for 56, before the limits for the narrowest and widest chip apply.
float chip_width(float text_width) { return std::clamp(text_width + chip_text_pad, chip_min_width, chip_max_width); }

// Describes a knob to the drag control. The settings keep a pointer to value, and the format
// callback keeps references to ui and the descriptor, so all three must outlive the returned
// object.
KnobCellSettings knob_cell_settings(kit::Ui& ui, const ControlCell& cell, float& value) {
    const engine::ControlDescriptor& d = *cell.descriptor;
    const engine::ContinuousShape* shape = d.continuous();
    const bool log = shape && shape->log;
    KnobCellSettings s;
    s.enabled = cell.active;
    s.value = &value;
    s.width = cell_width_of(ui, cell);
    s.caption = phrase(ui, knob_label(cell.kind, cell.index, d));
    // A log control turns over 0..1, so equal drags give equal steps on the normalized scale;
    // value must then already be normalized, as draw_knob_control arranges.
    if (log) {
        s.min = 0.0f;
        s.max = 1.0f;
        const float def = d.to_normalized(d.default_value);
        if (std::isfinite(def)) s.default_value = def;
    } else {
        // Linear controls use their real units. A descriptor without a continuous shape gets the
        // empty range 0..0.
        s.min = shape ? shape->min : 0.0f;
        s.max = shape ? shape->max : 0.0f;
        // A default that is not finite is left out, so the settings keep whatever default they
        // start with.
        if (std::isfinite(d.default_value)) s.default_value = d.default_value;
    }
    // Each kind gets a block of 64 ids: kind 2 with control 3 gives 131. Indexes must stay below
    // 64 or they would run into the next kind's block.
    s.id_source = engine::kind_index(cell.kind) * 64 + cell.index;
    s.caption_style = cell.plain ? 0 : cell.caption_style;
    s.compact = module_view(cell.kind).timing_chooser && s.width < knob_compact_below;
    // Text and accessible value go through this, so a log knob reports its real units and not its
    // 0..1 position. The descriptor is held by reference, log by value.
    const auto to_unit = [&d, log](float v) { return log ? d.from_normalized(v) : v; };
    s.format = [&ui, &d, to_unit](float v) { return value_text(ui, d, to_unit(v)); };
    s.accessible_value = [to_unit](float v) { return static_cast<double>(to_unit(v)); };
    return s;
}

void draw_control_cell(kit::Ui& ui, const ControlCell& cell, app::FrameActions& actions) {
    // This check covers the three draw functions below, which use the descriptor without testing
    // it for null.
    if (cell.index >= control_slots || !cell.descriptor) return;
    switch (cell_widget(*cell.descriptor)) {
    case CellWidget::Toggle: draw_toggle_switch(ui, cell, actions); break;
    case CellWidget::Fader: draw_fader(ui, cell, actions); break;
    case CellWidget::Knob: draw_knob_control(ui, cell, actions); break;
    }
}

// Lets the drag control edit a local copy of the value, then queues the outcome. Choices are
// turned away first; what remains must have a continuous shape, because its log flag is read
// straight away.
void draw_knob_control(kit::Ui& ui, const ControlCell& cell, app::FrameActions& actions) {
    const engine::ControlDescriptor& d = *cell.descriptor;
    if (d.is_choice()) return;
    const bool log = d.continuous()->log;
    // The settings point at this copy, so draw_drag_value_control writes here and the cell itself
    // stays as it was.
    float working = log ? d.to_normalized(cell.value) : cell.value;
    KnobCellSettings s = knob_cell_settings(ui, cell, working);
    const float w = s.width;
    const float knob_w = std::max(knob_cell_min_width, s.diameter + knob_cell_pad);
    const Vec2 at = kit::cursor_position(ui);
    // Centres the knob in a wider cell: 100 wide with a knob area of 60 moves it 20 to the right.
    // A cell no wider than the knob keeps the cursor where it is.
    if (w > knob_w) kit::set_cursor_position(ui, {at.x + (w - knob_w) / 2.0f, at.y});
    const DragValueResponse r = draw_drag_value_control(ui, s);
    if (const auto help = knob_help_text(cell.kind, d.key, cell.active)) {
        // The tooltip call takes an Allocation, so one is put together from the rectangle and
        // response the drag control returned.
        kit::Allocation hover;
        hover.rect = r.rect;
        hover.response = r.response;
        hover.visible = true;
        kit::tooltip_on_hover(ui, hover, phrase(ui, *help));
    }
    // Begin, set and end are queued in this order, so when a drag starts, changes and stops within
    // one frame its change still lies inside the gesture.
    if (r.drag_started) app::queue_action(actions, app::actions::BeginGesture{control_ref(cell)});
    if (r.response.changed) {
        // Back to real units, which is what SetControl carries for linear and log controls alike.
        const float out = log ? d.from_normalized(working) : working;
        app::queue_action(actions, app::actions::SetControl{cell.index, out, cell.kind});
    }
    if (r.drag_stopped) app::queue_action(actions, app::actions::EndGesture{control_ref(cell)});
}

// Handles input first, then draws from the resulting value, so the cap, the text and the
// accessible description agree within the same frame. The control works on the normalized position
// t and converts only when something changed.
void draw_fader(kit::Ui& ui, const ControlCell& cell, app::FrameActions& actions) {
    using namespace fader_look;
    const engine::ControlDescriptor& d = *cell.descriptor;
    if (d.is_choice()) return;
    kit::Context& ctx = ui.context();
    const kit::KitTheme theme = kit::current_theme(ui);
    const bool active = cell.active && ui.enabled();
    const Color vc = value_colour(theme, active);
    const float w = std::max(cell_width_of(ui, cell), fader_min_width);
    // Built from the panel, kind and index, so it stays the same between frames; the hover
    // animation keys its state on it.
    const kit::Id id = kit::id_with_text(kit::panel_id(ui), "tv-fader", engine::kind_number(cell.kind), cell.index);
    // The whole cell reserves the layout space, while clicks and drags are sensed in the smaller
    // hit rectangle below.
    const kit::Allocation cellr = kit::allocate(ui, id.with("cell"), {w, control_cell_height}, kit::Sense::Hover);
    const float cx = cellr.rect.center().x;
    // Spans 34 across the centre line and from 15 to 57 below the cell's top, leaving most of the
    // caption and value lines outside.
    const Rect hit{{cx - hit_half_width, cellr.rect.min.y + hit_centre - hit_half_height},
                   {cx + hit_half_width, cellr.rect.min.y + hit_centre + hit_half_height}};
    // Enabling is set on a child Ui, so switching this control off does not touch its neighbours
    // in ui.
    kit::Ui region(ui, {});
    region.set_enabled(active);
    const kit::Allocation a = kit::sense_rect(region, id, hit, active ? kit::Sense::ClickAndFocus : kit::Sense::Hover);
    const float y0 = cellr.rect.min.y;
    const float y1 = cellr.rect.max.y;
    const float track_bottom = y1 - track_inset;
    const float track_len = fader_track;
    float t = d.to_normalized(cell.value);
    bool changed = false;
    if (active) {
        if (a.drag_started) app::queue_action(actions, app::actions::BeginGesture{control_ref(cell)});
        if (a.dragged) {
            // Position change per point of drag: with Shift a fixed fine step, otherwise one over
            // the track length, so the cap follows the pointer.
            const float k = input_shift_held(ctx) ? fader_fine_step : 1.0f / std::max(track_len, least_track);
            // Screen y grows downwards, so the sign is flipped to make an upward drag raise the
            // value. On a 42 point track, moving up 21 adds 0.5.
            const float delta = -a.drag_delta.y * k;
            // Tiny movements queue nothing, which also keeps a held but still fader from sending
            // an action each frame.
            if (std::fabs(delta) > fader_min_step) {
                t = std::clamp(t + delta, 0.0f, 1.0f);
                changed = true;
            }
        }
        // The kit reports the double click on the second press.
        if (a.response.double_clicked) {
            // Comes after the drag step, so a reset wins over any movement in the same frame.
            t = d.to_normalized(d.default_value);
            changed = true;
        }
    }
    // Starts as the cell's value and is replaced on a change, so the new position is drawn now and
    // not only once the queued action has been applied.
    float value = cell.value;
    if (changed) {
        value = d.from_normalized(t);
        app::queue_action(actions, app::actions::SetControl{cell.index, value, cell.kind});
    }
    if (active && a.drag_stopped) app::queue_action(actions, app::actions::EndGesture{control_ref(cell)});

    const std::string label = phrase(ui, d.label);
    const std::string vtext = value_text(ui, d, value);
    // The change is worked out here and not by the sensed rectangle, so a copy of the response is
    // marked before it goes to the description.
    kit::Response described = a.response;
    described.changed = changed;
    fader_description(ctx, described, active, d.label, static_cast<double>(value), vtext);

    if (cellr.visible) {
        const kit::Painter p = kit::Painter::current();
        const bool hot = active && (a.response.hovered || a.dragged);
        // Runs from 0 to 1 over a tenth of a second and drives the label colour, the cap's tint
        // and its border. An inactive fader aims at 0.
        const float h = kit::transition_value(kit::Easing::EaseOutCubic, ctx, id.with("hover"), theme.reduce_motion,
                                              false, hover_seconds, hot ? 1.0f : 0.0f)
                            .value;
        const Rect clip = cellr.rect;
        const kit::FontId label_font{label_size, std::string(kit::family_proportional)};
        const Color label_colour = active ? gamma_blend(theme.text_muted, theme.text, label_hover * h)
                                          : linear_multiply(theme.text_muted, muted_label);
        // The label is set smaller, down to the given least size, to fit within the cell less its
        // margin.
        const kit::FittedText fitted = kit::fit_text(label, label_font, w - text_room, studio::knob_caption_min_size);
        centred_text(p, cx, cellr.rect.min.y, fitted.text, fitted.font, label_colour, clip);
        const float bottom = track_bottom;
        const Color tick = theme.dark ? studio::white_alpha(tick_dark) : studio::black_alpha(tick_light);
        // The loop includes both ends, so six steps draw seven ticks; numbers 0, 3 and 6 are the
        // long ones.
        for (int i = 0; i <= ticks; ++i) {
            const float y = bottom - static_cast<float>(i) / tick_count * track_len;
            const float len = (i == 0 || i == middle_tick || i == ticks) ? long_tick : short_tick;
            p.line({cx - tick_gap - len, y}, {cx - tick_gap, y}, tick_width, tick);
            p.line({cx + tick_gap, y}, {cx + tick_gap + len, y}, tick_width, tick);
        }
        const Rect slot{{cx - slot_half_width, bottom - track_len}, {cx + slot_half_width, bottom}};
        p.fill_rect(slot, slot_corners, theme.dark ? slot_dark : slot_light);
        p.stroke_rect(slot, slot_corners, slot_border, theme.border, kit::StrokeKind::Inside);
        // Recomputed from value, not taken from t, so the cap shows what the descriptor made of
        // the position. The clamp keeps it on the track even for a value outside the range.
        const float tv = std::clamp(d.to_normalized(value), 0.0f, 1.0f);
        const float y = bottom - track_len * tv;
        // The lit part needs more than one point of height above its raised foot. On a 42 point
        // track, 0.5 leaves 20 and is drawn, while 0.04 leaves about 0.7 and is skipped.
        if ((bottom - lit_under) - y > least_lit && active) {
            p.fill_rect({{cx - glow_half_width, y - glow_over}, {cx + glow_half_width, bottom + glow_under}}, slot_corners,
                        linear_multiply(vc, glow_strength));
            p.fill_rect({{cx - lit_half_width, y}, {cx + lit_half_width, bottom - lit_under}}, lit_corners, vc);
        }
        const Rect cap{{cx - cap_half_width, y - cap_half_height}, {cx + cap_half_width, y + cap_half_height}};
        // The shadow goes down before the cap so that the cap covers all but its lower edge.
        p.fill_rect({{cap.min.x, cap.min.y + shadow_drop}, {cap.max.x, cap.max.y + shadow_drop}}, slot_corners,
                    studio::black_alpha(theme.dark ? shadow_dark : shadow_light));
        p.fill_rect(cap, slot_corners, theme.dark ? gamma_blend(cap_dark, vc, cap_tint * h) : cap_light);
        // The border cannot be blended by this test: it jumps to the value colour once the hover
        // passes a tenth.
        p.stroke_rect(cap, slot_corners, cap_border, h > cap_border_from ? vc : theme.border, kit::StrokeKind::Inside);
        p.line({cx - line_half_width, y}, {cx + line_half_width, y}, line_width, active ? line_lit : theme.text_muted);
        // Three looks: the tint with enough contrast while hovered or dragged, plain text at rest,
        // muted when inactive.
        const Color text_colour = (a.dragged || (a.response.hovered && active)) && active
                                      ? palette_ensure_contrast(vc, theme.raised)
                                  : active ? linear_multiply(theme.text, text_strength)
                                           : linear_multiply(theme.text_muted, muted_text);
        const kit::FontId vf = mono(value_size);
        centred_text(p, cx, y1 - value_rise, kit::elide_text(vtext, vf, w - text_room), vf, text_colour, clip);
    }
    if (active && (a.response.hovered || a.dragged)) kit::request_cursor(kit::CursorIcon::ResizeVertical);
    const kit::TemplateArg args[] = {{"label", label}, {"value", vtext}};
    kit::tooltip_on_hover(ui, a,
                          kit::format_message(kit::studio_text(ctx, "{label}: {value} (Drag fader · Double-click=Reset)"),
                                              args));
}

// Shows a two-way choice as a sliding switch. A press queues the opposite value; the drawing
// follows the cell's value, so the slide begins once the cell arrives with the new one.
void draw_toggle_switch(kit::Ui& ui, const ControlCell& cell, app::FrameActions& actions) {
    using namespace toggle_look;
    const engine::ControlDescriptor& d = *cell.descriptor;
    if (!d.is_choice() && d.presentation != engine::presentation_switch) return;
    if (!d.is_choice()) return;
    kit::Context& ctx = ui.context();
    const kit::KitTheme theme = kit::current_theme(ui);
    const bool active = cell.active && ui.enabled();
    const Color vc = value_colour(theme, active);
    // Splits at the middle, so a value between the two options still reads as one of them; a press
    // then writes exactly 0 or 1.
    const bool on = cell.value >= 0.5f;
    const float w = std::max(cell_width_of(ui, cell), toggle_min_width);
    const kit::Id id = kit::id_with_text(kit::panel_id(ui), "tv-toggle-switch", engine::kind_number(cell.kind), cell.index);
    const kit::Allocation cellr = kit::allocate(ui, id.with("cell"), {w, control_cell_height}, kit::Sense::Hover);
    const float cx = cellr.rect.center().x;
    const float cy = cellr.rect.min.y + body_centre;
    const Rect body{{cx - body_half_width, cy - body_half_height}, {cx + body_half_width, cy + body_half_height}};
    // The body is 34 by 18 and the margin of 6 on each side makes the clickable area 46 by 30.
    const Rect hit{{body.min.x - hit_margin, body.min.y - hit_margin}, {body.max.x + hit_margin, body.max.y + hit_margin}};
    kit::Ui region(ui, {});
    region.set_enabled(active);
    const kit::Allocation a = kit::sense_rect(region, id, hit, active ? kit::Sense::ClickAndFocus : kit::Sense::Hover);
    const auto& labels = d.choice()->labels;
    // Label 0 is the off state and label 1 the on state. With fewer than two labels it falls back
    // to On and Off, and the description gets no options.
    const std::string_view state_en = labels.size() >= 2 ? labels[on ? 1 : 0] : (on ? "On" : "Off");
    const std::string state = phrase(ui, state_en);
    const std::string label = phrase(ui, d.label);
    std::optional<std::pair<std::string_view, std::string_view>> options;
    if (labels.size() >= 2) options = std::pair{labels[0], labels[1]};
    toggle_switch_description(ctx, a.response, active, d.label, options, on);
    if (active && a.response.activated())
        app::queue_action(actions, app::actions::SetControl{cell.index, on ? 0.0f : 1.0f, cell.kind});

    if (cellr.visible) {
        const kit::Painter p = kit::Painter::current();
        // Position of the slide from 0 (off) to 1 (on); fill, border and knob all read it, which
        // keeps them in step.
        const float s = kit::transition_value(kit::Easing::EaseOutCubic, ctx, id.with("slide"), theme.reduce_motion,
                                              false, slide_seconds, on ? 1.0f : 0.0f)
                            .value;
        const float h = kit::transition_value(kit::Easing::EaseOutCubic, ctx, id.with("hover"), theme.reduce_motion,
                                              false, hover_seconds, active && a.response.hovered ? 1.0f : 0.0f)
                            .value;
        const Rect clip = cellr.rect;
        // Label and state sit on the lines and in the faces of the knobs' caption and value
        // beside it, set smaller before they are cut.
        const float band = std::max(knob_caption_height(cell.plain ? 1 : cell.caption_style), knob_caption_height(1));
        const kit::FittedText lf = kit::fit_text(label, kit::proportional_font(studio::knob_caption_size), w - text_room,
                                                 studio::knob_caption_min_size);
        // The middle of the caption band, nudged up by one; half the measured text height is taken
        // off below, because centred_text expects a top edge.
        const float label_cy = cellr.rect.min.y + band / 2.0f - label_lift;
        centred_text(p, cx, label_cy - kit::measure_text(lf.text, lf.font).y / 2.0f, lf.text, lf.font,
                     active ? gamma_blend(theme.text_muted, theme.text, label_hover * h)
                            : linear_multiply(theme.text_muted, muted_label),
                     clip);
        if (active) {
            p.fill_rect(body, body_corners, gamma_blend(theme.background, vc, (theme.dark ? fill_dark : fill_light) * s));
            // On and hovered together would add up to 0.75 + 0.35 = 1.1, so the blend is capped at
            // 1.
            p.stroke_rect(body, body_corners, border_width,
                          gamma_blend(theme.border, vc, std::min(border_on * s + border_hover * h, 1.0f)),
                          kit::StrokeKind::Inside);
        } else {
            p.fill_rect(body, body_corners, theme.background);
            p.stroke_rect(body, body_corners, border_width, linear_multiply(theme.border, unlit_border),
                          kit::StrokeKind::Inside);
        }
        // s moves the centre from cx - 7.5 to cx + 7.5 and passes the middle of the body at 0.5.
        const Vec2 knob{cx - knob_off + knob_travel * s, cy};
        // The halo, like the pip further down, follows on directly and not the slide, so both
        // appear at once while the knob is still moving.
        if (on && active) p.fill_circle(knob, halo, linear_multiply(vc, halo_strength));
        p.fill_circle({knob.x, knob.y + shadow_drop}, knob_radius, studio::black_alpha(shadow));
        p.fill_circle(knob, knob_radius, theme.dark ? gamma_blend(knob_dark, knob_white, knob_tint * s) : knob_white);
        if (on && active) p.fill_circle(knob, pip, vc);
        const kit::FittedText sf =
            kit::fit_text(state, mono(studio::knob_value_size), w - text_room, studio::knob_caption_min_size);
        // Below the cell's top by the knob's 38, the caption band and another 14, so the state
        // lands on the value line of neighbouring knobs.
        const float state_cy = cellr.rect.min.y + toggle_knob_diameter + band + state_drop;
        centred_text(p, cx, state_cy - kit::measure_text(sf.text, sf.font).y / 2.0f, sf.text, sf.font,
                     on && active ? palette_ensure_contrast(vc, theme.raised) : theme.text_muted, clip);
    }
    if (active && a.response.hovered) kit::request_cursor(kit::CursorIcon::Hand);
    kit::tooltip_on_hover(ui, a, label + " \u00b7 " + state);
}

// Shows the options in a select box and returns the index picked, or selected when nothing was. It
// queues no action itself; draw_choice_row compares the result and does that.
std::size_t draw_timing_choice(kit::Ui& ui, engine::ModuleKind kind, std::uint64_t index, std::string_view key,
                               std::string_view label,
                               std::span<const std::string_view> options, std::size_t selected, bool active) {
    kit::Ui row(ui, {});
    row.set_enabled(active && ui.enabled());
    const kit::KitTheme theme = kit::current_theme(row);
    kit::label_show(row, label, kit::FontId{chooser_label_size, std::string(kit::family_proportional)}, theme.text_muted);
    kit::same_line(row, chooser_gap);
    std::vector<kit::SelectOption> list;
    list.reserve(options.size());
    for (std::string_view o : options) list.push_back(kit::SelectOption{std::nullopt, phrase(row, o)});
    kit::SelectBox box;
    box.width = timing_choice_width;
    // Based on a fixed root and not on the panel, so the id depends on kind and index alone,
    // wherever the row is drawn.
    box.id_salt = kit::id_with_text(kit::root_id("rack-timing-choice"), "rack-timing-choice", engine::kind_number(kind), index).value();
    // The select box takes this variable and updates it on a pick, so selected stays untouched for
    // the caller's comparison.
    std::size_t chosen = selected;
    const kit::Response r = kit::select_index_show(box, row, chosen, list);
    // An empty list is skipped, since size() - 1 would wrap around; the min keeps a selected index
    // past the end from reading outside the list.
    if (!list.empty()) timing_choice_description(row.context(), r, row.enabled(), list[std::min(chosen, list.size() - 1)].label);
    if (r.hovered) kit::show_tooltip(row, phrase(row, timing_choice_help(kind, key)));
    return chosen;
}

// Draws a choice either as a select box, for kinds that use the timing chooser, or as chips that
// wrap over several lines. Both paths queue SetControl with the option's index as a float, and
// only when the option differs from the current one.
void draw_choice_row(kit::Ui& ui, const ControlCell& cell, app::FrameActions& actions) {
    const engine::ControlDescriptor& d = *cell.descriptor;
    if (!d.is_choice()) return;
    const auto& labels = d.choice()->labels;
    // With no labels this is 0, but the chip loop then has nothing to draw and never uses it.
    const std::size_t selected = choice_selected_option(cell.value, labels.size());
    const std::string label = phrase(ui, d.label);
    if (module_view(cell.kind).timing_chooser) {
        kit::Ui row(ui, {});
        const std::size_t chosen = draw_timing_choice(row, cell.kind, cell.index, d.key, label, labels, selected, cell.active);
        if (chosen != selected)
            app::queue_action(actions, app::actions::SetControl{cell.index, static_cast<float>(chosen), cell.kind});
        return;
    }
    kit::Ui region(ui, {});
    region.set_enabled(cell.active && ui.enabled());
    const kit::KitTheme theme = kit::current_theme(region);
    // In an enabled module's region the accent is the module colour, so the chosen chip carries
    // the tint.
    const Color colour = region.enabled() ? theme.accent : theme.text_muted;
    const kit::Rect lr =
        kit::label_show(region, label, kit::FontId{choice_label_size, std::string(kit::family_proportional)}, theme.text_muted);
    kit::add_space(region, chip_gap);
    const kit::FontId font{choice_label_size, std::string(kit::family_proportional)};
    // The pills line up under the label, wherever the region's lines start.
    const Vec2 origin{lr.min.x, kit::cursor_position(region).y};
    // Room for at least one chip of the smallest width, even in a narrower cell.
    const float right = origin.x + std::max(cell_width_of(region, cell), chip_min_width);
    const kit::Id base = kit::id_with_text(kit::panel_id(region), "tv-choice-row", engine::kind_number(cell.kind), cell.index);
    float x = origin.x;
    float y = origin.y;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const std::string text = phrase(region, labels[i]);
        const float w = chip_width(kit::measure_text(text, font).x);
        // The first chip of a line is placed even if it is too wide, which avoids leaving an empty
        // line. With the line from 0 to 200, a gap of 6 and chips of 90, two start at 0 and 96; a
        // third at 192 would end at 282, so it moves to the next line.
        if (x > origin.x && x + w > right) {
            x = origin.x;
            y += chip_height + chip_gap;
        }
        // Set for each chip because allocating the previous one moves the region's cursor.
        kit::set_cursor_position(region, {x, y});
        // The option's index joins the row's id, so two options with the same text still have
        // separate ids.
        const kit::Allocation a = kit::allocate(region, kit::id_with_index(base, i), {w, chip_height}, kit::Sense::ClickAndFocus);
        const bool chosen = i == selected;
        option_chip_description(region.context(), a.response, region.enabled(), text, chosen);
        if (a.visible) {
            const kit::Painter p = kit::Painter::current();
            const kit::CornerRadii r = chip_corners;
            const Color fill = chosen ? linear_multiply(colour, chip_fill)
                               : a.response.hovered ? theme.subtle_fill
                                                    : Color::transparent();
            p.fill_rect(a.rect, r, fill);
            p.stroke_rect(a.rect, r, chip_border, chosen ? colour : theme.border, kit::StrokeKind::Inside);
            const Vec2 s = kit::measure_text(text, font);
            kit::paint_text(p, {a.rect.center().x - s.x / 2.0f, a.rect.center().y - s.y / 2.0f}, text, font,
                            chosen ? palette_ensure_contrast(colour, theme.raised) : theme.text, a.rect);
        }
        if (region.enabled() && a.response.hovered) kit::request_cursor(kit::CursorIcon::Hand);
        // Pressing the chosen chip again queues nothing.
        if (region.enabled() && a.response.activated() && !chosen)
            app::queue_action(actions, app::actions::SetControl{cell.index, static_cast<float>(i), cell.kind});
        x += w + chip_gap;
    }
}

// Places one row of cells that draw_module_controls has already measured; it does no wrapping of
// its own.
void draw_control_grid_row(kit::Ui& ui, std::span<const ControlCell> cells, float cell_width,
                           app::FrameActions& actions) {
    const Vec2 origin = kit::cursor_position(ui);
    float x = origin.x;
    for (const ControlCell& c : cells) {
        ControlCell placed = c;
        // The same rule as width_of in draw_module_controls. The two must agree, or a row counted
        // as fitting would come out wider than its limit.
        placed.width = (c.descriptor && c.descriptor->is_choice() && module_view(c.kind).wide_choices) ? wide_choice_cell
                                                                                                     : cell_width;
        // Each cell starts from the row's own top, because drawing the one before has moved the
        // cursor.
        kit::set_cursor_position(ui, {x, origin.y});
        draw_control_cell(ui, placed, actions);
        x += *placed.width + grid_gap;
    }
    // Leaves the cursor at the row's left edge, one cell height down, whatever the cells did to
    // it; the caller adds the gap before the next row.
    kit::set_cursor_position(ui, {origin.x, origin.y + control_cell_height});
}

}  // namespace tv::ui
