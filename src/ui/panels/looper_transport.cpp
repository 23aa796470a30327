/*
 * Draws the looper's controls and the take button, and turns their clicks into queued actions.
 * draw_looper_transport first asks looper_look for the label, colour, tooltip and selected flag of
 * the current state, then lays out the ring, the state button and, once there is a loop, undo and
 * clear. The geometry helpers for the ring's arc and dot are pure functions of progress and state.
 * Nothing here changes the looper itself: the inputs are read afresh on each call, and commands go
 * out through FrameActions.
 */
#include "ui/panels/looper_transport.hpp"

#include "kit/access/widget_info.hpp"
#include "kit/controls/interact.hpp"
#include "kit/i18n/studio_catalog.hpp"
#include "kit/layout/region_cursor.hpp"
#include "kit/pointer/cursor.hpp"
#include "kit/pointer/tooltip.hpp"
#include "kit/ui.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace tv::ui {

namespace {

struct StateRow {
    std::string_view word;
    std::uint32_t colour;
    std::string_view tooltip_en;
    std::string_view tooltip_zh;
};

// Indexed by LooperInputs::state, so the order must stay empty, recording, playing, overdubbing,
// stopped. The word is also the key passed to studio_text.
constexpr std::array<StateRow, 5> state_rows{{
    {"Loop", 0x707070, "Looper: Click to record a practice loop", "循环器：点击开始录制练习循环"},
    {"Rec", 0xF43F5E, "Looper: Click to close loop & play", "循环器：点击结束录制并播放"},
    {"Play", 0x6AD476, "Looper: Click to overdub a layer", "循环器：点击叠加录制新一层"},
    {"Dub", 0xF59E0B, "Looper: Click to finish overdub", "循环器：点击结束叠录"},
    {"Stop", 0x22D3EE, "Looper: Click to overdub", "循环器：点击开始叠录"},
}};

constexpr float arc_threshold = 0.005f;
constexpr int arc_min_segments = 4;
constexpr int arc_max_segments = 32;
constexpr float dot_radius_recording = 3.8f;
constexpr float dot_radius_other = 2.8f;
constexpr kit::Color ring_outline{24, 24, 24, 24};

std::string_view pick(bool chinese, std::string_view en, std::string_view zh) { return chinese ? zh : en; }

// Seconds with one decimal and a point whatever the language.
std::string seconds_text(float seconds) {
    // NaN and infinity would print as words, so they read as 0.0.
    if (!std::isfinite(seconds)) seconds = 0.0f;
    char buffer[32];
    // The buffer holds 31 characters; snprintf cuts a longer number and still terminates it.
    std::snprintf(buffer, sizeof buffer, "%.1f", static_cast<double>(seconds));
    std::string out(buffer);
    // snprintf takes its decimal sign from the C locale, which may be a comma. The format asks for
    // no digit grouping, so the only comma that can occur is the decimal one.
    std::replace(out.begin(), out.end(), ',', '.');
    return out;
}

}  // namespace

LooperLook looper_look(const kit::Context& context, const LooperInputs& looper, bool chinese) {
    // A state past the table falls back to the empty row: 7 is treated as 0.
    const std::uint8_t state = looper.state < state_rows.size() ? looper.state : 0;
    const StateRow& row = state_rows[state];
    LooperLook look;
    look.label = std::string(kit::studio_text(context, row.word));
    // Overdubbing shows its layer count, such as "Dub L2"; the other states with a loop show time,
    // so playing at 12.34 seconds gives "Play 12.3s" where the word is untranslated. The empty
    // state shows the word alone.
    if (state == 3) look.label += " L" + std::to_string(looper.layers);
    else if (state != 0) look.label += " " + seconds_text(looper.seconds) + "s";
    look.colour = kit::Color::hex(row.colour);
    look.tooltip = pick(chinese, row.tooltip_en, row.tooltip_zh);
    look.selected = state >= 1 && state <= 3;
    return look;
}

int looper_arc_segments(float progress) {
    // Written as a negated comparison so that NaN also yields no arc.
    if (!(progress > arc_threshold)) return 0;
    // Progress 0.3 gives ceil(9.6) = 10 segments; 0.01 gives 1, raised to 4 below. Capping at 1
    // before the cast keeps a huge value from overflowing the int.
    const float n = std::ceil(static_cast<float>(arc_max_segments) * std::min(progress, 1.0f));
    return std::clamp(static_cast<int>(n), arc_min_segments, arc_max_segments);
}

std::vector<kit::Vec2> looper_arc_points(kit::Vec2 centre, float progress) {
    const int n = looper_arc_segments(progress);
    std::vector<kit::Vec2> points;
    if (n == 0) return points;
    // n segments need n + 1 points, both ends included.
    points.reserve(static_cast<std::size_t>(n) + 1);
    const float sweep = std::min(progress, 1.0f) * 2.0f * std::numbers::pi_v<float>;
    for (int i = 0; i <= n; ++i) {
        // Taking off a quarter turn moves the start from the right to the top; y grows downwards,
        // so rising angles run clockwise. For progress 0.25, n is 8 and the nine points go from
        // the top to the rightmost point of the ring.
        const float angle = static_cast<float>(i) / static_cast<float>(n) * sweep - std::numbers::pi_v<float> / 2.0f;
        points.push_back({centre.x + looper_ring_radius * std::cos(angle), centre.y + looper_ring_radius * std::sin(angle)});
    }
    return points;
}

float looper_dot_radius(std::uint8_t state) { return state == 1 ? dot_radius_recording : dot_radius_other; }

void draw_looper_transport(kit::Ui& ui, const LooperInputs& looper, bool enabled, bool chinese,
                           app::FrameActions& actions) {
    const kit::Id base = kit::panel_id(ui);
    const LooperLook look = looper_look(ui.context(), looper, chinese);

    // Record ring: never drawn disabled; the enabled flag only gates its command.
    const kit::Allocation ring =
        kit::allocate(ui, base.with("looper-ring"), {looper_ring_size, looper_ring_size}, kit::Sense::ClickAndFocus);
    // Only the painting depends on visibility; the response is handled below in either case.
    if (ring.visible) {
        const kit::Painter painter = kit::Painter::current();
        const kit::Vec2 c = ring.rect.center();
        std::array<kit::Vec2, 48> outline;
        for (std::size_t i = 0; i < outline.size(); ++i) {
            // Dividing by the full size leaves the last point one step short of the first, and the
            // closed polyline draws that final edge.
            const float a = static_cast<float>(i) / static_cast<float>(outline.size()) * 2.0f * std::numbers::pi_v<float>;
            outline[i] = {c.x + looper_ring_radius * std::cos(a), c.y + looper_ring_radius * std::sin(a)};
        }
        painter.polyline(outline, true, looper_ring_width, ring_outline);
        const std::vector<kit::Vec2> arc = looper_arc_points(c, looper.progress);
        if (!arc.empty()) painter.polyline(arc, false, looper_arc_width, look.colour);
        painter.fill_circle(c, looper_dot_radius(looper.state), look.colour);
    }
    // The ring looks the same when disabled, so the enabled flag passed here is what tells
    // assistive technology.
    kit::emit_widget_info(ui.context(), ring.response, [&] {
        return kit::toggle_widget_info(kit::WidgetKind::Button, enabled,
                                       pick(chinese, "Looper Record or Overdub", "循环器录音或叠录"), false);
    });
    if (ring.response.hovered) kit::request_cursor(kit::CursorIcon::Hand);
    kit::tooltip_on_hover(ui, ring, look.tooltip);
    // The ring is allocated without regard to the flag, so this test is what stops its command.
    if (ring.response.activated() && enabled) app::queue_action(actions, app::actions::LooperCommand{looper_record});

    kit::same_line(ui, looper_group_spacing);
    kit::Button state_button;
    state_button.label = look.label;
    state_button.variant = kit::ButtonVariant::Ghost;
    state_button.size = kit::ControlSize::Small;
    state_button.selected = look.selected;
    const bool was_enabled = ui.enabled();
    // Combining with the previous value keeps a disabled parent region disabled. It is restored
    // after the tooltip, so undo and clear follow the parent and not the flag.
    ui.set_enabled(was_enabled && enabled);
    const kit::Response state = state_button.show(ui, base.with("looper-state"));
    // Reads the last item drawn, so it has to stay directly after the button's show call.
    kit::tooltip_on_hover(ui, kit::last_item_allocation(ui),
                          pick(chinese, "Play / Stop guitar looper", "播放 / 停止吉他循环器"));
    ui.set_enabled(was_enabled);
    // With no loop there is nothing to play, so the button starts a recording just as the ring
    // does.
    if (state.activated() && enabled)
        app::queue_action(actions,
                          app::actions::LooperCommand{looper.state != 0 ? looper_play_stop : looper_record});

    if (looper.state == 0) return;
    kit::IconButton undo;
    undo.icon = looper_undo_icon;
    undo.size = kit::ControlSize::Small;
    undo.tooltip = pick(chinese, "Undo last looper overdub", "撤销上一次循环叠录");
    kit::same_line(ui, looper_group_spacing);
    if (undo.show(ui, base.with("looper-undo")).activated())
        app::queue_action(actions, app::actions::LooperCommand{looper_undo});
    // Copied to keep the size of the undo button; icon and tooltip must both be replaced.
    kit::IconButton clear = undo;
    clear.icon = looper_clear_icon;
    clear.tooltip = pick(chinese, "Clear guitar loop", "清空吉他循环");
    kit::same_line(ui, looper_group_spacing);
    if (clear.show(ui, base.with("looper-clear")).activated())
        app::queue_action(actions, app::actions::LooperCommand{looper_clear});
}

// The caller supplies the finished button, label and look included; this function adds the enabled
// state, the tooltip and the queued toggle.
void draw_take_button(kit::Ui& ui, bool enabled, const kit::Button& button, std::string_view tooltip,
                      app::FrameActions& actions) {
    const bool was_enabled = ui.enabled();
    ui.set_enabled(was_enabled && enabled);
    const kit::Response response = button.show(ui, kit::panel_id(ui).with("take"));
    // Disabled controls sense no hover, so the tooltip keys on the pointer over the
    // button's rectangle: the reason it is off shows too.
    kit::tooltip_on_hover(ui, kit::last_item_allocation(ui), tooltip);
    ui.set_enabled(was_enabled);
    if (response.activated() && enabled) app::queue_action(actions, app::actions::ToggleRecording{});
}

}  // namespace tv::ui
