/*
 * Splits the available region into two panes with a draggable divider. The handle is sensed at the
 * old size, the input is turned into a new one, and panes and divider are then laid out with that,
 * so a drag shows in the same pass. Where a drag began is kept in the context's temporary store
 * under the handle's id. The size itself belongs to the caller and is written only when a drag or
 * double-click sets it, not when a small region limits it.
 */
#include "kit/controls/split_pane.hpp"

#include "kit/context.hpp"
#include "kit/ui.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace tv::kit {

namespace {

bool horizontal(SplitSide side) { return side == SplitSide::Left || side == SplitSide::Right; }
// True when moving toward larger coordinates enlarges the primary pane; for the other sides the
// drag distance is negated.
bool grows_forward(SplitSide side) { return side == SplitSide::Left || side == SplitSide::Top; }

struct SplitRects {
    Rect primary;
    Rect handle;
    Rect secondary;
};

// For Left, a region from 0 to 500 with size 200 and thickness 8 gives the primary 0 to 200, the
// handle 200 to 208 and the secondary 208 to 500. For Right the primary is 300 to 500 and the
// handle 292 to 300. Size and thickness together must fit the region, which the limits see to.
SplitRects layout(Rect r, SplitSide side, float size, float thickness) {
    switch (side) {
        case SplitSide::Left:
            return {{r.min, {r.min.x + size, r.max.y}},
                    {{r.min.x + size, r.min.y}, {r.min.x + size + thickness, r.max.y}},
                    {{r.min.x + size + thickness, r.min.y}, r.max}};
        case SplitSide::Right:
            return {{{r.max.x - size, r.min.y}, r.max},
                    {{r.max.x - size - thickness, r.min.y}, {r.max.x - size, r.max.y}},
                    {r.min, {r.max.x - size - thickness, r.max.y}}};
        case SplitSide::Top:
            return {{r.min, {r.max.x, r.min.y + size}},
                    {{r.min.x, r.min.y + size}, {r.max.x, r.min.y + size + thickness}},
                    {{r.min.x, r.min.y + size + thickness}, r.max}};
        default:
            return {{{r.min.x, r.max.y - size}, r.max},
                    {{r.min.x, r.max.y - size - thickness}, {r.max.x, r.max.y - size}},
                    {r.min, {r.max.x, r.max.y - size - thickness}}};
    }
}

// Takes the position from the release event, as the pointer may have moved on since; of several
// releases the last counts.
std::optional<Vec2> last_primary_release(const InputState& input) {
    std::optional<Vec2> at;
    for (const InputEvent& e : input.events)
        if (const auto* b = std::get_if<PointerButtonEvent>(&e); b && b->button == PointerButton::Primary && !b->pressed)
            at = b->position;
    return at;
}

void pane(Ui& ui, Id id, Rect rect, const std::function<void(Ui&)>& content) {
    ImGui::SetCursorScreenPos(ImVec2(rect.min.x, rect.min.y));
    // ImGui reads a child size of 0 as "fill the rest", so an empty pane is given 1 point instead.
    if (ImGui::BeginChild(imgui_id(id), ImVec2(std::max(rect.width(), 1.0f), std::max(rect.height(), 1.0f)))) {
        TagMap tags;
        tags.emplace("zelko-panel-id", id);
        Ui child(ui, std::move(tags));
        if (content) content(child);
    }
    // ImGui requires EndChild even when BeginChild returned false.
    ImGui::EndChild();
}

}  // namespace

Id SplitPane::split_id(const Ui& ui) const { return id_with_index(panel_id(ui), id_salt); }

SplitLimits SplitPane::limits(double room) const {
    const double lo = min_primary;
    const double both = static_cast<double>(min_primary) + static_cast<double>(min_secondary);
    // When the minimums do not both fit, the room is shared in their ratio: 200 and 100 in a room
    // of 150 give the primary 100. Equal limits also pin the divider.
    if (room < both) {
        const auto share = static_cast<float>(both > 0.0 ? lo * room / both : 0.0);
        return {share, share};
    }
    // Keeps min from exceeding max, which std::clamp requires.
    const float hi = std::max(min_primary, static_cast<float>(room - min_secondary));
    return {std::min(min_primary, hi), hi};
}

float SplitPane::update_size(Ui& ui, const Allocation& handle, float& size, SplitLimits lim, float current) const {
    Context& ctx = ui.context();
    const InputState input = ctx.read_input();
    const Id key = handle.response.id.with("resize");
    // Ends the drag, so that a start position from before cannot be picked up again later.
    if (!ctx.window_focused() || !ui.enabled()) {
        ctx.remove<SplitDragState>(key);
        return current;
    }
    const bool axis_x = horizontal(side);
    if (handle.response.hovered && input.button_pressed(PointerButton::Primary) && input.interact_pointer) {
        const Vec2 at = *input.interact_pointer;
        // Later moves are measured from this start, not from the previous pass, so a pointer
        // dragged past a limit must come back to it before the divider follows again.
        ctx.write_temp<SplitDragState>(key, {axis_x ? at.x : at.y, current});
    }
    // Read before the removal below: the pass in which the button goes up still needs the start to
    // apply the final position.
    const std::optional<SplitDragState> drag = ctx.read_temp<SplitDragState>(key);
    const bool held = input.button_down(PointerButton::Primary);
    if (!held) ctx.remove<SplitDragState>(key);
    if (handle.response.double_clicked) {
        // The caller gets the plain default, while only the value used for this layout is clamped.
        size = default_size;
        return std::clamp(default_size, lim.min, lim.max);
    }
    if (!drag) return current;
    std::optional<Vec2> at;
    if (handle.held && held) {
        at = input.pointer;
    } else {
        // A press that ended as a click is no resize; other releases apply the point where the
        // button went up.
        if (handle.response.clicked) return current;
        at = last_primary_release(input);
    }
    if (!at) return current;
    float delta = (axis_x ? at->x : at->y) - drag->start_coordinate;
    if (!grows_forward(side)) delta = -delta;
    // From size 200, a move of 60 to the right gives 260 for Left and 140 for Right, before
    // clamping.
    const float candidate = std::clamp(drag->start_size + delta, lim.min, lim.max);
    if (candidate == current) return candidate;
    size = candidate;
    ctx.request_redraw();
    return candidate;
}

void SplitPane::show(Ui& ui, float& size, const std::function<void(Ui&)>& primary,
                     const std::function<void(Ui&)>& secondary) const {
    const KitTheme theme = current_theme(ui);
    const Id sid = split_id(ui);
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const Allocation whole = allocate(ui, sid, {std::max(avail.x, 0.0f), std::max(avail.y, 0.0f)}, Sense::Hover);
    const ImVec2 after = ImGui::GetCursorScreenPos();
    const Rect r = whole.rect;
    const float extent = horizontal(side) ? r.width() : r.height();
    // A region under 8 points becomes all divider and leaves no room for the panes.
    const float thickness = std::min(extent, 8.0f);
    const float room = extent - thickness;
    const SplitLimits lim = limits(room);
    // Clamped for this pass only: a size of 300 squeezed to 200 is back at 300 once the region
    // grows. NaN and infinities use the default.
    const float current = std::clamp(std::isfinite(size) ? size : default_size, lim.min, lim.max);
    const Allocation handle = sense_rect(ui, handle_id(ui), layout(r, side, current, thickness).handle, Sense::ClickAndFocus);
    const float next = update_size(ui, handle, size, lim, current);
    const SplitRects rects = layout(r, side, next, thickness);
    pane(ui, sid.with("primary"), rects.primary, primary);
    pane(ui, sid.with("secondary"), rects.secondary, secondary);
    split_pane_divider(*this, ui, handle, rects.handle, theme);
    // Back below the split without widening the content (SetCursorScreenPos would count
    // the item spacing as content and bring up a scroll bar).
    ImGui::GetCurrentWindow()->DC.CursorPos = after;
}

void split_pane_divider(const SplitPane& split, Ui&, const Allocation& handle, Rect rect, const KitTheme& theme) {
    const bool axis_x = horizontal(split.side);
    const bool hovered = handle.response.hovered;
    const bool dragged = handle.held;
    // Set before the visibility test, so a drag keeps its cursor even when the divider is clipped
    // away.
    if (hovered || dragged) ImGui::SetMouseCursor(axis_x ? ImGuiMouseCursor_ResizeEW : ImGuiMouseCursor_ResizeNS);
    if (!ImGui::IsRectVisible(ImVec2(rect.min.x, rect.min.y), ImVec2(rect.max.x, rect.max.y))) return;
    const bool active = hovered || dragged;
    const float width = active ? 1.5f : 1.0f;
    const Color line = dragged ? theme.accent : hovered ? lerp_color(theme.border, theme.accent, 0.55f) : theme.border;
    const Color grip = active ? theme.accent : lerp_color(theme.border, theme.text_muted, 0.35f);
    const float across = active ? 3.0f : 2.0f;
    const float along = active ? 26.0f : 14.0f;
    const Painter p = Painter::current();
    p.push_clip(rect);
    const Vec2 c = rect.center();
    if (axis_x) p.line({c.x, rect.min.y}, {c.x, rect.max.y}, width, line);
    else p.line({rect.min.x, c.y}, {rect.max.x, c.y}, width, line);
    // The grip runs along the divider: on a vertical line it is 2 by 14 at rest and 3 by 26 when
    // active.
    const Vec2 half = axis_x ? Vec2{across / 2, along / 2} : Vec2{along / 2, across / 2};
    p.fill_rect({{c.x - half.x, c.y - half.y}, {c.x + half.x, c.y + half.y}}, CornerRadii::same(2), grip);
    p.pop_clip();
}

}  // namespace tv::kit
