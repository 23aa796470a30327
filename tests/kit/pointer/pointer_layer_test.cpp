/*
 * Draws floating frames and overlays and checks what the kit can tell about them: which layer lies
 * under a point, and how tall a floating frame's content wants to be. The layer test runs three
 * frames on one context, because sizes and places carry over from one frame to the next. The
 * height test reads the remembered value before and after the frame that sets it.
 */
#include "../kit_fixture.hpp"

#include "kit/controls/interact.hpp"
#include "kit/layout/region_cursor.hpp"
#include "kit/menus/popup_area.hpp"
#include "kit/pointer/pointer_layer.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"

#include <gtest/gtest.h>

namespace tv::kit {
namespace {

using test::HeadlessKit;

// A floating frame at (100, 100) 200 × 120, a tooltip-layer overlay at (500, 300) and the
// page everywhere else; the layers are asked after everything was drawn, and before, in
// the next frame (where the floating windows count with their last place).
TEST(KitPointerLayer, TellsThePageFromFloatingWindowsAndTooltips) {
    HeadlessKit kit;
    // The near edge belongs to the floating frame and the far edge does not: x runs from 100 up to
    // but not including 300, so 299 is inside and 300 is the page.
    struct Case {
        Vec2 at;
        PointerLayer layer;
    } cases[] = {
        {{150, 150}, PointerLayer::Floating}, {{100, 100}, PointerLayer::Floating}, {{299, 219}, PointerLayer::Floating},
        {{300, 150}, PointerLayer::Background}, {{20, 20}, PointerLayer::Background}, {{520, 310}, PointerLayer::Tooltip},
        {{790, 590}, PointerLayer::Background},
    };
    const auto scene = [&](Context& ctx, bool ask_first) {
        Ui root(ctx);
        if (ask_first)
            for (const Case& c : cases) EXPECT_EQ(layer_at(ctx, c.at), c.layer) << c.at.x << "," << c.at.y << " early";
        show_floating_frame(root, root_id("floating"), Rect::from_size({100, 100}, {200, 120}),
                            popup_frame(KitTheme::dark_preset()), [](Ui&) {});
        overlay_area(root, root_id("tip"), {500, 300},
                     [](Ui& area) { allocate(area, root_id("tip-body"), {60, 30}, Sense::Hover); });
        for (const Case& c : cases) EXPECT_EQ(layer_at(ctx, c.at), c.layer) << c.at.x << "," << c.at.y;
    };
    // Auto-sized areas take their size in their second frame.
    kit.frame({}, [&](Context& ctx) {
        Ui root(ctx);
        overlay_area(root, root_id("tip"), {500, 300},
                     [](Ui& area) { allocate(area, root_id("tip-body"), {60, 30}, Sense::Hover); });
    });
    // The order of the frames matters: this one draws the floating window for the first time and
    // asks only afterwards, so that the next one has a last place to answer from when it asks
    // before drawing.
    kit.frame({}, [&](Context& ctx) { scene(ctx, false); });
    kit.frame({}, [&](Context& ctx) { scene(ctx, true); });
}

TEST(KitPointerLayer, FloatingFrameRemembersTheHeightItsBodyWants) {
    HeadlessKit kit;
    EXPECT_FALSE(floating_frame_height(kit.context(), root_id("f")));
    kit.frame({}, [&](Context& ctx) {
        Ui root(ctx);
        PopupFrame frame = popup_frame(KitTheme::light_preset());
        frame.margin = 12.0f;
        const float wanted = show_floating_frame(root, root_id("f"), Rect::from_size({10, 10}, {100, 40}), frame,
                                                 [](Ui& body) { add_space(body, 90.0f); });
        // 90 of content plus a margin of 12 above and below make 114. The rectangle passed in is
        // only 40 high, so the result is the height wanted, not the height given.
        EXPECT_NEAR(wanted, 90.0f + 24.0f, 0.5f);
    });
    ASSERT_TRUE(floating_frame_height(kit.context(), root_id("f")));
    EXPECT_NEAR(*floating_frame_height(kit.context(), root_id("f")), 114.0f, 0.5f);
}

}  // namespace
}  // namespace tv::kit
