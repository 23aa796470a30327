/*
 * Runs caller content inside ImGui child windows or groups and reports the covered rectangle as a
 * hover response. The status bar and the resizable panel take their rectangle from an edge of the
 * window's work area and then put the layout cursor back, while the other regions take room at the
 * cursor. Framed regions run their content first and paint the frame afterwards, because its
 * height is known only once the content is measured. The context's temporary memory carries the
 * dragged panel size and the measured scroll height from one frame to the next.
 */
#include "kit/chrome/panels.hpp"

#include "kit/context.hpp"
#include "kit/controls/interact.hpp"
#include "kit/layout/flow.hpp"
#include "kit/ui.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace tv::kit {

namespace {

// The dragged extent: a width for Left and Right panels, a height for Top and Bottom ones.
struct PanelSize {
    float size = 0.0f;
};

// The last content height stored by scroll_region_show, which sizes its next child window from it.
struct ContentHeight {
    float height = 0.0f;
};

TagMap panel_tags(Id id) {
    TagMap tags;
    tags.emplace("zelko-panel-id", id);
    return tags;
}

Response hover_response(Ui& ui, Id id, Rect r) { return sense_rect(ui, id, r, Sense::Hover).response; }

}  // namespace

Response status_bar_panel_show(Ui& ui, const BottomPanelOptions& options, const PanelFrame& frame,
                               const std::function<void(Ui&)>& content) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImRect work = window->WorkRect;
    const float h = std::max(options.height, 0.0f);
    const Rect r{{work.Min.x, work.Max.y - h}, {work.Max.x, work.Max.y}};
    // Both positions are restored at the end, so the bar neither moves the layout that follows nor
    // enlarges the window's measured content.
    const ImVec2 keep = window->DC.CursorPos;
    const ImVec2 keep_max = window->DC.CursorMaxPos;
    // Painted before the child begins; the child has no background of its own, so this fill shows
    // behind the content.
    Painter::current().fill_rect(r, frame.radii, frame.fill);
    ImGui::SetCursorScreenPos(ImVec2(r.min.x + frame.margin_left, r.min.y + frame.margin_top));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    // ImGui reads a child size of zero as all the remaining room and a negative one as a distance
    // from the far edge, so both extents are held at 1 or more. A height of 29 with margins of 4
    // above and below gives a child 21 high.
    ImGui::BeginChild(imgui_id(options.id),
                      ImVec2(std::max(r.width() - frame.margin_left - frame.margin_right, 1.0f),
                             std::max(h - frame.margin_top - frame.margin_bottom, 1.0f)),
                      false, ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    {
        Ui inner(ui, panel_tags(options.id));
        if (content) content(inner);
    }
    ImGui::EndChild();
    ImGui::PopStyleVar();
    window->DC.CursorPos = keep;
    window->DC.CursorMaxPos = keep_max;
    return hover_response(ui, options.id.with("panel"), r);
}

float resizable_panel_size(const Context& ctx, const ResizablePanel& panel) {
    // std::clamp needs its low bound not to exceed the high one. If the limits are crossed, the
    // maximum wins: min 300 and max 200 give a size of 200.
    const float lo = std::min(panel.min_size, panel.max_size);
    // The stored value is clamped on reading and not rewritten, so changed limits apply at once
    // and a wider limit brings the dragged size back.
    const float stored = ctx.read_temp<PanelSize>(panel.id.with("resize")).value_or(PanelSize{panel.default_size}).size;
    return std::clamp(stored, lo, panel.max_size);
}

Response panel_show_resizable(Ui& ui, const ResizablePanel& panel, const std::function<void(Ui&)>& content) {
    Context& ctx = ui.context();
    const Id size_id = panel.id.with("resize");
    const float lo = std::min(panel.min_size, panel.max_size);
    // This size is used for the whole of the current frame; a drag handled below is stored and
    // shows on the next call.
    float size = resizable_panel_size(ctx, panel);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImRect work = window->WorkRect;
    const bool horizontal = panel.side == PanelSide::Left || panel.side == PanelSide::Right;
    Rect r;
    switch (panel.side) {
        case PanelSide::Left: r = {{work.Min.x, work.Min.y}, {work.Min.x + size, work.Max.y}}; break;
        case PanelSide::Right: r = {{work.Max.x - size, work.Min.y}, {work.Max.x, work.Max.y}}; break;
        case PanelSide::Top: r = {{work.Min.x, work.Min.y}, {work.Max.x, work.Min.y + size}}; break;
        case PanelSide::Bottom: r = {{work.Min.x, work.Max.y - size}, {work.Max.x, work.Max.y}}; break;
    }
    const ImVec2 keep = window->DC.CursorPos;
    const ImVec2 keep_max = window->DC.CursorMaxPos;
    ImGui::SetCursorScreenPos(ImVec2(r.min.x, r.min.y));
    ImGui::BeginChild(imgui_id(panel.id), ImVec2(r.width(), r.height()), false, ImGuiWindowFlags_NoBackground);
    {
        Ui inner(ui, panel_tags(panel.id));
        if (content) content(inner);
    }
    ImGui::EndChild();
    // The handle: 6 points across the inner edge.
    Rect handle;
    // The strip straddles the edge: a Left panel spanning x = 0 to 240 has its handle from 237 to
    // 243.
    switch (panel.side) {
        case PanelSide::Left: handle = {{r.max.x - 3, r.min.y}, {r.max.x + 3, r.max.y}}; break;
        case PanelSide::Right: handle = {{r.min.x - 3, r.min.y}, {r.min.x + 3, r.max.y}}; break;
        case PanelSide::Top: handle = {{r.min.x, r.max.y - 3}, {r.max.x, r.max.y + 3}}; break;
        case PanelSide::Bottom: handle = {{r.min.x, r.min.y - 3}, {r.max.x, r.min.y + 3}}; break;
    }
    // A drag keeps going while the pointer has left the thin handle.
    ImGui::KeepAliveID(imgui_id(size_id));
    const Allocation h = sense_rect(ui, size_id, handle, Sense::Click);
    if (h.response.hovered || h.held) ImGui::SetMouseCursor(horizontal ? ImGuiMouseCursor_ResizeEW : ImGuiMouseCursor_ResizeNS);
    if (h.held) {
        const ImVec2 d = ImGui::GetIO().MouseDelta;
        float delta = horizontal ? d.x : d.y;
        // Right and Bottom panels grow toward smaller coordinates. Moving the pointer 5 points
        // left gives a delta of -5, which widens a Right panel from 240 to 245.
        if (panel.side == PanelSide::Right || panel.side == PanelSide::Bottom) delta = -delta;
        // A NaN would pass through the clamp and, once stored, come back on every later read.
        if (std::isfinite(delta) && delta != 0.0f) {
            // Clamping each step drops movement past a limit, so the size changes again as soon as
            // the pointer turns back.
            size = std::clamp(size + delta, lo, panel.max_size);
            ctx.write_temp<PanelSize>(size_id, {size});
        }
    }
    window->DC.CursorPos = keep;
    window->DC.CursorMaxPos = keep_max;
    return hover_response(ui, panel.id.with("panel"), r);
}

Response scroll_region_show(Ui& ui, Id id, float max_height, const std::function<void(Ui&)>& content) {
    Context& ctx = ui.context();
    const Id measured_id = id.with("zelko-scroll-content");
    // An infinite or NaN height becomes a very large finite limit, because the child window needs
    // a real size.
    const float max_h = std::max(std::isfinite(max_height) ? max_height : 1e6f, 1.0f);
    // With no measurement yet the region opens at its full limit. For a limit of 300 and content
    // 120 high, the first frame is 300 high, stores 120 and asks for a redraw, and the next frame
    // is 120 high. Content 500 high stores 500 but stays clamped to 300 and scrolls.
    const float known = ctx.read_temp<ContentHeight>(measured_id).value_or(ContentHeight{max_h}).height;
    const float h = std::clamp(known, 1.0f, max_h);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    ImGui::BeginChild(imgui_id(id), ImVec2(w, h), false, ImGuiWindowFlags_NoBackground);
    // The group makes the whole content one item, so its rectangle gives the full height,
    // including what is scrolled out of view.
    ImGui::BeginGroup();
    {
        Ui inner(ui, {});
        if (content) content(inner);
    }
    ImGui::EndGroup();
    const float measured = ImGui::GetItemRectSize().y;
    ImGui::EndChild();
    // Differences of up to half a point are ignored; otherwise tiny changes in measurement could
    // keep asking for frames.
    if (std::fabs(measured - known) > 0.5f) {
        ctx.write_temp<ContentHeight>(measured_id, {measured});
        ctx.request_redraw();
    }
    return hover_response(ui, id.with("region"), Rect::from_size({at.x, at.y}, {w, h}));
}

Response sized_region_show(Ui& ui, Id id, Vec2 size, const std::function<void(Ui&)>& content) {
    const float w = std::max(std::isfinite(size.x) ? size.x : 1.0f, 1.0f);
    const float h = std::max(std::isfinite(size.y) ? size.y : 1.0f, 1.0f);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::BeginChild(imgui_id(id), ImVec2(w, h), false,
                      ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    // Popped before the content runs, so windows opened by the content get the usual padding.
    ImGui::PopStyleVar();
    {
        Ui inner(ui, panel_tags(id));
        if (content) content(inner);
    }
    ImGui::EndChild();
    return hover_response(ui, id.with("region"), Rect::from_size({at.x, at.y}, {w, h}));
}

Response framed_region_show(Ui& ui, const PanelFrame& frame, const std::function<void(Ui&)>& content) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImDrawListSplitter split;
    // Content goes to channel 1 and the frame, painted later, to channel 0; the merge puts channel
    // 0 underneath.
    split.Split(dl, 2);
    split.SetCurrentChannel(dl, 1);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(at.x + frame.margin_left, at.y + frame.margin_top));
    // An outer width of 200 with side margins of 10 leaves 180. Without a width this is 0 and the
    // content alone decides.
    const float inner_w = frame.width ? std::max(*frame.width - frame.margin_left - frame.margin_right, 0.0f) : 0.0f;
    ImGui::BeginGroup();
    {
        // The optional sets a right edge only when a width is given, and drops it at the end of
        // this block, after the content has run.
        std::optional<RegionRightEdge> edge;
        if (frame.width) edge.emplace(at.x + frame.margin_left + inner_w);
        Ui inner(ui, {});
        if (content) content(inner);
    }
    ImGui::EndGroup();
    const ImVec2 size = ImGui::GetItemRectSize();
    // Content wider than the requested width widens the frame: 210 points of content in an inner
    // width of 180, with margins of 10, give a frame 230 wide.
    const float content_w = std::max(size.x, inner_w);
    const Rect r = Rect::from_size(
        {at.x, at.y}, {content_w + frame.margin_left + frame.margin_right, size.y + frame.margin_top + frame.margin_bottom});
    split.SetCurrentChannel(dl, 0);
    const Painter painter(dl);
    painter.fill_rect(r, frame.radii, frame.fill);
    if (frame.stroke.a != 0 && frame.stroke_width > 0.0f)
        painter.stroke_rect(r, frame.radii, frame.stroke_width, frame.stroke, StrokeKind::Inside);
    split.Merge(dl);
    // The content has already moved the cursor, so it goes back to the corner and the whole frame,
    // margins included, is allocated as a single item.
    ImGui::SetCursorScreenPos(at);
    const Allocation a = allocate(ui, id_from_pair(panel_id(ui), "zelko-framed"), {r.width(), r.height()}, Sense::Hover);
    return a.response;
}

Allocation full_width_frame_show(Ui& ui, Id id, const PanelFrame& frame, Color border, float border_width,
                                 const std::function<void(Ui&)>& content) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Never narrower than the two side margins, so the content's right edge cannot fall left of
    // its start.
    const float width = std::max(ImGui::GetContentRegionAvail().x, frame.margin_left + frame.margin_right);
    ImDrawListSplitter split;
    split.Split(dl, 2);
    split.SetCurrentChannel(dl, 1);
    ImGui::SetCursorScreenPos(ImVec2(at.x + frame.margin_left, at.y + frame.margin_top));
    ImGui::BeginGroup();
    {
        const RegionRightEdge edge(at.x + width - frame.margin_right);
        Ui inner(ui, {});
        if (content) content(inner);
    }
    ImGui::EndGroup();
    // Only the height follows the content; the width was fixed before the content ran.
    const float height = ImGui::GetItemRectSize().y + frame.margin_top + frame.margin_bottom;
    const Rect r = Rect::from_size({at.x, at.y}, {width, height});
    split.SetCurrentChannel(dl, 0);
    const Painter p(dl);
    p.fill_rect(r, frame.radii, frame.fill);
    if (border_width > 0.0f) p.stroke_rect(r, frame.radii, border_width, border, StrokeKind::Inside);
    split.Merge(dl);
    ImGui::SetCursorScreenPos(at);
    return allocate(ui, id, {width, height}, Sense::Hover);
}

}  // namespace tv::kit
