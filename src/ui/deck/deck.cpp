/*
 * Lays out one toolbar row and turns clicks in it into queued actions. The view is only read here:
 * buttons describe what should happen through FrameActions, and the drawing reflects the view as
 * it was passed in. draw_deck measures the row once, places the left items in order and then fills
 * a group from the right edge. Each item is centred on one shared middle line, so framed and
 * unframed controls line up. The row's width decides which strips appear and which controls take
 * their compact form.
 */
#include "ui/deck/deck.hpp"

#include "app/state/app_frames.hpp"
#include "app/state/app_state.hpp"
#include "kit/chrome/panels.hpp"
#include "kit/chrome/top_panel.hpp"
#include "kit/controls/button.hpp"
#include "kit/controls/interact.hpp"
#include "kit/i18n/studio_catalog.hpp"
#include "kit/layout/cards.hpp"
#include "kit/layout/flow.hpp"
#include "kit/layout/region_cursor.hpp"
#include "kit/pointer/tooltip.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"
#include "studio/small_controls.hpp"
#include "studio/tuner_button.hpp"
#include "ui/access/descriptions.hpp"
#include "ui/deck/peak_guard_control.hpp"
#include "ui/panels/recording_strips.hpp"
#include "ui/side/slot_switch.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace tv::ui {

namespace {

constexpr float frame_margin_x = 2.0f;
constexpr float frame_margin_y = 1.0f;
constexpr float divider_height = 18.0f;

std::string_view pick(bool chinese, std::string_view en, std::string_view zh) { return chinese ? zh : en; }

// Moves the next item so that an item `height` high is centred on the row's middle.
void centre_next(kit::Ui& ui, float center_y, float height) {
    // Only y changes; the x set by a preceding same_line is kept.
    kit::set_cursor_position(ui, {kit::cursor_position(ui).x, center_y - height / 2.0f});
}

// The height depends on the theme's comfortable setting, so it is looked up and not held as a
// constant.
float small_height(const kit::Ui& ui) {
    return kit::button_metrics(kit::ControlSize::Small, kit::current_theme(ui).comfortable).height;
}

// same_line has to come first, because centre_next takes over the cursor's x and replaces its y.
void divider(kit::Ui& ui, float center_y, float spacing) {
    kit::same_line(ui, spacing);
    centre_next(ui, center_y, divider_height);
    kit::vertical_divider(ui);
}

// Content in a frame with a 1-point outline, fill = theme background, radius 6.
void outlined_frame(kit::Ui& ui, kit::Color stroke, const std::function<void(kit::Ui&)>& content) {
    const kit::KitTheme theme = kit::current_theme(ui);
    kit::PanelFrame frame;
    frame.fill = theme.background;
    frame.margin_left = frame.margin_right = frame_margin_x;
    frame.margin_top = frame.margin_bottom = frame_margin_y;
    frame.radii = kit::CornerRadii::same(static_cast<std::uint8_t>(rig_frame_radius));
    kit::framed_region_show(ui, frame, content);
    // Must directly follow the framed region, while that is still the last item. The outline is
    // stroked afterwards because its rectangle is known only once the content has been laid out.
    const kit::Rect r = kit::last_item_allocation(ui).rect;
    kit::Painter::current().stroke_rect(r, frame.radii, 1.0f, stroke, kit::StrokeKind::Inside);
}

}  // namespace

std::optional<app::RigListEntry> adjacent_rig(std::span<const app::RigListEntry> rigs,
                                              std::optional<std::size_t> current, bool forward) {
    const std::size_t n = rigs.size();
    if (n == 0) return std::nullopt;
    // An index past the end, such as one from a longer list, counts as no current rig.
    if (!current || *current >= n) return forward ? rigs.front() : rigs.back();
    // Every entry is a candidate, so the first step is the one taken.
    const std::size_t i = *current;
    // Adding n before subtracting keeps the unsigned index from wrapping below zero: from 0 in a
    // list of 5, back gives (0 + 5 - 1) % 5 = 4. With one entry 1 % n is 0, and both directions
    // return that same entry.
    return forward ? rigs[(i + 1) % n] : rigs[(i + n - 1 % n) % n];
}

// Compares the bank as well as the name, so a rig of the same name in another bank is not taken
// for the current one. No match gives nullopt, which adjacent_rig answers with the first or last
// entry.
std::optional<std::size_t> current_rig_index(const app::AppView& view) {
    const auto bank = static_cast<std::uint8_t>(view.rig.kind);
    for (std::size_t i = 0; i < view.rig.rigs.size(); ++i)
        if (view.rig.rigs[i].name == view.rig.name && view.rig.rigs[i].bank == bank) return i;
    return std::nullopt;
}

// The share applies between about 862 and 1215 points: 1000 gives 130, while 600 gives 78, raised
// to 112.
float rig_name_width(float available) {
    return std::clamp(available * rig_name_share, rig_name_min_width, rig_name_max_width);
}

// A cell of 130 leaves 130 - 10 = 120 for a clean rig and 109 for an unsaved one, whose dot needs
// 11 more. The minimum of 24 applies to cells too narrow for that.
float rig_name_text_width(float cell_width, bool dirty) {
    return std::max(cell_width - 2.0f * rig_name_inset - (dirty ? rig_name_dot_room : 0.0f), rig_name_min_text);
}

// Draws the two arrows around the name cell in one frame. The arrows only record a direction; the
// rig to load is worked out after the frame has closed.
void draw_rig_picker(kit::Ui& ui, const app::AppView& view, app::FrameActions& actions) {
    const kit::KitTheme theme = kit::current_theme(ui);
    const kit::Context& context = ui.context();
    const kit::Id base = kit::panel_id(ui).with("rig-picker");
    // Taken outside the frame and before the arrows, so the name's share is a share of the whole
    // row still available.
    const float room = kit::available_width(ui);
    const kit::Color stroke = view.rig.unsaved ? kit::scale_alpha(rig_dirty_colour, rig_dirty_frame_opacity) : theme.border;
    const bool any = !view.rig.rigs.empty();
    // Empty means no arrow was used, false means back and true means forward.
    std::optional<bool> step;
    outlined_frame(ui, stroke, [&](kit::Ui& inner) {
        kit::IconButton previous;
        previous.icon = previous_rig_icon;
        previous.variant = kit::ButtonVariant::Ghost;
        previous.size = kit::ControlSize::Small;
        previous.tooltip = kit::studio_text(context, "Previous rig");
        // With an empty list the arrow is disabled, and the second test of any keeps an activation
        // from counting.
        if (studio::icon_button_enabled(inner, any, previous, base.with("previous")).activated() && any) step = false;

        kit::same_line(inner, 0.0f);
        const float cell_w = rig_name_width(room);
        const kit::Allocation cell = kit::allocate(inner, base.with("name"), {cell_w, rig_name_height}, kit::Sense::Hover);
        if (cell.visible) {
            const kit::Painter p = kit::Painter::current();
            const std::string shown =
                kit::elide_text(view.rig.name, rig_name_size, rig_name_text_width(cell_w, view.rig.unsaved));
            const kit::Vec2 s = kit::measure_text(shown, rig_name_size);
            const float cy = cell.rect.center().y;
            kit::paint_text(p, {cell.rect.min.x + rig_name_inset, cy - s.y / 2.0f}, shown, rig_name_size, theme.text,
                            cell.rect);
            // The dot sits 9 points in from the right edge with radius 2.8, so it reaches 11.8
            // points into the cell.
            if (view.rig.unsaved) p.fill_circle({cell.rect.max.x - rig_dot_inset, cy}, rig_dot_radius, rig_dirty_colour);
        }
        // Gives the full name in each case, also when the cell shows it uncut.
        kit::tooltip_on_hover(inner, cell, view.rig.name);

        // Copies the variant and size from the first arrow; only the icon and the tooltip differ.
        kit::IconButton next = previous;
        next.icon = next_rig_icon;
        next.tooltip = kit::studio_text(context, "Next rig");
        kit::same_line(inner, 0.0f);
        if (studio::icon_button_enabled(inner, any, next, base.with("next")).activated() && any) step = true;
    });
    if (!step) return;
    // adjacent_rig returns a copy of the entry, and the action carries that entry, not an index
    // into the list.
    if (const std::optional<app::RigListEntry> rig = adjacent_rig(view.rig.rigs, current_rig_index(view), *step))
        app::queue_action(actions, app::actions::LoadRig{*rig});
}

namespace {

// Shared by the drawing and by save_dot_room, so the width that is measured belongs to the button
// that is shown.
kit::Button save_text_button(const kit::Ui& ui, bool unsaved) {
    kit::Button b;
    b.label = pick(uses_chinese_text(ui.context()), "Save", "保存");
    b.leading_icon = save_icon;
    b.variant = kit::ButtonVariant::Ghost;
    b.size = kit::ControlSize::Small;
    b.status_dot = unsaved ? kit::Tone::Warning : kit::Tone::None;
    return b;
}

}  // namespace

// The room is the difference between the two natural widths: 72 with the dot and 62 without would
// reserve 10. An unsaved rig needs none, as its button already contains the dot, and neither does
// the icon form below 640.
float save_dot_room(const kit::Ui& ui, const app::AppView& view, float deck_width) {
    if (view.rig.unsaved || deck_width < deck_save_label_min_width) return 0.0f;
    return std::max(save_text_button(ui, true).natural_width(ui) - save_text_button(ui, false).natural_width(ui), 0.0f);
}

// From a deck width of 640 Save has a label, below that only an icon. Both forms use the same id
// and end in the same action.
void draw_save_button(kit::Ui& ui, const app::AppView& view, float deck_width, app::FrameActions& actions) {
    const bool chinese = uses_chinese_text(ui.context());
    const std::string_view tooltip =
        pick(chinese, "Save current guitar rig to shared preset bank", "将当前吉他音色保存到共享音色库");
    const kit::Id id = kit::panel_id(ui).with("save");
    const kit::Tone dot = view.rig.unsaved ? kit::Tone::Warning : kit::Tone::None;
    kit::Response r;
    if (deck_width >= deck_save_label_min_width) {
        kit::Button b = save_text_button(ui, view.rig.unsaved);
        r = b.show(ui, id);
        // Has to come right after show, because it attaches to the last item laid out. The icon
        // form takes its tooltip as a field instead.
        kit::tooltip_on_hover(ui, kit::last_item_allocation(ui), tooltip);
    } else {
        kit::IconButton b;
        b.icon = save_icon;
        b.tooltip = tooltip;
        b.variant = kit::ButtonVariant::Ghost;
        b.size = kit::ControlSize::Small;
        b.status_dot = dot;
        r = b.show(ui, id);
    }
    if (r.activated()) app::queue_action(actions, app::actions::BeginSave{});
}

// The active slot selects both the label and the tooltip, so they change together when the slot is
// switched.
void draw_slot_copy_button(kit::Ui& ui, const app::AppView& view, app::FrameActions& actions) {
    const std::string_view label = slot_copy_label(view.rig.slot_b_active);
    const std::string_view tooltip = slot_copy_tooltip(ui.context(), view.rig.slot_b_active);
    outlined_frame(ui, kit::current_theme(ui).border, [&](kit::Ui& inner) {
        draw_slot_switch(inner, view.rig.slot_b_active, label, tooltip, actions);
    });
}

// Builds the button's state without drawing it; draw_tuner_button adds the label and the id.
studio::TunerButton deck_tuner_button(const app::AppView& view, const app::UiState& state, bool chinese) {
    studio::TunerButton b;
    b.width = tuner_button_width;
    b.active = state.tuner_open;
    b.tolerance = tuner_in_tune_cents;
    b.size = 1;
    // A reading without finite cents is no note.
    if (view.tuner && std::isfinite(view.tuner->cents)) {
        // Joins the note and its octave, so an E in octave 2 reads E2. Without a usable reading,
        // note and cents keep their defaults.
        b.note = view.tuner->note + std::to_string(view.tuner->octave);
        b.cents = view.tuner->cents;
    }
    b.tooltip = std::string(pick(chinese, "Open Chromatic Guitar Tuner (Standard E · Drop D · Drop C · 7-Str B)",
                                 "打开吉他半音调音器（标准 E · 降 D · 降 C · 7 弦 B）"));
    return b;
}

void draw_tuner_button(kit::Ui& ui, const app::AppView& view, const app::UiState& state, app::FrameActions& actions) {
    studio::TunerButton b = deck_tuner_button(view, state, uses_chinese_text(ui.context()));
    b.label = std::string(kit::studio_text(ui.context(), "Tuner"));
    b.id_source = deck_tuner_id_source;
    // The action names the wanted state, open or closed, instead of asking for a toggle.
    if (b.show(ui).activated()) app::queue_action(actions, app::actions::ShowTuner{!state.tuner_open});
}

// One button both starts and stops the riff, and view.demo.playing selects its label, icon and
// variant.
void draw_demo_button(kit::Ui& ui, const app::AppView& view, app::FrameActions& actions) {
    const kit::Context& context = ui.context();
    const bool chinese = uses_chinese_text(context);
    // Needs running audio and no not_running_text; either one failing disables the button, even
    // while the demo is playing.
    const bool enabled = view.audio.running && !view.audio.not_running_text;
    kit::Button b;
    b.label = kit::studio_text(context, view.demo.playing ? "Stop" : "Demo");
    b.leading_icon = view.demo.playing ? demo_stop_icon : demo_play_icon;
    b.variant = view.demo.playing ? kit::ButtonVariant::Secondary : kit::ButtonVariant::Ghost;
    b.selected = view.demo.playing;
    b.size = kit::ControlSize::Small;
    b.min_width = demo_min_width;
    const bool was_enabled = ui.enabled();
    // Combined with the earlier state, so a button in a disabled region is not enabled by running
    // audio.
    ui.set_enabled(was_enabled && enabled);
    const kit::Response r = b.show(ui, kit::panel_id(ui).with("demo"));
    const std::string tooltip =
        std::string(kit::studio_text(context, "Clean Arp")) + " · " +
        std::string(pick(chinese, "Audition built-in clean guitar DI through the live rig", "通过当前音色链试听内置清音分解吉他干声"));
    kit::tooltip_on_hover(ui, kit::last_item_allocation(ui), tooltip);
    // Restored before the early return below, or the items drawn after this button would inherit
    // its state.
    ui.set_enabled(was_enabled);
    if (!r.activated() || !enabled) return;
    // The deck always starts the first riff.
    if (!view.demo.playing && view.demo.riff != 0) app::queue_action(actions, app::actions::SelectDemoRiff{0});
    // Queued after the riff selection, so the choice of riff 0 stands ahead of the start. While
    // the demo plays, this is the only action queued.
    app::queue_action(actions, app::actions::ToggleDemoRiff{});
}

void draw_deck(kit::Ui& ui, const app::AppView& view, app::UiState& state, app::FrameActions& actions) {
    const kit::KitTheme theme = kit::current_theme(ui);
    kit::PanelFrame frame;
    frame.fill = theme.surface;
    frame.margin_left = frame.margin_right = deck_margin_x;
    kit::top_panel_show(ui, deck_id, deck_height, frame, [&](kit::Ui& deck) {
        // The thresholds use the width before anything was laid out.
        const float w = kit::available_width(deck);
        // The starting corner is kept because later items move the cursor; the middle line, the
        // right group and the bottom rule are all measured from it.
        const kit::Vec2 top = kit::cursor_position(deck);
        const float center_y = top.y + deck_height / 2.0f;
        const float row_h = small_height(deck);
        // The frame adds its margin above and below: a row height of 22 gives 24. Centring framed
        // items by this height puts their content on the same line as unframed items.
        const float framed_h = row_h + 2.0f * frame_margin_y;

        centre_next(deck, center_y, framed_h);
        draw_rig_picker(deck, view, actions);
        kit::same_line(deck, deck_row_spacing);
        centre_next(deck, center_y, row_h);
        draw_save_button(deck, view, w, actions);
        // The unsaved dot widens Save; a clean Save leaves its room, so nothing after it moves.
        divider(deck, center_y, deck_row_spacing + save_dot_room(deck, view, w));
        kit::same_line(deck, deck_row_spacing);
        centre_next(deck, center_y, framed_h);
        draw_slot_copy_button(deck, view, actions);
        // A width of 900 shows the looper strip but not the take strip, which starts at 980.
        // Neither appears when hosted.
        if (!view.hosted && w >= deck_strips_min_width) {
            divider(deck, center_y, deck_row_spacing);
            kit::same_line(deck, deck_row_spacing);
            centre_next(deck, center_y, row_h);
            draw_looper_strip(deck, view, actions);
        }
        if (!view.hosted && w >= deck_take_min_width) {
            divider(deck, center_y, deck_row_spacing);
            kit::same_line(deck, deck_row_spacing);
            centre_next(deck, center_y, row_h);
            draw_record_strip(deck, view, actions);
        }

        // Items run leftwards from the row's right edge, so the one drawn first stands furthest
        // right: the peak guard, then the tuner, then the demo. They are placed independently of
        // where the left items ended.
        kit::right_to_left(deck, deck_id.with("right-group"), top.x + w, center_y, [&](kit::Ui& group) {
            const float group_mid = center_y;
            centre_next(group, group_mid, row_h);
            // Below a width of 780 the peak guard is asked for its compact form.
            show_peak_guard_lookahead(group, view, state, w < deck_full_guard_min_width, actions);
            // Leaves only this group's lambda, so the hosted deck keeps its peak guard and still
            // gets the bottom rule.
            if (view.hosted) return;
            divider(group, group_mid, deck_right_spacing);
            kit::same_line(group, deck_right_spacing);
            centre_next(group, group_mid, row_h);
            draw_tuner_button(group, view, state, actions);
            divider(group, group_mid, deck_right_spacing);
            kit::same_line(group, deck_right_spacing);
            centre_next(group, group_mid, row_h);
            draw_demo_button(group, view, actions);
        });

        // The bottom rule spans the margins too.
        const kit::Painter p = kit::Painter::current();
        // Starts 12 points left of the content and ends 12 points right of it, and fills the last
        // point of the height, from 39 to 40 below the top.
        const kit::Rect line{{top.x - deck_margin_x, top.y + deck_height - 1.0f},
                             {top.x + w + deck_margin_x, top.y + deck_height}};
        // The rule lies partly outside the content area, so the clip is replaced and not narrowed.
        // The pop below must match this push, or later painting would stay clipped to the rule.
        p.push_clip_replacing(line);
        p.fill_rect(line, kit::CornerRadii::same(0), kit::scale_alpha(theme.border, deck_line_opacity));
        p.pop_clip();
    });
}

}  // namespace tv::ui
