/*
 * Keeps a row of menu headings acting as one control, with its state held in the context's
 * temporary memory under ids derived from the bar. Each pass of menu_bar_navigation first uses the
 * heading list finished by the previous pass to handle pointer switches and arrow keys, then
 * stores an emptied list and runs the caller's drawing code, during which headings register
 * themselves. Afterwards it checks the early decisions against what was registered and saves the
 * list as complete. An open menu can hand over to a neighbour by leaving a keyboard target, which
 * that heading collects when it registers.
 */
#include "kit/menus/menu_bar.hpp"

#include "kit/context.hpp"
#include "kit/controls/interact.hpp"
#include "kit/menus/popup_area.hpp"
#include "kit/ui.hpp"

#include <algorithm>
#include <unordered_set>

namespace tv::kit {

namespace {

constexpr std::string_view bar_tag = "zelko-menu-bar";

std::vector<MenuNavItem> nav_items(const std::vector<MenuBarHeading>& headings) {
    std::vector<MenuNavItem> out;
    for (const MenuBarHeading& h : headings) out.push_back({h.id, h.enabled});
    return out;
}

// The result points into `headings`, so it holds only while that vector is unchanged; a missing id
// gives null.
const MenuBarHeading* find_heading(const std::vector<MenuBarHeading>& headings, std::optional<Id> id) {
    if (!id) return nullptr;
    const auto it = std::find_if(headings.begin(), headings.end(), [&](const MenuBarHeading& h) { return h.id == *id; });
    return it == headings.end() ? nullptr : &*it;
}

// Minimum edges count as inside and maximum edges do not, so two headings sharing an edge at x =
// 80 never both match.
bool inside(Rect r, Vec2 p) { return p.x >= r.min.x && p.x < r.max.x && p.y >= r.min.y && p.y < r.max.y; }

// Also true for an empty event list. A click or key in the same input makes it false, which leaves
// that input to the other handlers.
bool only_pointer_moves(const InputState& in) {
    return std::all_of(in.events.begin(), in.events.end(),
                       [](const InputEvent& e) { return std::holds_alternative<PointerMoved>(e); });
}

// Must match the id given to a heading's top-level popup, since open checks and closing find the
// popup through it alone.
Id popup_of(Id heading) { return heading.with("popup"); }

}  // namespace

Id menu_bar_nav_id(Id bar) { return bar.with("zelko-menu-bar-navigation"); }

std::optional<MenuBarNavState> read_menu_bar_navigation(const Context& context, Id bar) {
    return context.read_temp<MenuBarNavState>(menu_bar_nav_id(bar));
}

std::optional<std::vector<MenuBarHeading>> menu_bar_read_complete(const Context& context, Id bar) {
    return context.read_temp<std::vector<MenuBarHeading>>(menu_bar_nav_id(bar).with("complete"));
}

void write_menu_bar_navigation(Context& context, Id bar, std::optional<Id> keyboard_target) {
    context.update<MenuBarNavState>(menu_bar_nav_id(bar), [&](std::optional<MenuBarNavState> s) {
        MenuBarNavState state = s.value_or(MenuBarNavState{});
        state.keyboard_target = keyboard_target;
        return std::pair{state, 0};
    });
}

// Searches from the region outwards, so the nearest bar wins when bars are nested.
std::optional<Id> enclosing_bar(const Ui& ui) {
    for (const Ui* region = &ui; region != nullptr; region = region->parent())
        if (const std::optional<Id> id = ui_tags_get<Id>(*region, bar_tag)) return id;
    return std::nullopt;
}

// While the headings are being drawn this counts those registered so far, not the whole row.
std::size_t menu_bar_heading_count(const Context& context, Id bar) {
    const std::optional<MenuBarNavState> s = read_menu_bar_navigation(context, bar);
    return s ? s->headings.size() : 0;
}

bool menu_bar_register_heading(Context& context, Id bar, Id heading, bool enabled, Rect rect) {
    return context.update<MenuBarNavState>(menu_bar_nav_id(bar), [&](std::optional<MenuBarNavState> s) {
        MenuBarNavState state = s.value_or(MenuBarNavState{});
        state.headings.push_back({heading, enabled, rect});
        bool open = false;
        // The target is used up even by a disabled heading, so it cannot open unexpectedly once
        // enabled later.
        if (state.keyboard_target == heading) {
            state.keyboard_target.reset();
            open = enabled;
        }
        return std::pair{state, open};
    });
}

void menu_bar_collect_ids(Context& context, Id popup) {
    std::unordered_set<Id> visited;
    std::optional<Id> current = popup;
    // The visited set ends the walk if parent links form a loop. For C inside B inside A, it
    // records C as open in B, then B in A, and finally opens A's popup.
    while (current && visited.insert(*current).second) {
        const std::optional<Id> parent = read_menu_parent(context, *current);
        if (parent) menu_state_set(context, *parent, *current, std::nullopt);
        else set_popup_open(context, *current, true);
        current = parent;
    }
}

void menu_bar_keyboard_nav(Ui& ui, const MenuContext& menu, bool backwards) {
    if (!menu.bar) return;
    Context& ctx = ui.context();
    std::vector<MenuBarHeading> headings;
    // The complete list is preferred because the live one may be half filled: with two of five
    // headings registered, stepping right from the second would wrap to the first.
    if (auto complete = menu_bar_read_complete(ctx, *menu.bar)) headings = std::move(*complete);
    else if (auto state = read_menu_bar_navigation(ctx, *menu.bar)) headings = state->headings;
    Id from = menu.anchor;
    // A submenu's anchor is a row, which is not in the heading list, so the step starts from the
    // heading at the root of its chain.
    if (menu.parent)
        if (const std::optional<Id> root = read_menu_root_heading(ctx, *menu.parent)) from = *root;
    const std::optional<Id> next = menu_next_enabled_item(nav_items(headings), from, 2, backwards);
    if (!next) return;
    set_popup_open(ctx, popup_of(from), false);
    // If the neighbour has already registered in this pass, as when stepping left, the target
    // stays stored until it registers in the next one.
    write_menu_bar_navigation(ctx, *menu.bar, next);
    menu_focus_and_redraw(ctx, *next);
}

void menu_bar_navigation(Ui& ui, const std::function<void(Ui&)>& headings) {
    Context& ctx = ui.context();
    const Id bar = panel_id(ui);
    const Id nav = menu_bar_nav_id(bar);
    const std::uint64_t pass = ctx.cumulative_pass_number();
    MenuBarNavState state = read_menu_bar_navigation(ctx, bar).value_or(MenuBarNavState{});
    const std::vector<MenuBarHeading> known =
        menu_bar_read_complete(ctx, bar).value_or(std::vector<MenuBarHeading>{});
    std::vector<MenuBarHeading> previous = known;
    // Stored pass 7 is still current in pass 8 but not in pass 9: after a gap, old rectangles and
    // a pending refocus no longer apply.
    if (state.pass + 1 < pass) {
        previous.clear();
        state.reopened_heading.reset();
    } else if (state.reopened_heading) {
        const Id heading = *state.reopened_heading;
        state.reopened_heading.reset();
        if (popup_is_open(ctx, popup_of(heading)) && state.refocus) menu_focus_and_redraw(ctx, *state.refocus);
    }

    const InputState in = ctx.read_input();
    const bool moved = !in.pointer || !state.pointer || *in.pointer != *state.pointer;
    // Remembering the position means a repeated pass with an unmoved pointer does not attempt the
    // same switch again.
    state.pointer = in.pointer;

    state.switch_state = 2;
    state.switch_to.reset();
    state.switch_from.reset();
    if (moved && in.pointer && ui.enabled() && only_pointer_moves(in)) {
        const auto open_it = std::find_if(previous.begin(), previous.end(),
                                          [&](const MenuBarHeading& h) { return popup_is_open(ctx, popup_of(h.id)); });
        const auto hover_it = std::find_if(previous.begin(), previous.end(), [&](const MenuBarHeading& h) {
            return h.enabled && inside(h.rect, *in.pointer);
        });
        if (open_it != previous.end() && hover_it != previous.end() && open_it->id != hover_it->id) {
            state.switch_from = open_it->id;
            // Only pass index 0 switches before drawing; later passes wait until the target has
            // registered as enabled.
            if (ctx.pass_index() + 1 < 2) {
                set_popup_open(ctx, popup_of(open_it->id), false);
                // A leftover keyboard target would open a second menu beside the hovered one.
                state.keyboard_target.reset();
                set_popup_open(ctx, popup_of(hover_it->id), true);
                menu_focus_and_redraw(ctx, hover_it->id);
                state.switch_state = 1;
            } else {
                state.switch_state = 0;
            }
            state.switch_to = hover_it->id;
        }
    }

    const std::optional<Id> focused = ctx.focused_id();
    if (focused && find_heading(previous, focused)) {
        bool backwards = false;
        bool key = false;
        if (menu_consume_key(ctx, Key::ArrowLeft)) key = backwards = true;
        else if (menu_consume_key(ctx, Key::ArrowRight)) key = true;
        if (key) {
            ctx.cancel_focus_move();
            if (const std::optional<Id> next = menu_next_enabled_item(nav_items(previous), focused, 2, backwards)) {
                if (popup_is_open(ctx, popup_of(*focused))) {
                    set_popup_open(ctx, popup_of(*focused), false);
                    // Set on the local copy, because the write below would overwrite a target
                    // stored through write_menu_bar_navigation. With the menu closed, only focus
                    // moves.
                    state.keyboard_target = next;
                }
                menu_focus_and_redraw(ctx, *next);
            }
        }
    }

    state.headings.clear();
    state.pass = pass;
    // Must come before the headings run, since they append to the stored state; the separate
    // complete list stays readable meanwhile.
    ctx.write_temp(nav, state);

    TagMap tags;
    tags.emplace(std::string(bar_tag), bar);
    Ui bar_region(ui, std::move(tags));
    headings(bar_region);

    // Read afresh to pick up registrations and any keyboard target set while drawing; `state` is
    // out of date by now.
    MenuBarNavState after = read_menu_bar_navigation(ctx, bar).value_or(MenuBarNavState{});
    const MenuBarHeading* target = find_heading(after.headings, after.switch_to);
    if (after.switch_state == 1 && after.switch_to) {
        // The early switch relied on the previous list, so a target now disabled or gone is closed
        // again. The old menu returns only if its heading is still enabled and no other menu is
        // open, and the pass is discarded to draw it again.
        if (target == nullptr || !target->enabled) {
            set_popup_open(ctx, popup_of(*after.switch_to), false);
            const MenuBarHeading* old = find_heading(after.headings, after.switch_from);
            const bool other_open = std::any_of(after.headings.begin(), after.headings.end(), [&](const MenuBarHeading& h) {
                return popup_is_open(ctx, popup_of(h.id));
            });
            if (old != nullptr && old->enabled && !other_open) {
                menu_bar_collect_ids(ctx, popup_of(old->id));
                after.reopened_heading = old->id;
                after.refocus = focused;
                ctx.request_discard("menu hover target became disabled this pass");
                ctx.request_redraw();
            }
        }
    } else if (after.switch_state == 0 && target != nullptr && target->enabled && after.switch_from &&
               popup_is_open(ctx, popup_of(*after.switch_from))) {
        set_popup_open(ctx, popup_of(*after.switch_from), false);
        set_popup_open(ctx, popup_of(target->id), true);
        menu_focus_and_redraw(ctx, target->id);
    }
    ctx.write_temp(nav, after);
    ctx.write_temp(nav.with("complete"), after.headings);
}

}  // namespace tv::kit
