#include "screen_figures.hpp"

#include "studio_fixture.hpp"
#include "tv_test/alloc_counter.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

namespace tv::studio {
namespace {

// Once the draw list has grown to a frame of figures, painting them again allocates
// nothing: every mesh is built in place.
TEST(ScreenFigures, AFrameOfFiguresAllocatesNothingPastTheReserve) {
    test::HeadlessKit kit;
    std::size_t allocations = 1;
    std::size_t vertices = 0;
    for (int frame = 0; frame < 3; ++frame) {
        kit.time += 0.016;
        test::draw_frame(kit, kit::KitTheme::dark_preset(), {}, [&](kit::Ui&) {
            ImDrawList* list = ImGui::GetWindowDrawList();
            const kit::Painter painter(list);
            if (frame < 2) {
                test::paint_screen_figures(painter, 0.1f * frame);
                return;
            }
            const int before = list->VtxBuffer.Size;
            tv::test::AllocationCounter counter;
            test::paint_screen_figures(painter, 0.2f);
            allocations = counter.allocations();
            vertices = static_cast<std::size_t>(list->VtxBuffer.Size - before);
        });
    }
    EXPECT_GT(vertices, 21u * 96u * 4u);
    EXPECT_EQ(allocations, 0u);
}

}  // namespace
}  // namespace tv::studio
