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

constexpr std::size_t control_slots = 38;

app::ControlRef control_ref(const ControlCell& c) { return app::control_ref::ModuleControl{c.kind, c.index}; }

std::string phrase(const kit::Ui& ui, std::string_view text) { return std::string(kit::studio_text(ui.context(), text)); }

std::string value_text(const kit::Ui& ui, const engine::ControlDescriptor& d, float value) {
    return studio::localize_value_text(kit::studio_catalog(kit::read_active_language(ui.context())),
                                       d.format_value(value));
}

float cell_width_of(const kit::Ui& ui, const ControlCell& c) { return c.width.value_or(kit::available_width(ui)); }

kit::FontId mono(float size) { return kit::FontId{size, std::string(kit::family_monospace)}; }

void centred_text(const kit::Painter& p, float cx, float top, const std::string& text, const kit::FontId& font,
                  Color colour, Rect clip) {
    const Vec2 s = kit::measure_text(text, font);
    kit::paint_text(p, {cx - s.x / 2.0f, top}, text, font, colour, clip);
}

Color value_colour(const kit::KitTheme& t, bool active) { return active ? t.accent : t.text_muted; }

// The knob the grid's knob cells draw: a toggle's texts line up with its caption and value.
constexpr float toggle_knob_diameter = 38.0f;

}  // namespace

CellWidget cell_widget(const engine::ControlDescriptor& d) {
    if ((d.is_choice() && d.label_count() == 2) || d.presentation == engine::presentation_switch)
        return CellWidget::Toggle;
    if (d.presentation == engine::presentation_fader) return CellWidget::Fader;
    return CellWidget::Knob;
}

bool is_choice_row(const engine::ControlDescriptor& d) {
    if (!d.is_choice()) return false;
    return d.label_count() >= 3 || (d.label_count() == 2 && d.presentation == engine::presentation_selector);
}

std::string_view knob_label(engine::ModuleKind kind, std::uint64_t, const engine::ControlDescriptor& d) {
    const ControlText* own = control_text(kind, d.key);
    return own && own->label ? *own->label : d.label;
}

std::optional<std::string_view> knob_help_text(engine::ModuleKind kind, std::string_view key, bool active) {
    const ControlText* own = control_text(kind, key);
    if (own == nullptr) return std::nullopt;
    return active ? own->help : own->inactive_help;
}

std::string_view timing_choice_help(engine::ModuleKind kind, std::string_view key) {
    const ControlText* own = control_text(kind, key);
    return own && own->help ? *own->help : module_view(kind).timing_help;
}

std::size_t choice_selected_option(float value, std::size_t count) {
    if (count == 0 || std::isnan(value)) return 0;
    const double r = std::round(static_cast<double>(value));
    if (r <= 0.0) return 0;
    if (r >= static_cast<double>(count - 1)) return count - 1;
    return static_cast<std::size_t>(r);
}

float chip_width(float text_width) { return std::clamp(text_width + 16.0f, chip_min_width, chip_max_width); }

KnobCellSettings knob_cell_settings(kit::Ui& ui, const ControlCell& cell, float& value) {
    const engine::ControlDescriptor& d = *cell.descriptor;
    const engine::ContinuousShape* shape = d.continuous();
    const bool log = shape && shape->log;
    KnobCellSettings s;
    s.enabled = cell.active;
    s.value = &value;
    s.width = cell_width_of(ui, cell);
    s.caption = phrase(ui, knob_label(cell.kind, cell.index, d));
    if (log) {
        s.min = 0.0f;
        s.max = 1.0f;
        const float def = d.to_normalized(d.default_value);
        if (std::isfinite(def)) s.default_value = def;
    } else {
        s.min = shape ? shape->min : 0.0f;
        s.max = shape ? shape->max : 0.0f;
        if (std::isfinite(d.default_value)) s.default_value = d.default_value;
    }
    s.id_source = engine::kind_index(cell.kind) * 64 + cell.index;
    s.caption_style = cell.plain ? 0 : cell.caption_style;
    s.compact = module_view(cell.kind).timing_chooser && s.width < knob_compact_below;
    const auto to_unit = [&d, log](float v) { return log ? d.from_normalized(v) : v; };
    s.format = [&ui, &d, to_unit](float v) { return value_text(ui, d, to_unit(v)); };
    s.accessible_value = [to_unit](float v) { return static_cast<double>(to_unit(v)); };
    return s;
}

void draw_control_cell(kit::Ui& ui, const ControlCell& cell, app::FrameActions& actions) {
    if (cell.index >= control_slots || !cell.descriptor) return;
    switch (cell_widget(*cell.descriptor)) {
    case CellWidget::Toggle: draw_toggle_switch(ui, cell, actions); break;
    case CellWidget::Fader: draw_fader(ui, cell, actions); break;
    case CellWidget::Knob: draw_knob_control(ui, cell, actions); break;
    }
}

void draw_knob_control(kit::Ui& ui, const ControlCell& cell, app::FrameActions& actions) {
    const engine::ControlDescriptor& d = *cell.descriptor;
    if (d.is_choice()) return;
    const bool log = d.continuous()->log;
    float working = log ? d.to_normalized(cell.value) : cell.value;
    KnobCellSettings s = knob_cell_settings(ui, cell, working);
    const float w = s.width;
    const float knob_w = std::max(knob_cell_min_width, s.diameter + 22.0f);
    const Vec2 at = kit::cursor_position(ui);
    if (w > knob_w) kit::set_cursor_position(ui, {at.x + (w - knob_w) / 2.0f, at.y});
    const DragValueResponse r = draw_drag_value_control(ui, s);
    if (const auto help = knob_help_text(cell.kind, d.key, cell.active)) {
        kit::Allocation hover;
        hover.rect = r.rect;
        hover.response = r.response;
        hover.visible = true;
        kit::tooltip_on_hover(ui, hover, phrase(ui, *help));
    }
    if (r.drag_started) app::queue_action(actions, app::actions::BeginGesture{control_ref(cell)});
    if (r.response.changed) {
        const float out = log ? d.from_normalized(working) : working;
        app::queue_action(actions, app::actions::SetControl{cell.index, out, cell.kind});
    }
    if (r.drag_stopped) app::queue_action(actions, app::actions::EndGesture{control_ref(cell)});
}

void draw_fader(kit::Ui& ui, const ControlCell& cell, app::FrameActions& actions) {
    const engine::ControlDescriptor& d = *cell.descriptor;
    if (d.is_choice()) return;
    kit::Context& ctx = ui.context();
    const kit::KitTheme theme = kit::current_theme(ui);
    const bool active = cell.active && ui.enabled();
    const Color vc = value_colour(theme, active);
    const float w = std::max(cell_width_of(ui, cell), fader_min_width);
    const kit::Id id = kit::id_with_text(kit::panel_id(ui), "tv-fader", engine::kind_number(cell.kind), cell.index);
    const kit::Allocation cellr = kit::allocate(ui, id.with("cell"), {w, control_cell_height}, kit::Sense::Hover);
    const float cx = cellr.rect.center().x;
    const Rect hit{{cx - 17.0f, cellr.rect.min.y + 36.0f - 21.0f}, {cx + 17.0f, cellr.rect.min.y + 36.0f + 21.0f}};
    kit::Ui region(ui, {});
    region.set_enabled(active);
    const kit::Allocation a = kit::sense_rect(region, id, hit, active ? kit::Sense::ClickAndFocus : kit::Sense::Hover);
    const float y0 = cellr.rect.min.y;
    const float y1 = cellr.rect.max.y;
    const float track_bottom = y1 - 16.0f;  // from y0 + 16: the 42-point track
    const float track_len = fader_track;
    float t = d.to_normalized(cell.value);
    bool changed = false;
    if (active) {
        if (a.drag_started) app::queue_action(actions, app::actions::BeginGesture{control_ref(cell)});
        if (a.dragged) {
            const float k = input_shift_held(ctx) ? fader_fine_step : 1.0f / std::max(track_len, 24.0f);
            const float delta = -a.drag_delta.y * k;
            if (std::fabs(delta) > fader_min_step) {
                t = std::clamp(t + delta, 0.0f, 1.0f);
                changed = true;
            }
        }
        // The kit reports the double click on the second press.
        if (a.response.double_clicked) {
            t = d.to_normalized(d.default_value);
            changed = true;
        }
    }
    float value = cell.value;
    if (changed) {
        value = d.from_normalized(t);
        app::queue_action(actions, app::actions::SetControl{cell.index, value, cell.kind});
    }
    if (active && a.drag_stopped) app::queue_action(actions, app::actions::EndGesture{control_ref(cell)});

    const std::string label = phrase(ui, d.label);
    const std::string vtext = value_text(ui, d, value);
    kit::Response described = a.response;
    described.changed = changed;
    fader_description(ctx, described, active, d.label, static_cast<double>(value), vtext);

    if (cellr.visible) {
        const kit::Painter p = kit::Painter::current();
        const bool hot = active && (a.response.hovered || a.dragged);
        const float h = kit::transition_value(kit::Easing::EaseOutCubic, ctx, id.with("hover"), theme.reduce_motion,
                                              false, 0.1f, hot ? 1.0f : 0.0f)
                            .value;
        const Rect clip = cellr.rect;
        const kit::FontId label_font{10.0f, std::string(kit::family_proportional)};
        const Color label_colour =
            active ? gamma_blend(theme.text_muted, theme.text, 0.8f * h) : linear_multiply(theme.text_muted, 0.6f);
        const kit::FittedText fitted = kit::fit_text(label, label_font, w - 2.0f, studio::knob_caption_min_size);
        centred_text(p, cx, cellr.rect.min.y, fitted.text, fitted.font, label_colour, clip);
        const float bottom = track_bottom;
        const Color tick = theme.dark ? studio::white_alpha(38) : studio::black_alpha(52);
        for (int i = 0; i <= 6; ++i) {
            const float y = bottom - static_cast<float>(i) / 6.0f * track_len;
            const float len = (i == 0 || i == 3 || i == 6) ? 5.0f : 3.0f;
            p.line({cx - 8.0f - len, y}, {cx - 8.0f, y}, 1.0f, tick);
            p.line({cx + 8.0f, y}, {cx + 8.0f + len, y}, 1.0f, tick);
        }
        const Rect slot{{cx - 3.5f, bottom - track_len}, {cx + 3.5f, bottom}};
        p.fill_rect(slot, kit::CornerRadii::same(3), theme.dark ? Color{12, 14, 22, 255} : Color{196, 202, 214, 255});
        p.stroke_rect(slot, kit::CornerRadii::same(3), 0.8f, theme.border, kit::StrokeKind::Inside);
        const float tv = std::clamp(d.to_normalized(value), 0.0f, 1.0f);
        const float y = bottom - track_len * tv;
        if ((bottom - 1.0f) - y > 1.0f && active) {
            p.fill_rect({{cx - 4.2f, y - 2.0f}, {cx + 4.2f, bottom + 1.0f}}, kit::CornerRadii::same(3),
                        linear_multiply(vc, 0.24f));
            p.fill_rect({{cx - 2.2f, y}, {cx + 2.2f, bottom - 1.0f}}, kit::CornerRadii::same(2), vc);
        }
        const Rect cap{{cx - 10.0f, y - 5.0f}, {cx + 10.0f, y + 5.0f}};
        p.fill_rect({{cap.min.x, cap.min.y + 1.5f}, {cap.max.x, cap.max.y + 1.5f}}, kit::CornerRadii::same(3),
                    studio::black_alpha(theme.dark ? 120 : 48));
        p.fill_rect(cap, kit::CornerRadii::same(3),
                    theme.dark ? gamma_blend(Color{56, 62, 76, 255}, vc, 0.16f * h) : Color{238, 242, 248, 255});
        p.stroke_rect(cap, kit::CornerRadii::same(3), 1.0f, h > 0.1f ? vc : theme.border, kit::StrokeKind::Inside);
        p.line({cx - 7.0f, y}, {cx + 7.0f, y}, 1.6f, active ? Color{255, 255, 255, 255} : theme.text_muted);
        const Color text_colour = (a.dragged || (a.response.hovered && active)) && active
                                      ? palette_ensure_contrast(vc, theme.raised)
                                  : active ? linear_multiply(theme.text, 0.9f)
                                           : linear_multiply(theme.text_muted, 0.65f);
        const kit::FontId vf = mono(9.8f);
        centred_text(p, cx, y1 - 13.0f, kit::elide_text(vtext, vf, w - 2.0f), vf, text_colour, clip);
    }
    if (active && (a.response.hovered || a.dragged)) kit::request_cursor(kit::CursorIcon::ResizeVertical);
    const kit::TemplateArg args[] = {{"label", label}, {"value", vtext}};
    kit::tooltip_on_hover(ui, a,
                          kit::format_message(kit::studio_text(ctx, "{label}: {value} (Drag fader · Double-click=Reset)"),
                                              args));
}

void draw_toggle_switch(kit::Ui& ui, const ControlCell& cell, app::FrameActions& actions) {
    const engine::ControlDescriptor& d = *cell.descriptor;
    if (!d.is_choice() && d.presentation != engine::presentation_switch) return;
    if (!d.is_choice()) return;
    kit::Context& ctx = ui.context();
    const kit::KitTheme theme = kit::current_theme(ui);
    const bool active = cell.active && ui.enabled();
    const Color vc = value_colour(theme, active);
    const bool on = cell.value >= 0.5f;
    const float w = std::max(cell_width_of(ui, cell), toggle_min_width);
    const kit::Id id = kit::id_with_text(kit::panel_id(ui), "tv-toggle-switch", engine::kind_number(cell.kind), cell.index);
    const kit::Allocation cellr = kit::allocate(ui, id.with("cell"), {w, control_cell_height}, kit::Sense::Hover);
    const float cx = cellr.rect.center().x;
    const float cy = cellr.rect.min.y + 36.0f;
    const Rect body{{cx - 17.0f, cy - 9.0f}, {cx + 17.0f, cy + 9.0f}};
    const Rect hit{{body.min.x - 6.0f, body.min.y - 6.0f}, {body.max.x + 6.0f, body.max.y + 6.0f}};
    kit::Ui region(ui, {});
    region.set_enabled(active);
    const kit::Allocation a = kit::sense_rect(region, id, hit, active ? kit::Sense::ClickAndFocus : kit::Sense::Hover);
    const auto& labels = d.choice()->labels;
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
        const float s = kit::transition_value(kit::Easing::EaseOutCubic, ctx, id.with("slide"), theme.reduce_motion,
                                              false, 0.16f, on ? 1.0f : 0.0f)
                            .value;
        const float h = kit::transition_value(kit::Easing::EaseOutCubic, ctx, id.with("hover"), theme.reduce_motion,
                                              false, 0.1f, active && a.response.hovered ? 1.0f : 0.0f)
                            .value;
        const Rect clip = cellr.rect;
        // Label and state sit on the lines and in the faces of the knobs' caption and value
        // beside it, set smaller before they are cut.
        const float band = std::max(knob_caption_height(cell.plain ? 1 : cell.caption_style), knob_caption_height(1));
        const kit::FittedText lf = kit::fit_text(label, kit::proportional_font(studio::knob_caption_size), w - 2.0f,
                                                 studio::knob_caption_min_size);
        const float label_cy = cellr.rect.min.y + band / 2.0f - 1.0f;
        centred_text(p, cx, label_cy - kit::measure_text(lf.text, lf.font).y / 2.0f, lf.text, lf.font,
                     active ? gamma_blend(theme.text_muted, theme.text, 0.7f * h)
                            : linear_multiply(theme.text_muted, 0.6f),
                     clip);
        const kit::CornerRadii r9 = kit::CornerRadii::same(9);
        if (active) {
            p.fill_rect(body, r9, gamma_blend(theme.background, vc, (theme.dark ? 0.34f : 0.22f) * s));
            p.stroke_rect(body, r9, 1.0f, gamma_blend(theme.border, vc, std::min(0.75f * s + 0.35f * h, 1.0f)),
                          kit::StrokeKind::Inside);
        } else {
            p.fill_rect(body, r9, theme.background);
            p.stroke_rect(body, r9, 1.0f, linear_multiply(theme.border, 0.7f), kit::StrokeKind::Inside);
        }
        const Vec2 knob{cx - 7.5f + 15.0f * s, cy};
        if (on && active) p.fill_circle(knob, 9.2f, linear_multiply(vc, 0.2f));
        p.fill_circle({knob.x, knob.y + 0.8f}, 6.2f, studio::black_alpha(60));
        p.fill_circle(knob, 6.2f,
                      theme.dark ? gamma_blend(Color{218, 224, 234, 255}, Color{255, 255, 255, 255}, 0.35f * s)
                                 : Color{255, 255, 255, 255});
        if (on && active) p.fill_circle(knob, 2.2f, vc);
        const kit::FittedText sf =
            kit::fit_text(state, mono(studio::knob_value_size), w - 2.0f, studio::knob_caption_min_size);
        const float state_cy = cellr.rect.min.y + toggle_knob_diameter + band + 14.0f;
        centred_text(p, cx, state_cy - kit::measure_text(sf.text, sf.font).y / 2.0f, sf.text, sf.font,
                     on && active ? palette_ensure_contrast(vc, theme.raised) : theme.text_muted, clip);
    }
    if (active && a.response.hovered) kit::request_cursor(kit::CursorIcon::Hand);
    kit::tooltip_on_hover(ui, a, label + " \u00b7 " + state);
}

std::size_t draw_timing_choice(kit::Ui& ui, engine::ModuleKind kind, std::uint64_t index, std::string_view key,
                               std::string_view label,
                               std::span<const std::string_view> options, std::size_t selected, bool active) {
    kit::Ui row(ui, {});
    row.set_enabled(active && ui.enabled());
    const kit::KitTheme theme = kit::current_theme(row);
    kit::label_show(row, label, kit::FontId{11.0f, std::string(kit::family_proportional)}, theme.text_muted);
    kit::same_line(row, 6.0f);
    std::vector<kit::SelectOption> list;
    list.reserve(options.size());
    for (std::string_view o : options) list.push_back(kit::SelectOption{std::nullopt, phrase(row, o)});
    kit::SelectBox box;
    box.width = timing_choice_width;
    box.id_salt = kit::id_with_text(kit::root_id("rack-timing-choice"), "rack-timing-choice", engine::kind_number(kind), index).value();
    std::size_t chosen = selected;
    const kit::Response r = kit::select_index_show(box, row, chosen, list);
    if (!list.empty()) timing_choice_description(row.context(), r, row.enabled(), list[std::min(chosen, list.size() - 1)].label);
    if (r.hovered) kit::show_tooltip(row, phrase(row, timing_choice_help(kind, key)));
    return chosen;
}

void draw_choice_row(kit::Ui& ui, const ControlCell& cell, app::FrameActions& actions) {
    const engine::ControlDescriptor& d = *cell.descriptor;
    if (!d.is_choice()) return;
    const auto& labels = d.choice()->labels;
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
    const Color colour = region.enabled() ? theme.accent : theme.text_muted;
    const kit::Rect lr =
        kit::label_show(region, label, kit::FontId{10.0f, std::string(kit::family_proportional)}, theme.text_muted);
    kit::add_space(region, chip_gap);
    const kit::FontId font{10.0f, std::string(kit::family_proportional)};
    // The pills line up under the label, wherever the region's lines start.
    const Vec2 origin{lr.min.x, kit::cursor_position(region).y};
    const float right = origin.x + std::max(cell_width_of(region, cell), chip_min_width);
    const kit::Id base = kit::id_with_text(kit::panel_id(region), "tv-choice-row", engine::kind_number(cell.kind), cell.index);
    float x = origin.x;
    float y = origin.y;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const std::string text = phrase(region, labels[i]);
        const float w = chip_width(kit::measure_text(text, font).x);
        if (x > origin.x && x + w > right) {
            x = origin.x;
            y += chip_height + chip_gap;
        }
        kit::set_cursor_position(region, {x, y});
        const kit::Allocation a = kit::allocate(region, kit::id_with_index(base, i), {w, chip_height}, kit::Sense::ClickAndFocus);
        const bool chosen = i == selected;
        option_chip_description(region.context(), a.response, region.enabled(), text, chosen);
        if (a.visible) {
            const kit::Painter p = kit::Painter::current();
            const kit::CornerRadii r = kit::CornerRadii::same(10);
            const Color fill = chosen ? linear_multiply(colour, 0.22f)
                               : a.response.hovered ? theme.subtle_fill
                                                    : Color::transparent();
            p.fill_rect(a.rect, r, fill);
            p.stroke_rect(a.rect, r, 1.0f, chosen ? colour : theme.border, kit::StrokeKind::Inside);
            const Vec2 s = kit::measure_text(text, font);
            kit::paint_text(p, {a.rect.center().x - s.x / 2.0f, a.rect.center().y - s.y / 2.0f}, text, font,
                            chosen ? palette_ensure_contrast(colour, theme.raised) : theme.text, a.rect);
        }
        if (region.enabled() && a.response.hovered) kit::request_cursor(kit::CursorIcon::Hand);
        if (region.enabled() && a.response.activated() && !chosen)
            app::queue_action(actions, app::actions::SetControl{cell.index, static_cast<float>(i), cell.kind});
        x += w + chip_gap;
    }
}

void draw_control_grid_row(kit::Ui& ui, std::span<const ControlCell> cells, float cell_width,
                           app::FrameActions& actions) {
    const Vec2 origin = kit::cursor_position(ui);
    float x = origin.x;
    for (const ControlCell& c : cells) {
        ControlCell placed = c;
        placed.width = (c.descriptor && c.descriptor->is_choice() && module_view(c.kind).wide_choices) ? wide_choice_cell
                                                                                                     : cell_width;
        kit::set_cursor_position(ui, {x, origin.y});
        draw_control_cell(ui, placed, actions);
        x += *placed.width + grid_gap;
    }
    kit::set_cursor_position(ui, {origin.x, origin.y + control_cell_height});
}

}  // namespace tv::ui
