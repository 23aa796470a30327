/*
 * Checks where an anchored popover is placed and what closes it. Placement is tested as a plain
 * function over a table of anchors. Closing is tested in a scene that keeps its state from frame
 * to frame and holds the three things a press may hit besides the page: the popover, its anchor
 * and another floating window. A drop-down inside the popover covers the case where a press or
 * Escape belongs to something opened from within it.
 */
#include "../../kit/kit_fixture.hpp"
#include "kit/controls/interact.hpp"
#include "kit/fields/select_box.hpp"
#include "kit/layout/region_cursor.hpp"
#include "kit/menus/popup_area.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"
#include "ui/rack/anchored_popover.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tv::ui {
namespace {

using kit::Rect;
using kit::Vec2;
using kit::test::click_at;
using kit::test::press;

// The headless screen is 800 × 600: the safe area is inset 12 across and 8 down.
constexpr Rect safe{{12, 8}, {788, 592}};

TEST(UiAnchoredPopover, PlacementKeepsToTheSafeArea) {
    // The expected points follow from a first height of 180, a gap of 6 above or below and 8 at
    // the side. Beside an anchor at 400 the popover starts at 400 - 228 - 8 = 164. At the right
    // edge it is pushed back to 788 - 228 = 560. With exactly 100 above it goes up, although 108 -
    // 180 - 6 is negative, and is held at the area's top of 8. The last case would start at 566
    // and is raised to 592 - 80 = 512.
    struct Case {
        const char* name;
        Rect anchor;
        float width;
        PopoverSide side;
        Vec2 at;
        float w;
    } cases[] = {
        // 120 below and 440 above: too little room below and more above.
        {"auto above", {{100, 448}, {160, 472}}, 228, PopoverSide::Automatic, {100, 448 - 180 - 6}, 228},
        {"auto, exactly 150 below", {{100, 418}, {160, 442}}, 228, PopoverSide::Automatic, {100, 448}, 228},
        {"narrowed to the area", {{100, 40}, {160, 64}}, 2000, PopoverSide::Automatic, {12, 70}, 776},
        {"kept on screen at the right", {{700, 40}, {760, 64}}, 228, PopoverSide::Automatic, {560, 70}, 228},
        {"prefer above, 100 above", {{100, 108}, {160, 132}}, 228, PopoverSide::PreferAbove, {100, 8}, 228},
        {"prefer above, 99 above, more below", {{100, 107}, {160, 131}}, 228, PopoverSide::PreferAbove, {100, 137}, 228},
        {"beside", {{400, 100}, {460, 124}}, 228, PopoverSide::Beside, {164, 100}, 228},
        {"beside without room falls back below", {{100, 100}, {160, 124}}, 228, PopoverSide::Beside, {100, 130}, 228},
        {"below stays 80 above the bottom", {{100, 30}, {160, 560}}, 228, PopoverSide::Automatic, {100, 512}, 228},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Rect r = popover_placement(safe, c.anchor, c.width, popover_first_height, c.side);
        EXPECT_FLOAT_EQ(r.min.x, c.at.x);
        EXPECT_FLOAT_EQ(r.min.y, c.at.y);
        EXPECT_FLOAT_EQ(r.width(), c.w);
        EXPECT_FLOAT_EQ(r.height(), popover_first_height);
    }
}

// A popover under an anchor at (300, 200), with a select box inside and, elsewhere, a
// floating window of another kind.
struct Scene {
    kit::test::HeadlessKit kit;
    // Handed to the popover, which sets it to false when something closes it; the tests read it
    // back after each frame.
    bool open = true;
    std::optional<Rect> shown;
    // Starts on the first entry, so that choosing the second is a visible change.
    std::optional<std::size_t> choice = 0;
    // A placeholder until the popover's body has been drawn once, so a frame must run before a
    // test uses it.
    kit::Id select_popup = kit::Id::from_hash(1);
    const kit::Id id = kit::root_id("test-popover");

    void frame(std::vector<kit::InputEvent> events = {}) {
        kit.frame(std::move(events), [&](kit::Context& ctx) {
            kit::install_theme(kit::KitTheme::dark_preset(), ctx);
            kit::Ui root(ctx);
            // Lies at 600 to 720 across and 400 to 480 down, clear of the popover and its anchor.
            kit::show_floating_frame(root, kit::root_id("other"), Rect::from_size({600, 400}, {120, 80}),
                                     kit::popup_frame(kit::KitTheme::dark_preset()), [](kit::Ui&) {});
            AnchoredPopover p;
            p.id = id;
            p.anchor = Rect::from_size({300, 200}, {80, 24});
            p.width = 228;
            shown = show_anchored_popover(root, p, open, [&](kit::Ui& body) {
                const std::vector<kit::SelectOption> options{{std::nullopt, "Live", kit::no_icon, true},
                                                             {std::nullopt, "True peak", kit::no_icon, true}};
                kit::SelectBox box;
                box.id_salt = 3;
                // Has to be built inside the body from the same panel and salt as the box, or it
                // would name no popup at all.
                select_popup = kit::id_with_index(kit::panel_id(body), box.id_salt).with("popup");
                box.show(body, choice, options);
            });
        });
        // Moves the clock on, so that no two frames happen at the same time.
        kit.time += 0.05;
    }
    // Takes three frames: the pointer has to be over the target before the press, and the press
    // and release must be seen apart.
    void click(Vec2 at) {
        frame({kit::PointerMoved{at}});
        frame({click_at(at, true)});
        frame({click_at(at, false)});
    }
};

TEST(UiAnchoredPopover, PressOnThePageClosesItAndAPressOnAnotherWindowDoesNot) {
    Scene s;
    s.frame();
    ASSERT_TRUE(s.shown);
    EXPECT_NEAR(s.shown->min.y, 200 + 24 + 6, 0.01);
    s.click({s.shown->min.x + 20, s.shown->min.y + 10});
    EXPECT_TRUE(s.open) << "a press inside";
    // The middle of the anchor, which covers 300 to 380 across and 200 to 224 down. If this press
    // closed the popover, a button used as the anchor could open it again with the same click.
    s.click({340, 212});
    EXPECT_TRUE(s.open) << "a press on the anchor is the anchor's";
    s.click({650, 430});
    EXPECT_TRUE(s.open) << "a press on another floating window";
    s.click({50, 560});
    EXPECT_FALSE(s.open) << "a press on the empty page";
    // The popover may still have been drawn in the frame that closed it, so only the next one
    // shows that it is gone.
    s.frame();
    EXPECT_FALSE(s.shown);
}

TEST(UiAnchoredPopover, EscapeClosesItWithThePointerInside) {
    Scene s;
    s.frame();
    ASSERT_TRUE(s.shown);
    const Vec2 inside{s.shown->min.x + 30, s.shown->min.y + 30};
    s.frame({kit::PointerMoved{inside}});
    EXPECT_TRUE(s.open);
    s.frame({press(kit::Key::Escape)});
    EXPECT_FALSE(s.open);
}

TEST(UiAnchoredPopover, AnEntryOfADropDownInsideLeavesItOpen) {
    Scene s;
    s.frame();
    // Opens the list by its id instead of clicking the box, then runs frames so that it has been
    // laid out before its rect is read.
    kit::set_popup_open(s.kit.context(), s.select_popup, true);
    s.frame();
    s.frame();
    const std::optional<Rect> list = kit::popup_rect(s.kit.context(), s.select_popup);
    ASSERT_TRUE(list);
    ASSERT_TRUE(kit::popup_is_open(s.kit.context(), s.select_popup));
    // The second entry lies below the first, near the list's bottom.
    s.click({list->min.x + 30, list->max.y - 14});
    // The list may reach outside the popover's own rect, so a press on an entry must not be taken
    // for one on the page.
    EXPECT_TRUE(s.open);
    EXPECT_EQ(s.choice, 1u);
    EXPECT_FALSE(kit::popup_is_open(s.kit.context(), s.select_popup));
    // Lets frames pass after the list has closed, so that the press below is judged with only the
    // popover open.
    s.frame();
    s.frame();
    s.click({50, 560});
    EXPECT_FALSE(s.open) << "once the drop-down is gone a press on the page closes it";
}

TEST(UiAnchoredPopover, EscapeWhileADropDownIsOpenLeavesThePopoverToIt) {
    Scene s;
    s.frame();
    kit::set_popup_open(s.kit.context(), s.select_popup, true);
    s.frame();
    s.frame();
    // One Escape closes one level: the popover stays open while the list inside it is the one to
    // answer the key.
    s.frame({press(kit::Key::Escape)});
    EXPECT_TRUE(s.open);
}

}  // namespace
}  // namespace tv::ui
