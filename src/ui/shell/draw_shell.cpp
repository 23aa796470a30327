/*
 * Composes one whole frame of the interface and returns the actions it queued. draw_shell packs
 * its arguments, the theme and the language into a Frame, which the static helpers pass down
 * through the title bar, the deck, the central panes and the overlays. The central area is split
 * by width: an optional side column on the left, then the rack page with an optional rail on its
 * right. Later steps rely on earlier ones, since the background must lie under everything and the
 * shortcuts run after the panes and overlays. Opening or closing the about and tuner dialogs is
 * queued as an action, while the split widths are written straight into the state.
 */
#include "ui/shell/draw_shell.hpp"

#include "app/state/app_frames.hpp"
#include "kit/chrome/panels.hpp"
#include "kit/chrome/top_panel.hpp"
#include "kit/chrome/window_chrome.hpp"
#include "kit/controls/interact.hpp"
#include "kit/dialogs/modal_dialog.hpp"
#include "kit/layout/child_area.hpp"
#include "kit/layout/region_cursor.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"
#include "ui/access/descriptions.hpp"
#include "ui/chrome/pane_column.hpp"
#include "ui/chrome/status_bar.hpp"
#include "ui/chrome/title_bar.hpp"
#include "ui/deck/deck.hpp"
#include "ui/dialogs/confirm_dialog.hpp"
#include "ui/dialogs/save_panel.hpp"
#include "ui/dialogs/settings_modal.hpp"
#include "ui/menus/global_shortcuts.hpp"
#include "ui/menus/menu_bar.hpp"
#include "ui/rack/rack_card_list.hpp"
#include "ui/rack/rack_page.hpp"
#include "ui/shell/live_figures.hpp"
#include "ui/side/rig_summary.hpp"
#include "ui/side/scroll_containers.hpp"
#include "ui/side/side_panel.hpp"
#include "ui/side/slot_switch.hpp"
#include "ui/input/input_queries.hpp"
#include "ui/modals/shell_modals.hpp"
#include "ui/panels/master_meter.hpp"
#include "ui/panels/tuner_panel.hpp"
#include "ui/shell/about_dialog.hpp"
#include "ui/shell/shell_layout.hpp"
#include "ui/shell/title_bar_content.hpp"
#include "ui/shell/toast_stack.hpp"
#include "ui/theme/palette.hpp"

#include <algorithm>

namespace tv::ui {

namespace {

constexpr kit::Id body_id = kit::root_id("tessarvolind-body");
constexpr kit::Id central_id = kit::root_id("tessarvolind-central");
constexpr float status_bar_height = 29.0f;

// Bundles what the drawing helpers need for one frame. It holds references, among them one to
// draw_shell's local action list, so it must not be kept beyond that call.
struct Frame {
    kit::Context& context;
    const app::AppView& view;
    app::UiState& state;
    app::FrameActions& actions;
    const ShellServices& services;
    kit::KitTheme theme;
    bool chinese = false;
};

}  // namespace

// Fields that don't apply keep their defaults: current_user_rig unless the live rig is of the User
// kind, rig_entries in the standalone window, and update_row when hosted.
MenuBarInputs menu_bar_inputs(const app::AppView& view, const app::UiState& state, const ShellServices& services) {
    MenuBarInputs inputs;
    // A user rig with edits is still the player's file, and can be deleted.
    if (view.rig.kind == app::RigKind::User) inputs.current_user_rig = view.rig.name;
    if (view.hosted) inputs.rig_entries = view.rig.rigs;
    inputs.can_undo = view.rig.can_undo;
    inputs.can_redo = view.rig.can_redo;
    inputs.bypass = view.audio.bypassed;
    inputs.hosted = view.hosted;
    inputs.settings_open = state.settings_open;
    inputs.modules_tab = state.modules_tab;
    if (!view.hosted) inputs.update_row = services.update_menu_item;
    return inputs;
}

namespace {

// ---- The views the shell composes

void draw_deck_row(kit::Ui& body, Frame& f) {
    draw_deck(body, f.view, f.state, f.actions);
}

void draw_side_column(kit::Ui& pane, Frame& f) {
    layout_pane_column(pane, [&](kit::Ui& column, float width, float height) {
        draw_side_panel(column, width, height, f.view, f.state, f.actions);
    });
}

MenuBarInputs menu_inputs(const Frame& f) { return menu_bar_inputs(f.view, f.state, f.services); }

void draw_settings(Frame& f) {
    SettingsInputs inputs;
    inputs.settings_open = f.state.settings_open;
    inputs.hosted = f.view.hosted;
    inputs.audio = f.view.audio.requested;
    inputs.devices = f.view.audio.devices;
    inputs.theme = f.view.theme;
    // Both optionals are dereferenced below, so a status is given only when device and rate are
    // both known; otherwise inputs.status stays unset.
    if (f.view.audio.running_device && f.view.audio.running_rate)
        inputs.status = AudioStatus{*f.view.audio.running_device, f.view.audio.running_audio, *f.view.audio.running_rate,
                                    f.view.audio.running_frames, f.view.audio.heard_frames,
                                    f.view.audio.delay_unheld};
    show_settings_modal(f.context, inputs, f.actions);
}

void draw_save(Frame& f) {
    // The rack goes in by address, so this record points into the view and is good only while the
    // view lives.
    const CurrentRig rig{f.view.rig.name, static_cast<std::uint8_t>(f.view.rig.kind), f.view.rig.rigs, &f.view.rig.rack,
                         f.view.rig.unsaved};
    show_save_panel(f.context, rig, f.state, f.actions);
}

// ---- Layout

// A pane filled (when the fill is not clear) and its content placed inside the margins;
// the content is handed the pane's outer size, of which it takes its share.
void framed_pane(kit::Ui& pane, kit::Color fill, kit::Vec2 margin,
                 const std::function<void(kit::Ui&, float width, float height)>& content) {
    // Position and size are read before the cursor moves to the margin, so the fill covers the
    // whole pane and the content receives the outer size.
    const kit::Vec2 at = kit::cursor_position(pane);
    const float width = kit::available_width(pane);
    const float height = kit::available_height(pane);
    if (fill.a != 0) kit::Painter::current().fill_rect({at, {at.x + width, at.y + height}}, {}, fill);
    kit::set_cursor_position(pane, {at.x + margin.x, at.y + margin.y});
    content(pane, width, height);
}

// show_output is true when no right rail is drawn and false beside the rail, where
// draw_studio_rail_master is called instead.
void draw_rack_page(kit::Ui& pane, Frame& f, bool show_output) {
    framed_pane(pane, kit::Color::transparent(), {rack_page_margin_x, rack_page_margin_y},
                [&](kit::Ui& ui, float width, float height) {
                    draw_rack_page_pane(ui, width, height, [&](kit::Ui& page) {
                        rack_page_drag_cards(page, f.view, f.state, show_output, f.actions);
                    });
                });
}

// wide was decided from the whole central width, not from this area's own, so dragging the left
// split doesn't make the rail appear or vanish. When narrow, the stored rail width is left
// untouched and applies again once there is room.
void draw_right_part(kit::Ui& area, Frame& f, bool wide) {
    if (!wide) {
        draw_rack_page(area, f, true);
        return;
    }
    kit::TagMap tags;
    tags.emplace("zelko-panel-id", right_split_id);
    kit::Ui split_region(area, std::move(tags));
    // Measured before the split is drawn into the region, because the clamp after show needs the
    // full length shared by both panes.
    const float extent = kit::available_width(split_region);
    right_split.show(
        split_region, f.state.right_split_width,
        [&](kit::Ui& rail) {
            framed_pane(rail, f.theme.surface, {right_rail_margin_x, right_rail_margin_y},
                        [&](kit::Ui& ui, float width, float height) {
                            draw_right_rail(ui, width, height, [&](kit::Ui& inner) {
                                draw_studio_rail_master(inner, f.view, f.state, f.actions);
                            });
                        });
        },
        [&](kit::Ui& rest) { draw_rack_page(rest, f, false); });
    // Stores the width back within its limits, so a window that shrank or a value that isn't
    // finite doesn't carry over into the next frame.
    f.state.right_split_width = split_pane_width(right_split, f.state.right_split_width, extent);
}

void draw_central(kit::Ui& central, Frame& f) {
    const float width = kit::available_width(central);
    const CentralLayout layout = central_layout(width, f.view.hosted);
    // Cleared before the panes draw, so a flag left from the previous frame doesn't last until the
    // shortcuts are handled at the end of this one.
    f.state.text_focus = false;
    // Reached only when hosted and narrower than 760. The rail needs 1020 there, so layout.wide is
    // false as well and the rack page takes the whole area.
    if (!layout.show_side) {
        draw_right_part(central, f, layout.wide);
        return;
    }
    kit::TagMap tags;
    tags.emplace("zelko-panel-id", left_split_id);
    kit::Ui split_region(central, std::move(tags));
    left_split.show(
        split_region, f.state.left_split_width, [&](kit::Ui& side) { draw_side_column(side, f); },
        [&](kit::Ui& rest) { draw_right_part(rest, f, layout.wide); });
    f.state.left_split_width = split_pane_width(left_split, f.state.left_split_width, width);
}

// ---- Overlays

void draw_tuner_modal(Frame& f) {
    // The tuner modal belongs to the standalone window; when hosted it isn't drawn even if the
    // state says it is open.
    if (f.view.hosted || !f.state.tuner_open) return;
    const ModalTexts texts = f.chinese ? ModalTexts{"吉他半音调音器", "关闭", "高精度低 B 至高 E 频闪指针与参考定弦"}
                                       : ModalTexts{"Chromatic Guitar Tuner", "Close",
                                                    "Precision low-B to high-E strobe needle & reference tunings"};
    // The first argument counts the live input only while audio runs and the input is available;
    // demo playback is passed separately.
    const bool signal = tuner_signal(f.view.audio.running && !f.view.audio.input_unavailable, f.view.demo.playing,
                                     f.view.audio.not_running_text.has_value(), true);
    const kit::ModalFrame shown = kit::show_modal_dialog(tuner_modal_spec(texts), f.context, [&](kit::Ui& body) {
        draw_tuner_panel(body, f.view.tuner, f.state.tuning_reference, signal, false);
    });
    // The state isn't changed here. The modal goes away once the caller has applied the action and
    // tuner_open is false.
    if (shown.closed) app::queue_action(f.actions, app::actions::ShowTuner{false});
}

}  // namespace

app::FrameActions draw_shell(kit::Context& context, const app::AppView& view, app::UiState& state,
                             const ShellServices& services) {
    app::FrameActions actions;
    // The braces fill Frame in member order, so a new member must be added at the same place in
    // both. f.actions refers to the local list returned at the end.
    Frame f{context, view, state, actions, services, kit::context_theme(context), uses_chinese_text(context)};

    // 1. The window is transparent and undecorated: this fill is its background.
    shell_panel_frame(context, f.theme.dark);
    kit::Ui root(context);
    // 2. The undecorated window's resize edges and hairline.
    if (!view.hosted) {
        kit::window_controls_hit_test(context);
        kit::paint_root_hairline(context);
    }
    // 3. The menu titles' width, which the brand block leaves free.
    const float menu_width = menu_title_width(context, f.chinese);

    // 4. The title bar.
    TitleBarClicks clicks;
    const TitleBarPalette palette{f.theme.surface, f.theme.border};
    show_title_bar(root, palette, !view.hosted, [&](kit::Ui& bar, bool maximized) {
        title_bar_drag_area(bar, !view.hosted, maximized, services.title_drag, [&](kit::Ui& row) {
            draw_title_bar_content(row, clicks, view, state, actions, menu_width, !view.hosted, maximized,
                                   window_control_labels,
                                   [&](kit::Ui& bar, const app::AppView&, app::UiState& s, app::FrameActions& a) {
                                       draw_menu_bar(bar, menu_inputs(f), a, s);
                                   });
        });
        return std::uint8_t{0};
    });
    // The title bar only records clicks; they become actions once it has been drawn.
    // state.about_open is not set here, so the dialog waits until the action has been applied.
    if (clicks.about) app::queue_action(actions, app::actions::ShowAbout{true});
    // Quit is queued for the standalone window alone, since a hosted editor must not end the
    // host's process.
    if (clicks.close && !view.hosted) app::queue_action(actions, app::actions::Quit{});

    // 5. The deck, the status bar and the central area below the title bar.
    const kit::Vec2 screen = context.read_input().viewport.size;
    // Coordinates are window coordinates. The max keeps the bottom edge from rising above the top
    // when the window is shorter than the title bar.
    kit::child_area_show(root, body_id, {{0.0f, title_bar_height}, {screen.x, std::max(screen.y, title_bar_height)}},
                         [&](kit::Ui& body) {
                             draw_deck_row(body, f);
                             draw_status_bar(body, view);
                             const float top = title_bar_height + deck_height;
                             // Leaves 29 points for the status bar: a window 800 high puts the
                             // bottom at 771. In a window too short for that, the area shrinks to
                             // zero height instead of turning negative.
                             const float bottom = std::max(screen.y - status_bar_height, top);
                             kit::child_area_show(body, central_id, {{0.0f, top}, {screen.x, bottom}},
                                                  [&](kit::Ui& central) { draw_central(central, f); });
                         });

    // 6. and 7. The overlays, in order, and last the window shortcuts.
    draw_tuner_modal(f);
    show_about_dialog(context, state.about_open, view.rig.folder_text, view.hosted, actions);
    draw_settings(f);
    draw_save(f);
    confirm_dialog(context, state.pending, actions);
    show_toast_stack(context, view, state, actions);
    // Runs last so that it sees the state as the panes and overlays left it this frame.
    handle_global_shortcuts(context, view.hosted, view.rig.can_undo, view.rig.can_redo, state, actions);
    // Lets clocks advance without user input. With no running time the optional is empty and no
    // redraw is requested.
    if (const auto after = running_times_redraw_after(view)) context.request_redraw_after(*after);
    return actions;
}

}  // namespace tv::ui
