/*
 * Checks how a region's cursor advances past items and gaps, where an overlay area lands, and that
 * painting short paths needs no heap allocation. Every check runs inside real frames of a
 * HeadlessKit. The overlay and painter tests repeat their frame three times and judge the values
 * left by the last one.
 */
#include "kit/layout/region_cursor.hpp"

#include "kit/controls/interact.hpp"
#include "kit/ui.hpp"
#include "../kit_fixture.hpp"
#include "tv_test/alloc_counter.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <array>
#include <vector>

namespace tv::kit {
namespace {

TEST(RegionCursor, SpaceCursorAndClip) {
    test::HeadlessKit kit;
    kit.frame({}, [&](Context& ctx) {
        Ui ui(ctx);
        set_cursor_position(ui, {30, 40});
        EXPECT_EQ(cursor_position(ui), (Vec2{30, 40}));
        const float spacing = ImGui::GetStyle().ItemSpacing.y;
        EXPECT_EQ(item_spacing(ui), (Vec2{ImGui::GetStyle().ItemSpacing.x, spacing}));
        const float height_before = available_height(ui);
        allocate(ui, root_id("a"), {10, 10}, Sense::Hover);
        const float after_item = cursor_position(ui).y;
        // An item uses up its height plus one item spacing: from y = 40, a 10 high item leaves the
        // cursor at 50 + spacing.
        EXPECT_FLOAT_EQ(available_height(ui), height_before - 10.0f - spacing);
        EXPECT_FLOAT_EQ(after_item, 50.0f + spacing);
        add_space(ui, 5.0f);
        EXPECT_FLOAT_EQ(cursor_position(ui).y, after_item + 5.0f);
        // Negative space is ignored; the cursor does not move back up.
        add_space(ui, -3.0f);
        EXPECT_FLOAT_EQ(cursor_position(ui).y, after_item + 5.0f);
        set_cursor_position(ui, {30, cursor_position(ui).y});
        allocate(ui, root_id("b"), {10, 10}, Sense::Hover);
        // Item b starts at x = 30 and is 10 wide, so a gap of 4 puts the cursor at 44.
        same_line(ui, 4.0f);
        EXPECT_FLOAT_EQ(cursor_position(ui).x, 44.0f);
        const Rect clip = region_clip_rect(ui);
        EXPECT_LE(clip.min.x, 0.0f + 1.0f);
        EXPECT_GE(clip.max.x, 799.0f);
    });
}

TEST(RegionCursor, OverlayAreaSitsWhereAskedAndTakesNoPointer) {
    test::HeadlessKit kit;
    Rect area;
    Response inside;
    for (int i = 0; i < 3; ++i) {
        kit.frame({PointerMoved{{110, 60}}}, [&](Context& ctx) {
            Ui ui(ctx);
            area = overlay_area(ui, root_id("pill"), {100, 50}, [&](Ui& region) {
                inside = allocate(region, root_id("pill-body"), {118, 22}, Sense::Click).response;
            });
        });
    }
    EXPECT_EQ(area.min, (Vec2{100, 50}));
    EXPECT_FLOAT_EQ(area.width(), 118.0f);
    // The pointer at {110, 60} lies within the body, which spans {100, 50} to {218, 72}, so a
    // missing hover means the overlay lets the pointer through.
    EXPECT_FALSE(inside.hovered);
}

TEST(PainterPaths, ShortPathsAllocateNothing) {
    test::HeadlessKit kit;
    // Starts at 1 so that a measurement that did not take place cannot pass as zero.
    std::size_t allocations = 1;
    std::size_t long_vertices = 0;
    std::array<Vec2, 40> ring;
    for (std::size_t i = 0; i < ring.size(); ++i) ring[i] = {100.0f + static_cast<float>(i), 100.0f + static_cast<float>(i % 2) * 5.0f};
    std::vector<Vec2> long_path(300);
    for (std::size_t i = 0; i < long_path.size(); ++i) long_path[i] = {static_cast<float>(i), 10.0f + static_cast<float>(i % 3)};
    for (int frame = 0; frame < 3; ++frame) {
        kit.frame({}, [&](Context&) {
            const Painter p = Painter::current();
            const auto paint = [&] {
                p.line({0, 0}, {20, 20}, 1.0f, Color::white());
                p.polyline(ring, true, 1.5f, Color::white());
                p.fill_convex(std::span(ring.data(), 12), Color::white());
            };
            // The first two frames paint uncounted, which lets Dear ImGui's buffers grow to the
            // needed size before the third is measured.
            if (frame < 2) {
                paint();
                return;
            }
            {
                tv::test::AllocationCounter counter;
                paint();
                allocations = counter.allocations();
            }
            // The long path is drawn after the counter's scope has ended; it is checked for being
            // drawn, not for its allocations.
            const int before = p.draw_list()->VtxBuffer.Size;
            p.polyline(long_path, false, 1.0f, Color::white());
            long_vertices = static_cast<std::size_t>(p.draw_list()->VtxBuffer.Size - before);
        });
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_GT(long_vertices, long_path.size());
}

}  // namespace
}  // namespace tv::kit
