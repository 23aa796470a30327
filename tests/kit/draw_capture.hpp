/*
 * Records the geometry a painting call adds to the current ImGui window, so tests can check its
 * colours and extent. capture_drawing notes the buffer sizes, runs the paint function and copies
 * what was appended into a DrawCapture.
 */
#pragma once

#include "kit/paint/color.hpp"
#include "kit/paint/painter.hpp"

#include <imgui.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace tv::kit::test {

// What one painting call added to the current window's draw list.
struct DrawCapture {
    std::vector<ImDrawVert> vertices;
    // Copied unchanged, so the values still count from the draw list's vertices and not from the
    // first captured one.
    std::vector<ImDrawIdx> indices;

    bool empty() const { return vertices.empty(); }
    // A vertex's colour as the kit writes it (premultiplied).
    static Color kit_color(const ImDrawVert& v) {
        const ImU32 c = v.col;
        // The channel order of ImU32 depends on the ImGui build, so the shift macros are used
        // instead of fixed positions.
        const auto ch = [&](int shift) { return static_cast<std::uint8_t>((c >> shift) & 0xFF); };
        return premultiply({ch(IM_COL32_R_SHIFT), ch(IM_COL32_G_SHIFT), ch(IM_COL32_B_SHIFT), ch(IM_COL32_A_SHIFT)});
    }
    static Color straight_color(const ImDrawVert& v) {
        const ImU32 c = v.col;
        const auto ch = [&](int shift) { return static_cast<std::uint8_t>((c >> shift) & 0xFF); };
        return {ch(IM_COL32_R_SHIFT), ch(IM_COL32_G_SHIFT), ch(IM_COL32_B_SHIFT), ch(IM_COL32_A_SHIFT)};
    }
    // Bounds of the vertices at or above `min_alpha` (straight).
    Rect bounds(int min_alpha = 1) const {
        // Starts inside out so that the first accepted vertex sets both corners. If none
        // qualifies, the rectangle stays inverted, with max below min.
        Rect r{{std::numeric_limits<float>::max(), std::numeric_limits<float>::max()},
               {std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest()}};
        for (const ImDrawVert& v : vertices) {
            if (straight_color(v).a < min_alpha) continue;
            r.min = {std::min(r.min.x, v.pos.x), std::min(r.min.y, v.pos.y)};
            r.max = {std::max(r.max.x, v.pos.x), std::max(r.max.y, v.pos.y)};
        }
        return r;
    }
};

template <typename F>
DrawCapture capture_drawing(F&& paint) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    // Needs a window in progress, and paint must draw to this same list. The data pointers are
    // read after painting, because growing the buffers can move them.
    const int v0 = list->VtxBuffer.Size;
    const int i0 = list->IdxBuffer.Size;
    paint(Painter(list));
    DrawCapture out;
    out.vertices.assign(list->VtxBuffer.Data + v0, list->VtxBuffer.Data + list->VtxBuffer.Size);
    out.indices.assign(list->IdxBuffer.Data + i0, list->IdxBuffer.Data + list->IdxBuffer.Size);
    return out;
}

}  // namespace tv::kit::test
