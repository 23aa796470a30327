/*
 * Drives a split pane with pointer and focus events and checks the size it writes back to its
 * caller. SplitFrame draws the split in a host region and records the region's origin, the primary
 * pane's rectangle and the mouse cursor. The tests draw once, ask handle() for a point on the
 * handle, and send moves, presses and releases there over later frames. The size lives in the
 * caller, while a running drag is kept in the context's temporary memory.
 */
#include "../controls_fixture.hpp"
#include "kit/context.hpp"
#include "kit/controls/split_pane.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tv::kit {
namespace {

using test::HeadlessKit;

// A split in a host region of a fixed size; `size` is the caller's state.
struct SplitFrame {
    HeadlessKit kit;
    // 240 is the default size, which an unset size and a double click fall back to; 100 and 200
    // are the least sizes of the primary and secondary panes.
    SplitPane split{root_id("shell-left").value(), 240.0f, 100.0f, 200.0f, SplitSide::Left};
    // A value that is not finite means unset. The split then uses its default and leaves this
    // alone until a resize.
    float size = NAN;
    Vec2 host{600.0f, 300.0f};
    // Set by draw(), so handle() gives a usable point only after a first frame.
    Vec2 origin;
    Rect primary;
    int cursor = ImGuiMouseCursor_Arrow;

    void draw(std::vector<InputEvent> events = {}) {
        kit.frame(std::move(events), [&](Context& ctx) {
            Ui ui(ctx);
            ImGui::BeginChild("host", {host.x, host.y});
            origin = {ImGui::GetCursorScreenPos().x, ImGui::GetCursorScreenPos().y};
            split.show(
                ui, size,
                [&](Ui&) {
                    // Inside this callback the current window is the pane's own child region, so
                    // its position and size are the pane's rectangle.
                    const ImVec2 a = ImGui::GetWindowPos();
                    const ImVec2 s = ImGui::GetWindowSize();
                    primary = {{a.x, a.y}, {a.x + s.x, a.y + s.y}};
                },
                [](Ui&) {});
            ImGui::EndChild();
            cursor = ImGui::GetMouseCursor();
        });
        // 20 ms a frame keeps two presses with a release between them 40 ms apart, close enough
        // for a double click.
        kit.time += 0.02;
    }
    // The handle's centre for the current size (Left or Right split).
    Vec2 handle(float current) const {
        // The handle is 8 points wide, so its centre is 4 past the pane's edge. With a host of 600
        // and a size of 200 that is 204 from the left, or 396 for a right split.
        const float x = split.side == SplitSide::Left ? origin.x + current + 4.0f : origin.x + host.x - current - 4.0f;
        return {x, origin.y + host.y / 2.0f};
    }
};

TEST(KitSplitPane, TooLittleRoomFixesTheProportionalShare) {
    SplitFrame f;
    f.split.min_primary = 194.0f;
    f.split.min_secondary = 320.0f;
    f.host = {508.0f, 300.0f};  // room 500
    const SplitLimits lim = f.split.limits(500.0);
    // The minimums add up to 514 but only 500 is there, so the primary gets 194/514 of the room,
    // about 188.7. Equal limits leave a drag nothing to change.
    EXPECT_FLOAT_EQ(lim.min, 500.0f * 194.0f / 514.0f);
    EXPECT_EQ(lim.min, lim.max);
    f.draw();
    // Child regions are whole points wide.
    EXPECT_NEAR(f.primary.width(), 500.0f * 194.0f / 514.0f, 1.0f);
    const Vec2 h = f.handle(lim.min);
    f.draw({PointerMoved{h}});
    f.draw({test::click_at(h, true)});
    f.draw({PointerMoved{{h.x + 40.0f, h.y}}});
    f.draw({test::click_at({h.x + 40.0f, h.y}, false)});
    EXPECT_NEAR(f.primary.width(), lim.min, 1.0f);
    EXPECT_TRUE(std::isnan(f.size)) << "the handle cannot change it";
}

TEST(KitSplitPane, DragClickAndDoubleClick) {
    SplitFrame f;
    f.size = 200.0f;
    f.draw();
    Vec2 h = f.handle(200.0f);
    f.draw({PointerMoved{h}});
    EXPECT_EQ(f.cursor, ImGuiMouseCursor_ResizeEW);
    // A click without movement changes nothing.
    f.draw({test::click_at(h, true)});
    f.draw({test::click_at(h, false)});
    EXPECT_EQ(f.size, 200.0f);
    // A drag moves the pane, and a release between frames still lands.
    f.draw({test::click_at(h, true)});
    f.draw({PointerMoved{{h.x + 25.0f, h.y}}});
    EXPECT_EQ(f.size, 225.0f);
    // The move and the release arrive in one frame. The move must be applied before the release
    // ends the drag: 200 + 35 = 235.
    f.draw({PointerMoved{{h.x + 35.0f, h.y}}, test::click_at({h.x + 35.0f, h.y}, false)});
    EXPECT_EQ(f.size, 235.0f);
    f.draw({PointerMoved{{h.x + 60.0f, h.y}}});
    EXPECT_EQ(f.size, 235.0f) << "the drag is over";
    // Past the limit it stops at the limit (600 - 8 - 200).
    h = f.handle(235.0f);
    f.draw({PointerMoved{h}});
    f.draw({test::click_at(h, true)});
    // 235 + 500 would be 735, far beyond the limit.
    f.draw({PointerMoved{{h.x + 500.0f, h.y}}});
    EXPECT_EQ(f.size, 392.0f);
    f.draw({test::click_at({h.x + 500.0f, h.y}, false)});
    // A double click restores the default.
    h = f.handle(392.0f);
    f.draw({PointerMoved{h}});
    f.draw({test::click_at(h, true)});
    f.draw({test::click_at(h, false)});
    f.draw({test::click_at(h, true)});
    // The second press restores the default by itself, before its release.
    EXPECT_EQ(f.size, 240.0f);
    f.draw({test::click_at(h, false)});
}

TEST(KitSplitPane, RightSplitShrinksAndFocusLossEndsTheDrag) {
    SplitFrame f;
    f.split.side = SplitSide::Right;
    f.size = 200.0f;
    f.draw();
    const Vec2 h = f.handle(200.0f);
    f.draw({PointerMoved{h}});
    f.draw({test::click_at(h, true)});
    f.draw({PointerMoved{{h.x + 30.0f, h.y}}});
    // The primary pane is on the right, so moving the handle right takes from it: 200 - 30 = 170.
    EXPECT_EQ(f.size, 170.0f);
    // The button is never released here. The focus event comes first in the batch, so the move
    // after it must not count; it would give 140.
    f.draw({WindowFocusEvent{false}, PointerMoved{{h.x + 60.0f, h.y}}});
    EXPECT_EQ(f.size, 170.0f) << "losing focus ends the drag";
    f.draw({WindowFocusEvent{true}, PointerMoved{{h.x + 80.0f, h.y}}});
    EXPECT_EQ(f.size, 170.0f);
    // This id chain must match the one the split builds. With another id the lookup would find
    // nothing and the check would pass without testing the drag state.
    EXPECT_FALSE(f.kit.context().read_temp<SplitDragState>(
        id_with_index(root_id("zelko-root-panel"), f.split.id_salt).with("handle").with("resize")));
}

TEST(KitSplitPane, NarrowAreaAndUnsetSize) {
    SplitFrame f;
    // 6 points is less than the handle's 8, so no room is left for either pane; drawing must cope
    // with that.
    f.host = {6.0f, 100.0f};
    f.draw();
    EXPECT_EQ(f.split.limits(0.0).max, 0.0f);
    SplitFrame g;
    g.size = INFINITY;
    g.draw();
    EXPECT_NEAR(g.primary.width(), 240.0f, 0.01f) << "an unset size uses the default";
    EXPECT_TRUE(std::isinf(g.size)) << "the caller's value is written only on a resize";
}

}  // namespace
}  // namespace tv::kit
