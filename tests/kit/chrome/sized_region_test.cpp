/*
 * Checks a region of fixed size and a scope that sets the item spacing for a while. Both act on
 * where the next item goes, so the tests place the cursor at a known point, allocate something and
 * read the cursor back. The checks run inside the frame callback, where the Ui exists.
 */
#include "kit/chrome/panels.hpp"
#include "kit/controls/interact.hpp"
#include "kit/layout/region_cursor.hpp"
#include "kit/ui.hpp"
#include "../kit_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tv::kit {
namespace {

TEST(KitSizedRegion, TakesExactlyItsSizeAndGivesItsContentThatRoom) {
    test::HeadlessKit kit;
    kit.frame({}, [&](Context& ctx) {
        Ui ui(ctx);
        set_cursor_position(ui, {20, 30});
        // Read from the Ui instead of being written as a number: the cursor ends at 30 + 90 plus
        // this gap.
        const float spacing = item_spacing(ui).y;
        Vec2 room{};
        // Starts as another id, so the match below proves that the content ran with the region as
        // its panel.
        Id inner_panel = root_id("none");
        Rect child;
        const Response r = sized_region_show(ui, root_id("box"), {150, 90}, [&](Ui& inner) {
            room = {available_width(inner), available_height(inner)};
            inner_panel = panel_id(inner);
            // Taller than the region: clipped, and the outer layout still moves by 90.
            child = allocate(inner, root_id("tall"), {40, 300}, Sense::Hover).rect;
        });
        EXPECT_EQ(r.rect, (Rect{{20, 30}, {170, 120}}));
        EXPECT_FLOAT_EQ(room.x, 150.0f);
        EXPECT_FLOAT_EQ(room.y, 90.0f);
        EXPECT_EQ(inner_panel, root_id("box"));
        EXPECT_EQ(child.min, (Vec2{20, 30}));
        EXPECT_FLOAT_EQ(cursor_position(ui).y, 120.0f + spacing);
        // Sizes that are no size give a 1-point region.
        const Response tiny = sized_region_show(ui, root_id("nan"), {NAN, -5}, nullptr);
        // A NaN width and a negative height both become 1, and a null content callback is
        // accepted.
        EXPECT_FLOAT_EQ(tiny.rect.width(), 1.0f);
        EXPECT_FLOAT_EQ(tiny.rect.height(), 1.0f);
    });
}

TEST(KitItemSpacingScope, SetsTheGapsForItsLifeOnly) {
    test::HeadlessKit kit;
    kit.frame({}, [&](Context& ctx) {
        Ui ui(ctx);
        const Vec2 before = item_spacing(ui);
        {
            const ItemSpacingScope scope(ui, {3, 7});
            EXPECT_EQ(item_spacing(ui), (Vec2{3, 7}));
            set_cursor_position(ui, {10, 10});
            allocate(ui, root_id("a"), {10, 10}, Sense::Hover);
            // 10 + 10 high + a gap of 7 gives 27.
            EXPECT_FLOAT_EQ(cursor_position(ui).y, 27.0f);
            same_line(ui, -1.0f);
            // A negative gap stands for the current spacing, so x is 10 + 10 + 3 = 23.
            EXPECT_FLOAT_EQ(cursor_position(ui).x, 23.0f);
            // Negative spacing is clamped to 0. The two scopes end in reverse order, so the outer
            // one restores last and the original gaps return.
            const ItemSpacingScope negative(ui, {-2, -2});
            EXPECT_EQ(item_spacing(ui), (Vec2{0, 0}));
        }
        EXPECT_EQ(item_spacing(ui), before);
    });
}

}  // namespace
}  // namespace tv::kit
