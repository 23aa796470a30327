/*
 * Checks the geometry of place_popup alone, with no window or frame. Each case fills a PopupArea
 * with an anchor and a side, passes the wanted content height, the screen size and the scroll bar
 * width, and compares the returned rectangle with one worked out by hand. Cases that have to be
 * cut in height also come back wider by the scroll bar, 232 + 10 = 242.
 */
#include "kit/menus/popup_area.hpp"

#include <gtest/gtest.h>

namespace tv::kit {
namespace {

// Where popups go on a 1180 x 760 screen, with a 10-point scroll bar: a bar heading at
// the top (9..35, as in the title bar), a field near the bottom and submenu rows.
TEST(KitPopupPlacement, BelowAboveOrTheRoomierSideCutAndScrolled) {
    const Vec2 screen{1180.0f, 760.0f};
    const Rect heading{{244.0f, 9.0f}, {275.0f, 35.0f}};
    // Past the 4-point gap there are 760 - 732 = 28 points below this field and 696 above it. A
    // 300-point list therefore starts at 696 - 300 = 396, and a 900-point list is cut to 696.
    const Rect low_field{{100.0f, 700.0f}, {300.0f, 728.0f}};
    const Rect mid_field{{100.0f, 300.0f}, {300.0f, 328.0f}};
    const Rect row{{300.0f, 100.0f}, {532.0f, 128.0f}};
    // To the right, past a 2-point gap, a 232-point submenu would end at 1404 on a screen 1180
    // wide, so it starts at 1000 - 2 - 232 = 766 instead.
    const Rect edge_row{{1000.0f, 100.0f}, {1170.0f, 128.0f}};
    struct Case {
        const char* what;
        Rect anchor;
        PopupPlacement placement;
        float height;
        Rect expected;
    } cases[] = {
        {"a short menu drops 4 below its heading", heading, PopupPlacement::Below, 300.0f,
         Rect::from_size({244.0f, 39.0f}, {232.0f, 300.0f})},
        {"a menu taller than the screen stays below its heading, cut to the room, a bar wider", heading,
         PopupPlacement::Below, 1200.0f, Rect::from_size({244.0f, 39.0f}, {242.0f, 721.0f})},
        {"a list that fits above a low field goes above", low_field, PopupPlacement::Below, 300.0f,
         Rect::from_size({100.0f, 396.0f}, {232.0f, 300.0f})},
        {"a list too tall for both sides of a low field takes the room above", low_field, PopupPlacement::Below,
         900.0f, Rect::from_size({100.0f, 0.0f}, {242.0f, 696.0f})},
        {"a list too tall for both sides of a middle field takes the room below", mid_field, PopupPlacement::Below,
         900.0f, Rect::from_size({100.0f, 332.0f}, {242.0f, 428.0f})},
        {"a submenu opens to the right of its row, a margin higher", row, PopupPlacement::Right, 200.0f,
         Rect::from_size({534.0f, 95.0f}, {232.0f, 200.0f})},
        {"a submenu at the right edge opens to the left", edge_row, PopupPlacement::Right, 200.0f,
         Rect::from_size({766.0f, 95.0f}, {232.0f, 200.0f})},
        {"a submenu that would leave the bottom moves up", row, PopupPlacement::Right, 700.0f,
         Rect::from_size({534.0f, 60.0f}, {232.0f, 700.0f})},
        {"a submenu taller than the screen is as tall as the screen, a bar wider", row, PopupPlacement::Right,
         1000.0f, Rect::from_size({534.0f, 0.0f}, {242.0f, 760.0f})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PopupArea area;
        area.anchor = c.anchor;
        area.placement = c.placement;
        area.width = 232.0f;
        // Shows only in the Right cases, which start at 100 - 5 = 95. With a height of 700 that
        // would end at 795, so the top moves up to 60.
        area.frame.margin = 5.0f;
        const Rect placed = place_popup(area, c.height, screen, 10.0f);
        EXPECT_FLOAT_EQ(placed.min.x, c.expected.min.x);
        EXPECT_FLOAT_EQ(placed.min.y, c.expected.min.y);
        EXPECT_FLOAT_EQ(placed.width(), c.expected.width());
        EXPECT_FLOAT_EQ(placed.height(), c.expected.height());
    }
}

}  // namespace
}  // namespace tv::kit
