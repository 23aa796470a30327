/*
 * Draws the peak guard button and its popover, frame by frame. show_peak_guard_lookahead boils the
 * app and UI state down to plain values, and draw_peak_guard_panel draws from those alone. The
 * panel changes no guard setting itself: edits are queued as actions, and the settings are passed
 * in afresh on the next call. Two things are kept between frames in UI memory under the panel id:
 * whether the popover is open, and which knob is being dragged. Both are read before drawing and
 * written back at the end.
 */
#include "ui/deck/peak_guard_control.hpp"

#include "app/state/app_frames.hpp"
#include "app/state/app_state.hpp"
#include "app/state/panel_values.hpp"
#include "fx/dynamics/peak_guard_settings.hpp"
#include "kit/controls/button.hpp"
#include "kit/controls/chips.hpp"
#include "kit/controls/interact.hpp"
#include "kit/controls/segmented.hpp"
#include "kit/i18n/catalog.hpp"
#include "kit/i18n/language.hpp"
#include "kit/i18n/number_text.hpp"
#include "kit/i18n/studio_catalog.hpp"
#include "kit/layout/flow.hpp"
#include "kit/layout/region_cursor.hpp"
#include "kit/text/label.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"
#include "studio/value_text.hpp"
#include "ui/memory/ui_memory.hpp"
#include "ui/rack/anchored_popover.hpp"
#include "ui/rack/drag_value_control.hpp"

#include <algorithm>

namespace tv::ui {

namespace {

constexpr float caption_size = 11.0f;

std::string localized(const kit::Context& context, std::string text) {
    return studio::localize_value_text(kit::studio_catalog(kit::read_active_language(context)), std::move(text));
}

}  // namespace

float peak_guard_lookahead_ms(bool true_peak, std::optional<std::uint32_t> host_rate,
                              std::optional<std::uint32_t> running_rate, std::uint32_t requested_rate) {
    if (!true_peak) return 0.0f;
    // An optional that holds a value wins even if that value is 0; the floor in the next step
    // takes care of it.
    const std::uint32_t rate = host_rate ? *host_rate : running_rate ? *running_rate : requested_rate;
    // At 48000 Hz this is 384 * 1000 / 48000 = 8 ms. The floor of 8000 keeps a rate of 0 from
    // dividing by zero and limits the result to 48 ms.
    return peak_guard_lookahead_samples * 1000.0f / static_cast<float>(std::max(rate, peak_guard_min_rate));
}

bool peak_guard_awaiting(std::optional<std::uint32_t> host_latency, bool true_peak) {
    // An unknown host latency gives false, so the caption does not wait on a host that reports
    // nothing. A reported 384 counts as settled in true-peak mode and as awaiting in live mode; a
    // reported 0 is the reverse.
    return host_latency && *host_latency != (true_peak ? peak_guard_true_peak_latency : 0u);
}

std::string peak_guard_caption(const kit::Context& context, bool awaiting, bool true_peak, float lookahead_ms) {
    // Waiting is tested first, so it hides the lookahead and the live text alike until the host's
    // figure matches the mode.
    if (awaiting) return std::string(kit::studio_text(context, "Awaiting host latency update"));
    if (!true_peak) return std::string(kit::studio_text(context, "Zero-latency sample-peak protection"));
    const std::string time = localized(context, kit::format_number(lookahead_ms, 2, "ms", false));
    const kit::TemplateArg args[] = {{"time", time}};
    return kit::format_message(kit::studio_text(context, "Lookahead {time}"), args);
}

std::string peak_guard_value_text(const kit::Context& context, std::uint8_t index, bool true_peak, float position) {
    // The mode affects only the text: the value itself is worked out from the index and position
    // alone.
    const float value = fx::peak_guard_value_from_position(index, position);
    return localized(context, fx::peak_guard_control_text(index, true_peak, value));
}

void show_peak_guard_lookahead(kit::Ui& ui, const app::AppView& view, const app::UiState& state, bool compact,
                               app::FrameActions& actions) {
    const engine::MasterState& master = view.rig.rack.master;
    const bool true_peak = master.guard.mode == fx::PeakGuardMode::TruePeak;
    const float lookahead =
        peak_guard_lookahead_ms(true_peak, state.host_sample_rate, view.audio.running_rate, view.audio.requested.sample_rate);
    const bool awaiting = peak_guard_awaiting(state.host_latency, true_peak);
    std::array<PeakGuardItem, 4> items;
    // Labels and rows are paired by index, so both tables must keep the same order. The same index
    // later identifies the control in the queued actions.
    const std::array<app::PeakGuardRow, 4> rows = app::peak_guard_rows(master.guard);
    for (std::size_t i = 0; i < items.size(); ++i)
        items[i] = {fx::peak_guard_controls[i].label, rows[i].value_position, rows[i].default_position};
    draw_peak_guard_panel(ui, compact, master.peak_guard_enabled, lookahead, true_peak ? 1 : 0, awaiting, items, actions);
}

void draw_peak_guard_panel(kit::Ui& ui, bool compact, bool enabled, float lookahead_ms, std::uint8_t mode,
                           bool awaiting, const std::array<PeakGuardItem, 4>& items, app::FrameActions& actions) {
    kit::Context& ctx = ui.context();
    const kit::Id panel = kit::panel_id(ui);
    const kit::Id guard_id = panel.with("rack-peak-guard");
    bool open = peak_guard_open(ctx, panel);
    // Remembered from an earlier frame, so that a gesture can still be ended on a frame where the
    // knobs are not drawn.
    std::optional<std::uint8_t> held = held_peak_guard_slider(ctx, panel);
    const std::string_view label = kit::studio_text(ctx, "Peak Guard");

    kit::Response button;
    // Both forms use the same button id, so switching between them does not change the widget's
    // identity. The compact one has no room for the label and shows it as a tooltip.
    if (compact) {
        kit::IconButton b;
        b.icon = peak_guard_icon;
        b.tooltip = label;
        b.variant = kit::ButtonVariant::Ghost;
        b.size = kit::ControlSize::Small;
        b.selected = open;
        b.status_dot = enabled ? kit::Tone::Success : kit::Tone::None;
        button = b.show(ui, guard_id.with("button"));
    } else {
        kit::Button b;
        b.label = label;
        b.leading_icon = peak_guard_icon;
        b.variant = kit::ButtonVariant::Ghost;
        b.size = kit::ControlSize::Small;
        b.selected = open;
        b.status_dot = enabled ? kit::Tone::Success : kit::Tone::None;
        button = b.show(ui, guard_id.with("button"));
    }
    // Must be read straight after the button is shown, because it reports the latest item;
    // anything drawn in between would move the popover's anchor.
    const kit::Rect anchor = kit::last_item_allocation(ui).rect;
    // Toggled before the popover is shown, so a click acts in this frame. The button's own
    // selected look was set earlier and follows on the next one.
    if (button.activated()) open = !open;

    const bool true_peak = mode == 1;
    AnchoredPopover popover;
    popover.id = guard_id;
    popover.anchor = anchor;
    popover.width = peak_guard_popover_width;
    show_anchored_popover(ui, popover, open, [&](kit::Ui& body) {
        const kit::RegionRightEdge edge(kit::cursor_position(body).x + peak_guard_content_width);
        // The checkbox edits this copy; a difference from the passed-in state means the player
        // switched it, and only then is an action queued.
        bool on = enabled;
        kit::checkbox_show(body, guard_id.with("switch"), kit::Checkbox{label, on});
        if (on != enabled) app::queue_action(actions, app::actions::SetPeakGuardEnabled{on});

        const kit::SegmentItem segments[] = {{kit::studio_text(ctx, "Live monitoring")},
                                             {kit::studio_text(ctx, "True peak")}};
        kit::SegmentedControl modes;
        modes.width = peak_guard_content_width;
        modes.id_salt = guard_id.with("mode").value();
        // The segment order matches the mode numbers, 0 for live and 1 for true peak, so the
        // chosen index doubles as the mode.
        std::uint64_t chosen = true_peak ? 1 : 0;
        if (modes.show(body, segments, chosen).changed)
            app::queue_action(actions, app::actions::SetPeakGuardMode{static_cast<std::uint8_t>(chosen == 1 ? 1 : 0)});

        const kit::KitTheme theme = kit::current_theme(body);
        kit::label_show(body, peak_guard_caption(ctx, awaiting, true_peak, lookahead_ms),
                        kit::proportional_font(caption_size), theme.text_muted, peak_guard_content_width);

        const kit::ItemSpacingScope spacing(body, {peak_guard_item_spacing, peak_guard_item_spacing});
        // Two columns with one gap between them: (278 - 4) / 2 = 137 each.
        const float cell = (peak_guard_content_width - peak_guard_item_spacing) / 2.0f;
        const float knob_w = std::max(knob_cell_min_width, peak_guard_knob_diameter + 22.0f);
        // Taken before the loop, since drawing the knobs moves the cursor.
        const float left = kit::cursor_position(body).x;
        for (std::uint8_t i = 0; i < items.size(); ++i) {
            // Two columns: each knob centred in its half.
            if (i % 2 == 1) kit::same_line(body, 0.0f);
            // Items 0 and 2 start at left, items 1 and 3 at left + 137 + 4 = left + 141.
            const float column = left + static_cast<float>(i % 2) * (cell + peak_guard_item_spacing);
            kit::set_cursor_position(body, {column + std::max(cell - knob_w, 0.0f) / 2.0f, kit::cursor_position(body).y});
            // The knob writes into this copy, which lasts for one pass of the loop, so a new
            // position gets out only through a queued action.
            float position = items[i].position;
            KnobCellSettings knob;
            knob.value = &position;
            knob.default_value = items[i].default_position;
            knob.width = cell;
            knob.caption = std::string(kit::studio_text(ctx, items[i].label));
            knob.diameter = peak_guard_knob_diameter;
            knob.id_source = i;
            knob.format = [&ctx, i, true_peak](float p) { return peak_guard_value_text(ctx, i, true_peak, p); };
            // Gives the converted value of the control rather than the bare knob position.
            knob.accessible_value = [i](float p) { return fx::peak_guard_value_from_position(i, p); };
            const DragValueResponse r = draw_drag_value_control(body, knob);
            // BeginGesture is queued ahead of the first value so that this value belongs to the
            // gesture. A change on a frame where no drag starts queues just the value.
            if (r.drag_started) {
                held = i;
                app::queue_action(actions, app::actions::BeginGesture{app::control_ref::PeakGuardControl{i}});
                app::queue_action(actions, app::actions::SetPeakGuardControl{position, i});
            } else if (r.response.changed) {
                app::queue_action(actions, app::actions::SetPeakGuardControl{position, i});
            }
            // Ends only the gesture recorded for this knob. Resetting held also keeps the check
            // after the popover from queuing a second EndGesture.
            if (r.drag_stopped && held == i) {
                held.reset();
                app::queue_action(actions, app::actions::EndGesture{app::control_ref::PeakGuardControl{i}});
            }
        }
    });

    // A drag cut off by the popover closing still ends its gesture.
    if (!open && held) {
        app::queue_action(actions, app::actions::EndGesture{app::control_ref::PeakGuardControl{*held}});
        held.reset();
    }
    set_peak_guard_open(ctx, panel, open);
    // An empty state has to clear the stored index; a stale one would queue another EndGesture on
    // each later frame with the popover closed.
    if (held) set_held_peak_guard_slider(ctx, panel, *held);
    else clear_held_peak_guard_slider(ctx, panel);
}

}  // namespace tv::ui
