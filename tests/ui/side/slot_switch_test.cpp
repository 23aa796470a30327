/*
 * Tests the A/B slot switch by drawing it in frames and clicking the rectangles those frames
 * logged. The first test covers layout, queued actions and the copy tooltip for either live slot;
 * the second looks for the live slot's colours among what was drawn in both themes.
 */
#include "ui/side/slot_switch.hpp"

#include "studio/studio_color.hpp"
#include "view_frame.hpp"

#include <gtest/gtest.h>

namespace tv::ui {
namespace {

using test::root_panel;
using test::ViewFrame;

TEST(UiSlotSwitch, OnlyTheOtherSlotSwapsAndTheCopyButtonCopies) {
    for (const bool b_active : {false, true}) {
        SCOPED_TRACE(b_active ? "B live" : "A live");
        ViewFrame f;
        const ViewFrame::Body body = [&](kit::Ui& ui, app::FrameActions& actions) {
            draw_slot_switch(ui, b_active, slot_copy_label(b_active), slot_copy_tooltip(ui.context(), b_active), actions);
        };
        // Draws once before any lookup, because rect_of, click and hover use the rectangles of the
        // last frame.
        f.show({}, body);
        const kit::Id a = root_panel().with("tv-slot-a");
        const kit::Id b = root_panel().with("tv-slot-b");
        const kit::Id copy = root_panel().with("tv-slot-copy");
        ASSERT_TRUE(f.rect_of(a) && f.rect_of(b) && f.rect_of(copy));
        EXPECT_FLOAT_EQ(f.rect_of(a)->width(), 24.0f);
        EXPECT_FLOAT_EQ(f.rect_of(b)->min.x, f.rect_of(a)->max.x + 1.0f);
        EXPECT_FLOAT_EQ(f.rect_of(copy)->width(), 34.0f);
        EXPECT_FLOAT_EQ(f.rect_of(copy)->height(), 24.0f);
        // 1 + 4 + 1 = 6 points lie between B and the copy button, against 1 between A and B.
        EXPECT_FLOAT_EQ(f.rect_of(copy)->min.x, f.rect_of(b)->max.x + 1.0f + 4.0f + 1.0f);
        EXPECT_FLOAT_EQ(f.rect_of(copy)->min.y, f.rect_of(a)->min.y);

        f.click(b_active ? b : a, body);
        EXPECT_TRUE(f.queued.empty()) << "the live slot queues nothing";
        f.click(b_active ? a : b, body);
        // A click runs three frames (move, press, release) and queued gathers the actions of all
        // three, so a size of one also shows that the action fires once per click.
        ASSERT_EQ(f.queued.size(), 1u);
        EXPECT_TRUE(std::holds_alternative<app::actions::SwapSlots>(f.queued[0]));
        // Emptied so the copy click below starts its count from zero.
        f.queued.clear();
        f.hover(copy, body);
        EXPECT_EQ(f.output.tooltip, b_active ? "Copy Slot B into Slot A" : "Copy Slot A into Slot B");
        EXPECT_EQ(f.output.cursor, kit::CursorIcon::Hand);
        f.click(copy, body);
        ASSERT_EQ(f.queued.size(), 1u);
        EXPECT_TRUE(std::holds_alternative<app::actions::CopyToOtherSlot>(f.queued[0]));
    }
    EXPECT_EQ(slot_copy_label(false), "A\u2192B");
    EXPECT_EQ(slot_copy_label(true), "B\u2192A");
}

TEST(UiSlotSwitch, TheLiveSlotIsRaisedWithItsColourOutlined) {
    ViewFrame f;
    for (const bool dark : {true, false}) {
        f.theme = dark ? kit::KitTheme::dark_preset() : kit::KitTheme::light_preset();
        f.show({}, [&](kit::Ui& ui, app::FrameActions& actions) { draw_slot_switch(ui, true, "B\u2192A", "", actions); });
        const kit::Color outline = studio::linear_multiply(slot_b_colour, dark ? 0.6f : 0.5f);
        EXPECT_TRUE(kit::test::has_color(f.drawn, outline)) << dark;
        EXPECT_TRUE(kit::test::has_color(f.drawn, f.theme.raised)) << dark;
        // Slot A is not live, so its colour at the same scale must be absent.
        EXPECT_FALSE(kit::test::has_color(f.drawn, studio::linear_multiply(slot_a_colour, dark ? 0.6f : 0.5f)));
    }
}

}  // namespace
}  // namespace tv::ui
