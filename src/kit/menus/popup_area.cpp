/*
 * Shows popups as framed ImGui windows and keeps their state in the context's temporary memory.
 * show_popup_area checks the open flag, closes on an outside press judged by last frame's
 * rectangles, and places the popup by the height measured when it was last shown.
 * show_floating_frame then runs the body and measures it again, so a first showing works from a
 * guess and a redraw corrects it. A nested popup runs inside its parent's body and adds to the
 * same rectangle list, which is why that list is read again after the body.
 */
#include "kit/menus/popup_area.hpp"

#include "kit/context.hpp"
#include "kit/layout/popup_presence.hpp"
#include "kit/ui.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <vector>

namespace tv::kit {

namespace {

const Id rects_id = root_id("zelko-popup-rects");

// The popups drawn in the previous frame and in this one, with their rectangles.
struct PopupRects {
    // The frame that `current` belongs to; rects_now shifts the lists when it is out of date.
    std::uint64_t frame = 0;
    std::vector<std::pair<Id, Rect>> previous;
    std::vector<std::pair<Id, Rect>> current;
};

// Returns a shifted copy without storing it; the caller must write it back to keep a change. A
// list written in frame 7 becomes `previous` when read in frame 8, but a first read in frame 9
// finds both lists empty.
PopupRects rects_now(const Context& ctx) {
    PopupRects r = ctx.read_temp<PopupRects>(rects_id).value_or(PopupRects{});
    if (r.frame != ctx.frame_number()) {
        // Only the frame just before counts: popups not drawn since are gone.
        if (r.frame + 1 == ctx.frame_number()) r.previous = std::move(r.current);
        else r.previous.clear();
        r.current.clear();
        r.frame = ctx.frame_number();
    }
    return r;
}

// The left and top edges belong to the rectangle, the right and bottom ones do not, so of two
// touching rectangles only one claims a point on the shared edge.
bool inside(Rect r, Vec2 p) { return p.x >= r.min.x && p.x < r.max.x && p.y >= r.min.y && p.y < r.max.y; }

// A primary press this frame outside every popup shown last frame and outside `anchor`.
bool pressed_outside(Context& ctx, const PopupRects& rects, Rect anchor) {
    for (const InputEvent& e : ctx.read_input().events) {
        const auto* b = std::get_if<PointerButtonEvent>(&e);
        if (b == nullptr || !b->pressed || b->button != PointerButton::Primary) continue;
        // A press on the anchor is left to the widget there, which can then toggle the popup
        // instead of reopening one just closed here.
        if (inside(anchor, b->position)) continue;
        // This frame's list is still being filled while popups are drawn, so only the previous one
        // is complete enough to judge by.
        const bool in_popup = std::any_of(rects.previous.begin(), rects.previous.end(),
                                          [&](const auto& p) { return inside(p.second, b->position); });
        if (!in_popup) return true;
    }
    return false;
}

}  // namespace

// An id that was never written counts as closed.
bool popup_is_open(const Context& context, Id popup) {
    return context.read_temp<bool>(popup.with("zelko-popup-open")).value_or(false);
}

void set_popup_open(Context& context, Id popup, bool open) {
    context.write_temp<bool>(popup.with("zelko-popup-open"), open);
}

// Closing a popup does not clear its rectangle here, so a result does not mean that the popup is
// open.
std::optional<Rect> popup_rect(const Context& context, Id popup) {
    return context.read_temp<Rect>(popup.with("zelko-popup-rect"));
}

// The walk starts at the region itself, so inside nested popups the innermost one is found.
std::optional<Id> enclosing_popup(const Ui& ui) {
    for (const Ui* region = &ui; region != nullptr; region = region->parent())
        if (const std::optional<Id> id = ui_tags_get<Id>(*region, "zelko-popup")) return id;
    return std::nullopt;
}

PopupFrame popup_frame(const KitTheme& theme) {
    PopupFrame f;
    f.fill = theme.raised;
    f.stroke = theme.border;
    f.stroke_width = 1.0f;
    f.radius = 10.0f;
    f.margin = 5.0f;
    f.shadow = theme.dark ? Shadow{with_alpha(Color::black(), 168), 0, 18, 44, 0}
                          : Shadow{with_alpha(Color::black(), 36), 0, 14, 36, 0};
    f.inner_highlight = with_alpha(Color::white(), theme.dark ? 24 : 150);
    return f;
}

std::optional<float> floating_frame_height(const Context& context, Id area) {
    return context.read_temp<float>(area.with("zelko-floating-height"));
}

float show_floating_frame(Ui& ui, Id area, Rect rect, const PopupFrame& frame, const std::function<void(Ui&)>& body,
                          FloatingOverflow overflow) {
    Context& ctx = ui.context();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const Vec2 at = rect.min;
    char name[48];
    // ImGui knows a window by its name, so the area's id keeps it the same window from frame to
    // frame. Two areas shown under one id would share a window.
    std::snprintf(name, sizeof name, "##zelko-popup-%016" PRIx64, area.value());
    ImGui::SetNextWindowPos(ImVec2(at.x, at.y));
    ImGui::SetNextWindowSize(ImVec2(rect.width(), rect.height()));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(frame.margin, frame.margin));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin(name, nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoNav |
                     ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoFocusOnAppearing);
    // Begin has already taken both values. Popping them before the body runs keeps them from
    // windows opened inside it.
    ImGui::PopStyleVar(2);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Repeated on every showing, so the frame drawn last is in front. A nested popup begins after
    // its parent and ends up above it.
    ImGui::BringWindowToDisplayFront(window);
    const Painter p = Painter::current();
    const CornerRadii radii = CornerRadii::same(static_cast<std::uint8_t>(std::lround(frame.radius)));
    // The frame lies on the window's edge and the shadow beyond it: outside the inner clip.
    p.push_clip_replacing({{0, 0}, {display.x, display.y}});
    if (frame.shadow.color.a > 0) paint_soft_shadow(p, rect, radii, frame.shadow);
    p.fill_rect(rect, radii, frame.fill);
    if (frame.stroke_width > 0.0f) p.stroke_rect(rect, radii, frame.stroke_width, frame.stroke, StrokeKind::Inside);
    p.pop_clip();

    // The body's whole height, from where it starts in `in` to the lowest item it placed.
    auto run_body = [&](ImGuiWindow* in) {
        const float top = in->DC.CursorPos.y;
        {
            Ui inner(ui, {});
            body(inner);
        }
        // Both positions shift with the scroll offset, so the difference is the full height
        // however far the body is scrolled.
        return in->DC.CursorMaxPos.y - top;
    };
    float content = 0.0f;
    if (overflow == FloatingOverflow::Scroll) {
        // A child inside the margins scrolls the body; its scroll bar is painted over the
        // frame, which the popup's own window would paint over.
        const ImVec2 room = ImGui::GetContentRegionAvail();
        // A child size of 0 would mean "all the remaining room" to ImGui and a negative one a
        // distance from the edge, so both sides stay at 1 or more.
        ImGui::BeginChild(imgui_id(area.with("zelko-floating-scroll")), ImVec2(std::max(room.x, 1.0f), std::max(room.y, 1.0f)),
                          false, ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoNav);
        content = run_body(ImGui::GetCurrentWindow());
        ImGui::EndChild();
    } else {
        content = run_body(window);
    }
    // Painted after the body, and again outside the inner clip, because it follows the frame's
    // edge rather than the margins.
    if (frame.inner_highlight.a > 0) {
        p.push_clip_replacing({{0, 0}, {display.x, display.y}});
        paint_inner_highlight(p, rect, radii, frame.inner_highlight);
        p.pop_clip();
    }
    ImGui::End();
    const float wanted = std::max(content, 0.0f) + 2.0f * frame.margin;
    ctx.write_temp<float>(area.with("zelko-floating-height"), wanted);
    return wanted;
}

Rect place_popup(const PopupArea& area, float height, Vec2 display, float scrollbar) {
    constexpr float gap_below = 4.0f;
    constexpr float gap_right = 2.0f;
    const Rect& anchor = area.anchor;
    float width = area.width;
    float h = std::max(height, 1.0f);
    Vec2 at;
    if (area.placement == PopupPlacement::Below) {
        at = {anchor.min.x, anchor.max.y + gap_below};
        const float below = display.y - at.y;
        const float above = anchor.min.y - gap_below;
        // On a screen 600 high with an anchor from 500 to 520, there are 76 points below and 496
        // above. A popup of 200 goes above at 296 and ends 4 short of the anchor; one of 700 is
        // cut to 496, starts at 0 and scrolls.
        if (h > below) {
            if (h <= above) {
                at.y = above - h;
            } else {
                // Too tall for either side: the roomier one, scrolled, never over the anchor.
                h = std::max(std::max(below, above), 1.0f);
                if (above > below) at.y = 0.0f;
                width += scrollbar;
            }
        }
    } else {
        // Raised by the margin, so that the popup's content, not its frame, starts level with the
        // anchor's top.
        at = {anchor.max.x + gap_right, anchor.min.y - area.frame.margin};
        if (at.x + width > display.x) at.x = anchor.min.x - width - gap_right;
        if (h > display.y) {
            h = std::max(display.y, 1.0f);
            width += scrollbar;
        }
        if (at.y + h > display.y) at.y = std::max(0.0f, display.y - h);
    }
    // Done last, so that width added for a scroll bar is counted. A popup wider than the screen
    // stays at the left edge and runs over on the right.
    at.x = std::max(0.0f, std::min(at.x, display.x - width));
    return Rect::from_size(at, {width, h});
}

std::optional<Rect> show_popup_area(Ui& ui, const PopupArea& area, const std::function<void(Ui&)>& body) {
    Context& ctx = ui.context();
    if (!popup_is_open(ctx, area.popup)) return std::nullopt;
    note_popup_open(ctx);
    PopupRects rects = rects_now(ctx);
    if (area.close_on_click_outside && pressed_outside(ctx, rects, area.anchor)) {
        // Nothing has been drawn yet, so the popup is gone in the same frame as the press.
        set_popup_open(ctx, area.popup, false);
        return std::nullopt;
    }

    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const Id size_id = area.popup.with("zelko-popup-height");
    // Before any measurement the guess is both margins plus 28: a margin of 5 gives 38.
    const float height = ctx.read_temp<float>(size_id).value_or(2.0f * area.frame.margin + 28.0f);
    const Rect rect = place_popup(area, height, {display.x, display.y}, ImGui::GetStyle().ScrollbarSize);
    // The rectangle is shorter than the wanted height only when place_popup cut it. The half point
    // keeps rounding from turning scrolling on.
    const FloatingOverflow overflow = rect.height() + 0.5f < height ? FloatingOverflow::Scroll : FloatingOverflow::Clip;

    const float content = show_floating_frame(ui, area.popup, rect, area.frame, [&](Ui& inner) {
        // Nested popups see which popup they are in.
        TagMap tags;
        tags.emplace("zelko-popup", area.popup);
        tags.emplace("zelko-panel-id", id_from_pair(area.popup, "panel"));
        Ui popup(inner, std::move(tags));
        body(popup);
    }, overflow) - 2.0f * area.frame.margin;

    // The whole body's height, also while the popup is cut to its room and scrolls.
    const float wanted = std::max(content, 0.0f) + 2.0f * area.frame.margin;
    // Changes of up to half a point are ignored, so redraws stop once the height has settled.
    if (std::abs(wanted - height) > 0.5f) {
        ctx.write_temp<float>(size_id, wanted);
        ctx.request_redraw();
    }
    ctx.write_temp<Rect>(area.popup.with("zelko-popup-rect"), rect);
    // Nested popups have written their own rectangles meanwhile.
    PopupRects now = rects_now(ctx);
    now.current.emplace_back(area.popup, rect);
    // The next frame's pressed_outside finds this rectangle in `previous`.
    ctx.write_temp(rects_id, std::move(now));
    return rect;
}

}  // namespace tv::kit
