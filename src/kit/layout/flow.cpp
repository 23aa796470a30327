#include "kit/layout/flow.hpp"

#include "kit/context.hpp"
#include "kit/ui.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace tv::kit {

namespace {

constexpr float extent_width_epsilon = 0.01f;
constexpr float extent_height_tolerance = 1.0f;

struct RowExtent {
    Vec2 size;
};

void fade_range(ImDrawList* list, int from, int to, float factor) {
    if (list == nullptr || !(factor < 1.0f)) return;
    const float f = std::isfinite(factor) ? std::clamp(factor, 0.0f, 1.0f) : 1.0f;
    for (int i = from; i < to; ++i) {
        ImU32& c = list->VtxBuffer[i].col;
        const auto a = static_cast<float>((c >> IM_COL32_A_SHIFT) & 0xFF);
        const auto faded = static_cast<ImU32>(std::lround(a * f));
        c = (c & ~IM_COL32_A_MASK) | (faded << IM_COL32_A_SHIFT);
    }
}

}  // namespace

Vec2 remembered_extent(const Ui& ui, Id key) {
    return ui.context().read_temp<RowExtent>(key.with("zelko-rtl-extent")).value_or(RowExtent{}).size;
}

Rect right_to_left(Ui& ui, Id key, float right_x, float center_y, const std::function<void(Ui&)>& content) {
    Context& ctx = ui.context();
    const Id extent_id = key.with("zelko-rtl-extent");
    const Vec2 known = ctx.read_temp<RowExtent>(extent_id).value_or(RowExtent{}).size;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 keep = window->DC.CursorPos;
    const ImVec2 keep_max = window->DC.CursorMaxPos;
    const float keep_line = window->DC.CurrLineSize.y;
    const float keep_prev_line = window->DC.PrevLineSize.y;
    // The content may take the row up to `right_x` in every pass: had its room followed
    // the place its last size gave it, a squeezed control could never grow back.
    const float room = std::max(right_x - keep.x, known.x);
    window->DC.CursorPos = ImVec2(right_x - known.x, center_y - known.y / 2.0f);
    ImGui::BeginGroup();
    {
        const RegionRightEdge edge(right_x - known.x + room);
        if (content) content(ui);
    }
    ImGui::EndGroup();
    const ImVec2 size = ImGui::GetItemRectSize();
    const Rect r{{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y},
                 {ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y}};
    window->DC.CursorPos = keep;
    window->DC.CursorMaxPos = ImVec2(std::max(keep_max.x, r.max.x), std::max(keep_max.y, r.max.y));
    window->DC.CurrLineSize.y = keep_line;
    window->DC.PrevLineSize.y = keep_prev_line;
    // The height only centres the row, and the content's own height moves with the place
    // it got (its parts snap to whole pixels): fed back to the last point it never settles,
    // so a frame is asked for only when the centre would be off by half a point or more.
    if (std::fabs(size.x - known.x) > extent_width_epsilon || std::fabs(size.y - known.y) >= extent_height_tolerance) {
        ctx.write_temp<RowExtent>(extent_id, {{size.x, size.y}});
        ctx.request_redraw();
    }
    return r;
}

Rect block_show(Ui& ui, float width, const std::function<void(Ui&)>& content) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::BeginGroup();
    {
        const RegionRightEdge edge(at.x + std::max(std::isfinite(width) ? width : 0.0f, 0.0f));
        if (content) content(ui);
    }
    ImGui::EndGroup();
    return {{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y}, {ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y}};
}

RegionRightEdge::RegionRightEdge(float right_x) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    content_max_ = window->ContentRegionRect.Max.x;
    work_max_ = window->WorkRect.Max.x;
    window->ContentRegionRect.Max.x = right_x;
    window->WorkRect.Max.x = right_x;
}

RegionRightEdge::~RegionRightEdge() {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    window->ContentRegionRect.Max.x = content_max_;
    window->WorkRect.Max.x = work_max_;
}

VertexFade::VertexFade(ImDrawList* list) : list_(list), start_(list != nullptr ? list->VtxBuffer.Size : 0) {}

void VertexFade::mark() { start_ = list_ != nullptr ? list_->VtxBuffer.Size : 0; }

void VertexFade::fade(float factor) const {
    if (list_ == nullptr) return;
    fade_range(list_, start_, list_->VtxBuffer.Size, factor);
}

void VertexFade::fade_all(ImDrawList* list, float factor) {
    if (list == nullptr) return;
    fade_range(list, 0, list->VtxBuffer.Size, factor);
}

}  // namespace tv::kit
