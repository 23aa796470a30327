/*
 * Checks the layout and painting of full-width frames and of blocks placed side by side. The frame
 * callbacks store rectangles in variables outside them, and the tests compare these with the
 * margins and gaps they passed in. Painting is checked in f.drawn, which reflects the latest run,
 * so colours have to be read before running again. The hover part needs the first run's layout to
 * know where to put the pointer.
 */
#include "../controls_fixture.hpp"
#include "kit/chrome/panels.hpp"
#include "kit/controls/button.hpp"
#include "kit/controls/interact.hpp"
#include "kit/layout/flow.hpp"
#include "kit/layout/region_cursor.hpp"

#include <gtest/gtest.h>

namespace tv::kit {
namespace {

const Id base = root_id("framed-blocks-test");

TEST(KitFullWidthFrame, TakesTheFreeWidthPaintsFillAndBorderUnderItsContentAndSensesHoverOverNestedControls) {
    test::ControlFrame f;
    const Color fill = Color::hex(0x203040);
    const Color border = Color::hex(0x8090A0);
    // The margins are left 11, right 7, top 8 and bottom 5. They all differ, so a mix-up of two
    // sides would show.
    const PanelFrame frame{fill, 11.0f, 7.0f, 8.0f, 5.0f, CornerRadii::same(10)};
    Allocation shown;
    Rect inside;
    Rect below;
    Response button;
    Vec2 at;
    // Used for several runs with the same ids, so the button's rectangle from one run is a valid
    // pointer target in the next.
    const auto body = [&](Ui& ui) {
        at = cursor_position(ui);
        shown = full_width_frame_show(ui, base.with("frame"), frame, border, 1.0f, [&](Ui& inner) {
            // Takes the whole free width, so its right edge shows where the right margin begins.
            inside = allocate(inner, base.with("item"), {available_width(inner), 30.0f}, Sense::Hover).rect;
            Button b;
            b.label = "Nested";
            button = b.show(inner, base.with("button"));
        });
        below = allocate(ui, base.with("below"), {10.0f, 10.0f}, Sense::Hover).rect;
    };
    f.run({}, body);
    const float width = shown.rect.width();
    EXPECT_EQ(shown.rect.min, at);
    EXPECT_FLOAT_EQ(inside.min.x, at.x + 11.0f);
    EXPECT_FLOAT_EQ(inside.min.y, at.y + 8.0f);
    EXPECT_FLOAT_EQ(inside.max.x, shown.rect.max.x - 7.0f) << "the content ends inside the right margin";
    EXPECT_FLOAT_EQ(shown.rect.max.y, button.rect.max.y + 5.0f);
    EXPECT_GE(below.min.y, shown.rect.max.y);
    EXPECT_TRUE(test::has_color(f.drawn, fill));
    EXPECT_TRUE(test::has_color(f.drawn, border));
    // The fill lies under the content: its first vertex comes before the button's.
    const auto first = [&](Color c) {
        // Walks the indices because they give the drawing order, which the vertex array alone need
        // not. A colour that was not drawn gives the index count, so the caller checks for that
        // first.
        for (std::size_t i = 0; i < f.drawn.indices.size(); ++i)
            if (test::DrawCapture::kit_color(f.drawn.vertices[f.drawn.indices[i]]) == c) return i;
        return f.drawn.indices.size();
    };
    const std::size_t fill_at = first(fill);
    EXPECT_LT(fill_at, f.drawn.indices.size());
    std::size_t button_at = f.drawn.indices.size();
    for (std::size_t i = 0; i < f.drawn.indices.size(); ++i) {
        const Vec2 p{f.drawn.vertices[f.drawn.indices[i]].pos.x, f.drawn.vertices[f.drawn.indices[i]].pos.y};
        // The button is found by position: the first drawn vertex more than 2 points inside its
        // rectangle. The frame's own corners lie outside it and do not match.
        if (p.x > button.rect.min.x + 2 && p.x < button.rect.max.x - 2 && p.y > button.rect.min.y + 2 &&
            p.y < button.rect.max.y - 2) {
            button_at = i;
            break;
        }
    }
    EXPECT_LT(fill_at, button_at);

    // Hovering the nested button still hovers the frame, and the button its own.
    const Vec2 over = button.rect.center();
    f.run({PointerMoved{over}}, body);
    // The same input is run twice, and the checks below read the responses of the second run.
    f.run({PointerMoved{over}}, body);
    EXPECT_TRUE(shown.response.hovered);
    EXPECT_TRUE(button.hovered);
    // Hovering must not change the frame's width.
    EXPECT_FLOAT_EQ(shown.rect.width(), width);

    // Without a border width no border is painted.
    f.run({}, [&](Ui& ui) { full_width_frame_show(ui, base.with("plain"), frame, border, 0.0f, nullptr); });
    EXPECT_FALSE(test::has_color(f.drawn, border));
}

TEST(KitBlock, LinesStartAtTheBlocksLeftEdgeAndBlocksStandSideBySide) {
    test::ControlFrame f;
    Rect left;
    Rect right;
    Rect second_row;
    float room = 0.0f;
    Rect after;
    f.run({}, [&](Ui& ui) {
        // One item 40 high, against two stacked items of 20 in the right block.
        left = block_show(ui, 100.0f, [&](Ui& b) { allocate(b, base.with("a"), {80.0f, 40.0f}, Sense::Hover); });
        // Keeps the next block on this row, 12 points to the right, where it would otherwise go
        // below.
        same_line(ui, 12.0f);
        right = block_show(ui, 200.0f, [&](Ui& b) {
            room = available_width(b);
            allocate(b, base.with("b"), {50.0f, 20.0f}, Sense::Hover);
            // There is no same_line before this item, so it wraps to a new row inside the block
            // and not to the outer left edge.
            second_row = allocate(b, base.with("c"), {50.0f, 20.0f}, Sense::Hover).rect;
        });
        after = allocate(ui, base.with("after"), {10.0f, 10.0f}, Sense::Hover).rect;
    });
    EXPECT_FLOAT_EQ(right.min.x, left.max.x + 12.0f);
    EXPECT_FLOAT_EQ(right.min.y, left.min.y);
    EXPECT_FLOAT_EQ(room, 200.0f);
    EXPECT_FLOAT_EQ(second_row.min.x, right.min.x) << "a new line starts at the block's edge";
    EXPECT_GT(second_row.min.y, right.min.y);
    // After the blocks, layout returns to the outer left edge, below the taller of the two.
    EXPECT_FLOAT_EQ(after.min.x, left.min.x);
    EXPECT_GE(after.min.y, std::max(left.max.y, right.max.y));
}

}  // namespace
}  // namespace tv::kit
