/*
 * Draws menu headings and submenu rows, and runs the keyboard handling of open menus. A heading
 * button turns clicks, keys and hovering into an open popup, then runs its body; the body empties
 * the row list, lets the rows register themselves, and moves focus using the finished list. Rows
 * find their menu through a tag on the enclosing regions. State is kept between frames in the
 * context's temporary memory, under ids derived from the popup's id. A top-level menu is open when
 * its popup is, a submenu when its parent's state names it.
 */
#include "kit/menus/menu.hpp"
#include "kit/menus/menu_bar_look.hpp"

#include "kit/access/widget_info.hpp"
#include "kit/chrome/scroll_into_view.hpp"
#include "kit/context.hpp"
#include "kit/controls/interact.hpp"
#include "kit/fields/paint_log.hpp"
#include "kit/menus/menu_bar.hpp"
#include "kit/menus/menu_row.hpp"
#include "kit/menus/popup_area.hpp"
#include "kit/ui.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace tv::kit {

namespace {

constexpr std::string_view menu_tag = "zelko-menu";

// A menu's open submenu and when the menu was last shown.
struct MenuState {
    // The popup id of the open submenu, not the id of its row. There is one slot, so opening a
    // submenu replaces its sibling.
    std::optional<Id> open_item;
    // The popup id of the menu that holds this one; empty for a top-level menu.
    std::optional<Id> parent;
    std::uint64_t shown_frame = 0;
};

Id menu_state_id(Id popup) { return popup.with("menu_state"); }

bool scrolled_this_frame(const Context& ctx) {
    for (const InputEvent& e : ctx.read_input().events)
        if (const auto* s = std::get_if<ScrollEvent>(&e); s != nullptr && (s->delta.x != 0.0f || s->delta.y != 0.0f))
            return true;
    return false;
}

void note_menu_shown(Context& ctx, Id popup, std::optional<Id> parent) {
    const std::uint64_t frame = ctx.frame_number();
    ctx.update<MenuState>(menu_state_id(popup), [&](std::optional<MenuState> s) {
        MenuState state = s.value_or(MenuState{});
        // A gap in the frames means the menu was closed in between, so its old submenu must not
        // reappear. Last shown in frame 10, it keeps the submenu in frame 11 and drops it in frame
        // 12.
        if (state.shown_frame + 1 < frame) state.open_item.reset();
        state.shown_frame = frame;
        state.parent = parent;
        // The second half of the pair is the result that update must return; it is not used here.
        return std::pair{state, 0};
    });
}

Rect square_at(Vec2 c, float side) { return {{c.x - side / 2, c.y - side / 2}, {c.x + side / 2, c.y + side / 2}}; }

}  // namespace

std::optional<MenuTag> enclosing_menu(const Ui& ui) {
    // Searches from the region outwards, so inside a submenu the submenu's own tag is found before
    // its parent's.
    for (const Ui* region = &ui; region != nullptr; region = region->parent())
        if (const std::optional<MenuTag> tag = ui_tags_get<MenuTag>(*region, menu_tag)) return tag;
    return std::nullopt;
}

// ---- Accessors

Id menu_nav_id(Id popup) { return popup.with("zelko-menu-navigation"); }

std::optional<MenuNavState> read_menu_navigation(const Context& context, Id popup) {
    return context.read_temp<MenuNavState>(menu_nav_id(popup));
}

void write_menu_navigation(Context& context, Id popup, InitialFocus focus) {
    // Leaves a focus request that the menu's body picks up when it next runs. Other fields, such
    // as the measured row width, keep their values.
    context.update<MenuNavState>(menu_nav_id(popup), [&](std::optional<MenuNavState> s) {
        MenuNavState state = s.value_or(MenuNavState{});
        state.keyboard_open = true;
        state.closed = false;
        state.initial_focus = focus;
        return std::pair{state, 0};
    });
}

void menu_navigation_reset(Context& context, Id popup) {
    context.update<MenuNavState>(menu_nav_id(popup), [&](std::optional<MenuNavState> s) {
        MenuNavState state = s.value_or(MenuNavState{});
        state.keyboard_open = false;
        // This flag is what stops a pointer resting on the row from reopening a submenu that was
        // closed by key.
        state.closed = true;
        return std::pair{state, 0};
    });
}

std::optional<Id> read_menu_root_heading(const Context& context, Id popup) {
    // Written by menu_keyboard_navigation each time the menu's body runs, so it is empty until
    // then.
    return context.read_temp<Id>(menu_nav_id(popup).with("root-heading"));
}

std::optional<Id> read_menu_open_item(const Context& context, Id menu_popup) {
    const std::optional<MenuState> s = context.read_temp<MenuState>(menu_state_id(menu_popup));
    // State from a menu not shown in this frame or the last is stale, and its submenu counts as
    // closed.
    if (!s || s->shown_frame + 1 < context.frame_number()) return std::nullopt;
    return s->open_item;
}

void menu_state_set(Context& context, Id menu_popup, std::optional<Id> open_item, std::optional<Id> parent) {
    const std::uint64_t frame = context.frame_number();
    context.update<MenuState>(menu_state_id(menu_popup), [&](std::optional<MenuState> s) {
        MenuState state = s.value_or(MenuState{});
        // A new state needs the current frame, since with a frame of 0 read_menu_open_item would
        // treat it as stale and the submenu would not open.
        if (!s) state.shown_frame = frame;
        state.open_item = open_item;
        // Passing no parent keeps the recorded one; it does not clear it.
        if (parent) state.parent = parent;
        return std::pair{state, 0};
    });
}

void menu_state_clear_if(Context& context, Id menu_popup, Id item) {
    context.update<MenuState>(menu_state_id(menu_popup), [&](std::optional<MenuState> s) {
        MenuState state = s.value_or(MenuState{});
        // Clears only its own entry, so a sibling opened in the meantime stays open.
        if (state.open_item == item) state.open_item.reset();
        return std::pair{state, 0};
    });
}

std::optional<Id> read_menu_parent(const Context& context, Id menu_popup) {
    const std::optional<MenuState> s = context.read_temp<MenuState>(menu_state_id(menu_popup));
    return s ? s->parent : std::nullopt;
}

// ---- Rows

float menu_nav_width(const Context& context, Id popup) {
    const std::optional<MenuNavState> s = read_menu_navigation(context, popup);
    // NaN means that no width has been measured yet.
    if (!s || std::isnan(s->row_width)) return menu_min_width;
    return std::max(s->row_width, menu_min_width);
}

void register_menu_in_navigation(Ui& ui, const Response& row, bool enabled) {
    const std::optional<MenuTag> menu = enclosing_menu(ui);
    if (!menu) return;
    Context& ctx = ui.context();
    const std::uint64_t pass = ctx.cumulative_pass_number();
    const Id nav = menu_nav_id(menu->menu.popup);
    // The update below dereferences the stored state, so there must be one.
    if (!ctx.read_temp<MenuNavState>(nav)) return;
    ctx.update<MenuNavState>(nav, [&](std::optional<MenuNavState> s) {
        MenuNavState state = std::move(*s);
        // Only a list started in this pass accepts rows. A row that registers twice in a pass
        // updates its enabled flag and keeps its place.
        if (state.pass == pass) {
            const auto it = std::find_if(state.items.begin(), state.items.end(), [&](const MenuNavItem& i) { return i.id == row.id; });
            if (it != state.items.end()) it->enabled = enabled;
            else state.items.push_back({row.id, enabled});
        }
        return std::pair{state, 0};
    });
    // A menu cut to its room scrolls the row that the keys moved to into view.
    const Id reveal = nav.with("zelko-menu-reveal");
    if (ctx.read_temp<Id>(reveal) == row.id) {
        scroll_into_view(ui, row.rect);
        // Removed once used, so that later frames do not keep scrolling back to this row.
        ctx.remove<Id>(reveal);
    }
}

void menu_nav_note_width(Ui& ui, float width) {
    if (!std::isfinite(width)) return;
    const std::optional<MenuTag> menu = enclosing_menu(ui);
    if (!menu) return;
    Context& ctx = ui.context();
    const std::uint64_t pass = ctx.cumulative_pass_number();
    const Id nav = menu_nav_id(menu->menu.popup);
    if (!ctx.read_temp<MenuNavState>(nav)) return;
    // The widest row of the pass is collected apart from the width in use, which stays the same
    // for all rows until the pass ends.
    ctx.update<MenuNavState>(nav, [&](std::optional<MenuNavState> s) {
        MenuNavState state = std::move(*s);
        if (state.pass == pass)
            state.row_width_this_pass = std::isnan(state.row_width_this_pass) ? width : std::max(state.row_width_this_pass, width);
        return std::pair{state, 0};
    });
}

std::optional<Id> menu_next_enabled_item(const std::vector<MenuNavItem>& items, std::optional<Id> current,
                                         std::uint8_t mode, bool backwards) {
    // Mode 0 picks the first enabled row, 2 steps from the current one, and other values pick the
    // last. Disabled rows are dropped beforehand, so stepping passes over them.
    std::vector<Id> ids;
    for (const MenuNavItem& i : items)
        if (i.enabled) ids.push_back(i.id);
    if (ids.empty()) return std::nullopt;
    if (mode == 0) return ids.front();
    if (mode != 2) return ids.back();
    const auto at = current ? std::find(ids.begin(), ids.end(), *current) : ids.end();
    // When focus is not on an enabled row, for instance still on the heading, stepping down enters
    // at the top and stepping up at the bottom.
    if (at == ids.end()) return backwards ? ids.back() : ids.front();
    const auto n = static_cast<std::ptrdiff_t>(ids.size());
    const std::ptrdiff_t k = at - ids.begin();
    // Wraps at both ends. With three rows, going back from index 0 gives (0 - 1 + 3) % 3 = 2, and
    // going on from 2 gives 0. Adding n first avoids a negative remainder.
    return ids[static_cast<std::size_t>(backwards ? (k - 1 + n) % n : (k + 1) % n)];
}

// ---- Focus and keys

void menu_request_focus(Context& context, Id id) {
    // Drops any focus move under way before asking for this id, so the two do not compete.
    context.cancel_focus_move();
    context.request_focus(id);
}

void menu_focus_and_redraw(Context& context, Id id) {
    menu_request_focus(context, id);
    context.request_redraw();
}

bool menu_consume_key(Context& context, Key key) { return context.consume_key(key, Modifiers::none()); }

// ---- Opening and closing

bool menu_item_key_activate(Ui& ui, const Allocation& button, bool in_menu, bool& open) {
    // Opens the popup from an arrow key while the button has focus. `open` is only ever set to
    // true, so a value set earlier by the caller stands. The result is true when focus should
    // start on the last row, which happens only for ArrowUp on a heading.
    Context& ctx = ui.context();
    if (!ui.enabled() || !ctx.window_focused() || !ctx.has_focus(button.response.id)) return false;
    // Inside a menu only ArrowRight is taken; up and down are left for the menu's own navigation,
    // which runs after its rows.
    if (in_menu) {
        if (menu_consume_key(ctx, Key::ArrowRight)) open = true;
        return false;
    }
    if (menu_consume_key(ctx, Key::ArrowUp)) {
        open = true;
        return true;
    }
    if (menu_consume_key(ctx, Key::ArrowDown)) open = true;
    return false;
}

void menu_item_activate(Ui& ui, const Allocation& button, bool in_menu, Id popup, std::optional<Id> parent, bool open) {
    if (!open) return;
    Context& ctx = ui.context();
    menu_focus_and_redraw(ctx, button.response.id);
    // A submenu is opened by naming it in its parent's state. The last argument is the parent's
    // own parent, left empty here so that it keeps its value.
    if (in_menu && parent) menu_state_set(ctx, *parent, popup, std::nullopt);
    else set_popup_open(ctx, popup, true);
}

void menu_bar_close(Ui& ui, const MenuContext& menu) {
    Context& ctx = ui.context();
    // Closes a single level: a submenu leaves its parent open. Focus then goes back to the button
    // that opened the menu.
    if (menu.parent) menu_state_clear_if(ctx, *menu.parent, menu.popup);
    else set_popup_open(ctx, menu.popup, false);
    menu_navigation_reset(ctx, menu.popup);
    menu_focus_and_redraw(ctx, menu.anchor);
}

void menu_nav_restore_focus(Ui& ui, Id popup, std::optional<Id> parent, bool keyboard_click, bool already_open) {
    // Records a keyboard-opened submenu as its parent's open one again, unless it has been closed
    // since. A key press on a submenu that was already open is left out. No focus is moved here.
    if (keyboard_click && already_open) return;
    Context& ctx = ui.context();
    const std::optional<MenuNavState> s = read_menu_navigation(ctx, popup);
    if (parent && s && s->keyboard_open && !s->closed) menu_state_set(ctx, *parent, popup, std::nullopt);
}

void paint_menu_focus_ring(Ui& ui, const Allocation& heading, const KitTheme& theme, bool already_open) {
    Context& ctx = ui.context();
    // The click that closes an open heading also gives up focus, so no ring is left behind. For
    // the same reason the ring below is withheld while the pointer is over the heading.
    if (already_open && heading.response.clicked) ctx.surrender_focus(heading.response.id);
    if (ctx.window_focused() && ctx.has_focus(heading.response.id) && !heading.response.hovered && heading.visible)
        Painter::current().stroke_rect(heading.rect.expand(-0.75f), CornerRadii::same(5), 1.0f, theme.accent_strong,
                                       StrokeKind::Middle);
}

void close_menu_chain(Ui& ui) {
    const std::optional<MenuTag> menu = enclosing_menu(ui);
    if (!menu) return;
    Context& ctx = ui.context();
    // Up the chain to the top-level menu, whose popup closes them all.
    MenuContext top = menu->menu;
    // Each tag found further out overwrites the previous one, so the loop ends with the outermost
    // menu.
    for (const Ui* region = &ui; region != nullptr; region = region->parent())
        if (const std::optional<MenuTag> tag = ui_tags_get<MenuTag>(*region, menu_tag)) top = tag->menu;
    set_popup_open(ctx, top.popup, false);
    menu_navigation_reset(ctx, top.popup);
    ctx.request_redraw();
}

// ---- The body of an open menu

void menu_keyboard_navigation(Ui& ui, const MenuContext& menu, const std::function<void(Ui&)>& rows) {
    // Works in two halves around the call to `rows`: before it the list and widths are reset,
    // after it the finished list decides where focus goes. Keys are handled last because the
    // target row is only known once all rows have registered.
    Context& ctx = ui.context();
    const Id nav = menu_nav_id(menu.popup);
    const std::optional<MenuNavState> before = ctx.read_temp<MenuNavState>(nav);
    // The width the rows use during this pass, kept for comparison with what they turn out to
    // need.
    const float width_in_force = before && !std::isnan(before->row_width) ? std::max(before->row_width, menu_min_width)
                                                                          : menu_min_width;
    // Taken out of the state before the rows run, and put back by keep_pending if this pass cannot
    // act on it.
    const InitialFocus pending = before ? before->initial_focus : InitialFocus::None;
    {
        MenuNavState state = before.value_or(MenuNavState{});
        state.items.clear();
        // Rows compare this number with the current pass before joining the list, so it must be
        // set before they run.
        state.pass = ctx.cumulative_pass_number();
        state.bar = menu.bar;
        state.row_width_this_pass = 0.0f;
        state.closed = false;
        state.initial_focus = InitialFocus::None;
        // Scrolling ends keyboard mode, after which menu_nav_restore_focus no longer holds a
        // submenu open.
        if (scrolled_this_frame(ctx)) state.keyboard_open = false;
        ctx.write_temp(nav, std::move(state));
    }
    Id root = menu.anchor;
    // A submenu takes over the root its parent recorded, so at any depth the stored id is that of
    // the top-level heading.
    if (menu.parent)
        if (const std::optional<Id> r = read_menu_root_heading(ctx, *menu.parent)) root = *r;
    ctx.write_temp<Id>(nav.with("root-heading"), root);

    // The body of an open submenu runs inside this call, so the innermost menu gets to take Escape
    // and the arrow keys before its parents.
    rows(ui);

    const std::optional<MenuNavState> after = ctx.read_temp<MenuNavState>(nav);
    const float new_width = after ? std::max(after->row_width_this_pass, menu_min_width) : menu_min_width;
    // The half-point tolerance keeps tiny rounding differences from causing endless redraws. If
    // the rows used 200 and the widest needs 230, then 230 is stored for the next pass.
    if (std::abs(new_width - width_in_force) > 0.5f) {
        ctx.update<MenuNavState>(nav, [&](std::optional<MenuNavState> s) {
            MenuNavState state = s.value_or(MenuNavState{});
            state.row_width = new_width;
            return std::pair{state, 0};
        });
        // A sizing pass can be repeated at once with the right width; otherwise the correction
        // waits for the next frame.
        if (ctx.is_sizing_pass()) ctx.request_discard("align menu row widths");
        else ctx.request_redraw();
    }
    auto keep_pending = [&] {
        ctx.update<MenuNavState>(nav, [&](std::optional<MenuNavState> s) {
            MenuNavState state = s.value_or(MenuNavState{});
            state.initial_focus = pending;
            return std::pair{state, 0};
        });
    };
    // A measuring or discarded pass must not use up keys or the focus request, which belong to the
    // pass that is kept.
    if (ctx.is_sizing_pass() || ctx.will_discard()) {
        keep_pending();
        return;
    }
    // Tested before the focus check below, so Escape closes the menu even when focus is on
    // something other than a row.
    if (menu_consume_key(ctx, Key::Escape)) {
        menu_bar_close(ui, menu);
        return;
    }
    const std::vector<MenuNavItem> items = after ? after->items : std::vector<MenuNavItem>{};
    const std::optional<Id> focused = ctx.focused_id();
    // The remaining keys belong to whatever else has focus, such as a row of an open submenu. The
    // anchor is let through because focus is still there just after opening.
    if (focused && *focused != menu.anchor &&
        std::none_of(items.begin(), items.end(), [&](const MenuNavItem& i) { return i.id == *focused; }))
        return;

    // Stepping forward is the default, which is why the ArrowDown branch only consumes its key.
    std::uint8_t mode = 2;
    bool backwards = false;
    if (pending != InitialFocus::None) {
        // The enum's number is passed on as the mode, so its values must match those tested in
        // menu_next_enabled_item.
        mode = static_cast<std::uint8_t>(pending);
    } else if (menu_consume_key(ctx, Key::Home)) {
        mode = 0;
    } else if (menu_consume_key(ctx, Key::End)) {
        mode = 1;
    } else if (menu_consume_key(ctx, Key::ArrowUp)) {
        backwards = true;
    } else if (menu_consume_key(ctx, Key::ArrowDown)) {
    } else if (menu_consume_key(ctx, Key::ArrowLeft)) {
        ctx.cancel_focus_move();
        // ArrowLeft goes back one level from a submenu, but in a top-level menu it is handed to
        // the bar.
        if (menu.parent) menu_bar_close(ui, menu);
        else menu_bar_keyboard_nav(ui, menu, true);
        return;
    } else if (menu_consume_key(ctx, Key::ArrowRight)) {
        ctx.cancel_focus_move();
        // Reached only if no focused submenu row took ArrowRight while the rows ran.
        menu_bar_keyboard_nav(ui, menu, false);
        return;
    } else {
        return;
    }
    ctx.cancel_focus_move();
    if (const std::optional<Id> target = menu_next_enabled_item(items, focused, mode, backwards)) {
        menu_focus_and_redraw(ctx, *target);
        // The target row reads this when it next registers and scrolls itself into view.
        ctx.write_temp<Id>(nav.with("zelko-menu-reveal"), *target);
    } else if (pending != InitialFocus::None) {
        // With no enabled row yet, the request waits for a later frame instead of being lost.
        keep_pending();
    }
}

// ---- A heading or submenu row with its popup

Response menu_heading_button(Ui& ui, std::string_view text, const std::function<void(Ui&)>& content, bool enabled) {
    // Runs in a fixed order: read the open state, lay out, gather reasons to open, store the
    // change, paint, then show the popup. Because the change is stored before the popup is shown,
    // a menu can appear in the frame of the click or key that opened it.
    Context& ctx = ui.context();
    const std::optional<MenuTag> outer = enclosing_menu(ui);
    const bool in_menu = outer.has_value();
    const std::optional<Id> bar = in_menu ? outer->menu.bar : enclosing_bar(ui);
    const KitTheme theme = current_theme(ui);
    // Button and popup are identified by panel and text, so texts within a panel must differ, and
    // changing a text starts with fresh state.
    const Id id = panel_id(ui).with("zelko-menu-button").with(text);
    const Id popup = id.with(in_menu ? "submenu" : "popup");
    const std::optional<Id> parent = in_menu ? std::optional<Id>(outer->menu.popup) : std::nullopt;
    // Read before any input is handled, so that a click is judged by the state the user saw.
    const bool already_open = in_menu ? read_menu_open_item(ctx, *parent) == popup : popup_is_open(ctx, popup);

    const std::optional<MenuBarLook> look = in_menu ? std::nullopt : menu_bar_look(ui);
    Ui region(ui, {});
    if (!enabled) region.set_enabled(false);
    // A heading disabled while its menu is open must close it, as the popup is only drawn for
    // enabled headings.
    if (!in_menu && !enabled) set_popup_open(ctx, popup, false);

    // Lay out: a row in a menu, a compact heading in a bar.
    Allocation a;
    if (in_menu) {
        const float natural = std::max(measure_text(text, 13.0f).x + 64.0f, 200.0f);
        // Reports the natural width, not the stretched one below; otherwise a menu that had once
        // grown could never become narrower.
        menu_nav_note_width(region, natural);
        const float width = std::max(natural, menu_nav_width(ctx, outer->menu.popup));
        a = allocate(region, id, {width, 28.0f}, Sense::ClickAndFocus);
        register_menu_in_navigation(region, a.response, region.enabled());
    } else {
        // The first heading starts the line, and only later ones are placed beside their
        // predecessor.
        if (bar && menu_bar_heading_count(ctx, *bar) > 0) ImGui::SameLine(0.0f, look ? look->spacing : 2.0f);
        const Vec2 ts = measure_text(text, 13.0f);
        const Vec2 size = look ? Vec2{ts.x + 2.0f * look->padding.x, std::max(look->height, ts.y + 2.0f * look->padding.y)}
                               : Vec2{ts.x + 16.0f, 24.0f};
        a = allocate(region, id, size, Sense::ClickAndFocus);
    }
    menu_row_widget_info(region, a.response, text, std::nullopt);

    bool open = false;
    // The bar can also ask for this heading to open, by returning true.
    if (!in_menu && bar && menu_bar_register_heading(ctx, *bar, id, region.enabled(), a.rect)) open = true;
    const bool keyboard_click = a.response.keyboard_activated && !a.response.clicked;
    const bool last = menu_item_key_activate(region, a, in_menu, open);
    if (region.enabled()) {
        // Clicking an open heading closes it, while clicking the row of an open submenu leaves it
        // open.
        if (a.response.clicked && !in_menu && already_open) {
            set_popup_open(ctx, popup, false);
        } else if (a.response.activated() && !already_open) {
            open = true;
        }
        // In a menu, resting the pointer on a submenu row opens it.
        if (in_menu && a.response.hovered && !already_open) {
            const std::optional<MenuNavState> sub = read_menu_navigation(ctx, popup);
            // A submenu closed by key ignores the resting pointer until a scroll happens.
            const bool closed_by_keys = sub && sub->closed && !scrolled_this_frame(ctx);
            if (!closed_by_keys) menu_state_set(ctx, *parent, popup, std::nullopt);
        }
    }
    // Must precede the popup's body below, which reads the focus request. Hovering does not set
    // `open`, so a submenu opened that way leaves focus where it is.
    if (open || (keyboard_click && !already_open))
        write_menu_navigation(ctx, popup, last ? InitialFocus::Last : InitialFocus::First);
    menu_item_activate(region, a, in_menu, popup, parent, open);
    consume_activation_keys(region, a.response);

    // Paint the button.
    const bool shown_open = in_menu ? read_menu_open_item(ctx, *parent) == popup : popup_is_open(ctx, popup);
    if (a.visible) {
        const Painter p = Painter::current();
        const Rect r = a.rect;
        const bool lit = region.enabled() && (a.response.hovered || shown_open || (in_menu && a.focused));
        // Disabled text halves each channel, alpha included; adding 0.5 rounds to the nearest
        // value, so 101 becomes 51.
        const Color fg = region.enabled() ? theme.text : Color{static_cast<std::uint8_t>(theme.text_muted.r * 0.5 + 0.5),
                                                               static_cast<std::uint8_t>(theme.text_muted.g * 0.5 + 0.5),
                                                               static_cast<std::uint8_t>(theme.text_muted.b * 0.5 + 0.5),
                                                               static_cast<std::uint8_t>(theme.text_muted.a * 0.5 + 0.5)};
        const Vec2 ts = measure_text(text, 13.0f);
        if (in_menu) {
            if (lit) p.fill_rect({{r.min.x + 4, r.min.y + 1}, {r.max.x - 4, r.max.y - 1}}, CornerRadii::same(6), theme.accent_wash);
            if (a.focused) p.stroke_rect(r.expand(-0.5f), CornerRadii::same(4), 1.0f, theme.accent, StrokeKind::Inside);
            paint_logged_text(p, {r.min.x + 30.0f, r.center().y - ts.y / 2}, text, 13.0f, fg, r);
            paint_logged_icon(icons::chevron_right, p, square_at({r.max.x - 14.0f, r.center().y}, 14.0f), theme.text_muted);
        } else if (look) {
            const bool hovered = region.enabled() && a.response.hovered;
            const Color fill = menu_bar_heading_fill(*look, hovered, region.enabled() && shown_open);
            if (fill.a != 0) p.fill_rect(r, CornerRadii::same(look->radius), fill);
            paint_logged_text(p, {r.center().x - ts.x / 2, r.center().y - ts.y / 2}, text, 13.0f, fg, r);
        } else {
            if (lit) p.fill_rect(r, CornerRadii::same(6), theme.accent_wash);
            paint_logged_text(p, {r.min.x + 8.0f, r.center().y - ts.y / 2}, text, 13.0f, fg, r);
        }
    }

    // A submenu closed from the keyboard stays closed under a resting pointer.
    bool show = shown_open;
    // A click, an opening or a scroll in this same frame takes precedence over the closed flag.
    if (in_menu && show && !open && !keyboard_click && !a.response.clicked && !scrolled_this_frame(ctx)) {
        const std::optional<MenuNavState> sub = read_menu_navigation(ctx, popup);
        if (sub && sub->closed) show = false;
    }
    if (show && region.enabled()) {
        PopupArea area;
        area.popup = popup;
        area.anchor = a.rect;
        area.placement = in_menu ? PopupPlacement::Right : PopupPlacement::Below;
        area.width = menu_nav_width(ctx, popup) + 12.0f;
        // A click in the parent menu lies outside the submenu, so only the top-level popup closes
        // on outside clicks.
        area.close_on_click_outside = !in_menu;
        // The submenu's own popup flag follows the parent's state in each frame it is shown.
        if (in_menu) set_popup_open(ctx, popup, true);
        // Has to run before the body, because nested rows ask for the open submenu and stale state
        // would answer that there is none.
        note_menu_shown(ctx, popup, parent);
        const MenuContext menu{id, popup, parent, bar};
        menu_popup_area(region, area, [&](Visuals& style) { style_menu_popup(style, theme); }, [&](Ui& body) {
            TagMap tags;
            // Rows called from `content` find their menu through this tag, so it must be on the
            // region passed to them.
            tags.emplace(std::string(menu_tag), MenuTag{menu});
            store_menu_config(tags, MenuConfig{});
            Ui menu_region(body, std::move(tags));
            menu_keyboard_navigation(menu_region, menu, content);
        });
        // The popup may have been closed while its body ran, for example by Escape or a chosen
        // row; the navigation state is then marked closed too.
        if (!in_menu && !popup_is_open(ctx, popup)) menu_navigation_reset(ctx, popup);
    }
    // Comes after the body so that a submenu closed there by key is seen as closed and not
    // recorded as open again.
    if (in_menu && show) menu_nav_restore_focus(region, popup, parent, keyboard_click, already_open);
    if (!in_menu && !popup_is_open(ctx, popup)) paint_menu_focus_ring(region, a, theme, already_open);
    return a.response;
}

}  // namespace tv::kit
