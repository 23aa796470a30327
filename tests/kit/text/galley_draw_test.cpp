/*
 * Draws one laid-out line into the window's draw list and inspects the vertices that were added.
 * The galley is laid out between two frames, then drawn inside the second, where the window's draw
 * list is available. The vertex count, colour and extent together show that the glyphs came out
 * once and in place.
 */
#include "kit/context.hpp"
#include "kit/fonts/font_manager.hpp"
#include "kit/fonts/kit_fonts.hpp"
#include "kit/text/galley_draw.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>

namespace tv::kit {
namespace {

TEST(GalleyDraw, GlyphQuadsLandInsideTheGalleysRectangleInItsColour) {
    Context context;
    kit_font_definitions(context);
    FontManager& fonts = context.fonts();
    FrameInput input;
    input.viewport.size = {400.0f, 200.0f};
    context.run_frame(input, [](Context&) {});
    input.time = 1.0;
    const std::uint32_t colour = IM_COL32(10, 200, 30, 255);
    const Galley galley = layout_text(fonts, "Tape echo 關", FontId{14.0f, std::string(family_button)});
    const Vec2 at{40.0f, 50.0f};
    std::size_t vertices = 0;
    ImVec2 lo{FLT_MAX, FLT_MAX};
    ImVec2 hi{-FLT_MAX, -FLT_MAX};
    context.run_frame(input, [&](Context&) {
        ImDrawList* list = ImGui::GetWindowDrawList();
        // The list may already hold vertices from the window itself, so the loop below starts at
        // this index.
        const int before = list->VtxBuffer.Size;
        add_galley_to_draw_list(*list, fonts, galley, at, colour);
        add_galley_to_draw_list(*list, fonts, galley, at, IM_COL32(0, 0, 0, 0));  // invisible: nothing added
        for (int i = before; i < list->VtxBuffer.Size; ++i) {
            const ImDrawVert& v = list->VtxBuffer[i];
            EXPECT_EQ(v.col, colour);
            lo = ImVec2(std::min(lo.x, v.pos.x), std::min(lo.y, v.pos.y));
            hi = ImVec2(std::max(hi.x, v.pos.x), std::max(hi.y, v.pos.y));
        }
        vertices = static_cast<std::size_t>(list->VtxBuffer.Size - before);
    });
    // "Tape", "echo" and "關" make 4 + 4 + 1 = 9 glyphs, so 36 vertices. With none drawn, the
    // bounds checks below would still pass on their starting values.
    EXPECT_EQ(vertices, 4u * 9u);  // one quad per visible glyph; spaces draw none
    EXPECT_GE(lo.x, at.x - 1.0f);
    EXPECT_GE(lo.y, at.y - 1.0f);
    EXPECT_LE(hi.x, at.x + galley.width() + 1.0f);
    EXPECT_LE(hi.y, at.y + galley.height() + 1.0f);
}

}  // namespace
}  // namespace tv::kit
