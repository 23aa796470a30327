/*
 * Checks a collapsible card section at three levels: the pure functions that choose a scroll edge
 * and place the chevron, the header alone, and the whole section inside a scroll region. The
 * fixtures replay input one frame at a time through a headless kit and keep sizes, responses and
 * positions in members for the test to read afterwards. A click takes three frames (move, press,
 * release), so the tests depend on that order. The header works on an open flag held by the
 * caller, while the full section keeps its own in the kit context.
 */
#include "studio/rack_card_section.hpp"

#include "kit/chrome/panels.hpp"
#include "kit/context.hpp"
#include "kit/layout/region_cursor.hpp"
#include "studio_fixture.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>

namespace tv::studio {
namespace {

using kit::Rect;

// The view spans y 100 to 300, so it is 200 high. The last case runs from 250 to 480, which is 230
// high: it overhangs the bottom like the case before it, yet must align its top, because aligning
// the bottom would push the header out of view.
TEST(SectionScroll, WhichEdgeAligns) {
    const Rect clip{{0, 100}, {200, 300}};
    struct Case {
        const char* what;
        Rect section;
        SectionScroll expected;
    };
    const Case cases[] = {
        {"inside", {{0, 120}, {200, 280}}, SectionScroll::None},
        {"above the view", {{0, 80}, {200, 200}}, SectionScroll::AlignTop},
        {"below the bottom", {{0, 250}, {200, 380}}, SectionScroll::AlignBottom},
        {"taller than the view", {{0, 250}, {200, 480}}, SectionScroll::AlignTop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(section_scroll(c.section, clip), c.expected);
    }
}

// The tip sits 2 points from the centre: to the right at progress 0, below at 1 (y grows
// downwards). Progress 3 must give the same tip as 1, so overshoot is clamped and does not turn
// the chevron further.
TEST(SectionChevron, TurnsFromRightToDown) {
    const Chevron closed = section_chevron({10, 10}, 0.0f);
    EXPECT_FLOAT_EQ(closed.tip.x, 12.0f);
    EXPECT_FLOAT_EQ(closed.tip.y, 10.0f);
    const Chevron open = section_chevron({10, 10}, 1.0f);
    EXPECT_NEAR(open.tip.x, 10.0f, 1e-5f);
    EXPECT_NEAR(open.tip.y, 12.0f, 1e-5f);
    const Chevron over = section_chevron({10, 10}, 3.0f);
    EXPECT_NEAR(over.tip.y, 12.0f, 1e-5f);
}

class SectionShown : public ::testing::Test {
protected:
    kit::Response header(std::vector<kit::InputEvent> events, bool enabled, float width) {
        kit::Response r;
        test::draw_frame(kit_, kit::KitTheme::dark_preset(), std::move(events), [&](kit::Ui& ui) {
            ImGui::SetCursorScreenPos(ImVec2(10, 10));
            ImGui::BeginChild("card", ImVec2(width, 200));
            kit::Ui panel(ui, {});
            panel.set_enabled(enabled);
            r = RackCardSection::header(panel, kit::root_id("section"), title_, open_);
            // The size has to be read before EndChild, which submits the child window as the last
            // item and would replace the header's rectangle.
            const ImVec2 s = ImGui::GetItemRectSize();
            size_ = {s.x, s.y};
            ImGui::EndChild();
        });
        return r;
    }
    void click(bool enabled) {
        header({kit::PointerMoved{{20, 20}}}, enabled, 300);
        header({kit::test::click_at({20, 20}, true)}, enabled, 300);
        // Only the release frame's response is kept, and that is the frame in which the tests
        // expect the change to be reported.
        last_ = header({kit::test::click_at({20, 20}, false)}, enabled, 300);
    }
    test::HeadlessKit kit_;
    std::string title_ = "Tone";
    bool open_ = false;
    kit::Vec2 size_;
    kit::Response last_;
};

// The width is held between two limits: a long title stops at the panel's 120 points, but in a
// 20-point panel the minimum width decides.
TEST_F(SectionShown, HeaderWidthFollowsTheTitleUpToThePanel) {
    header({}, true, 300);
    EXPECT_LT(size_.x, 100.0f);
    EXPECT_FLOAT_EQ(size_.y, section_header_height);
    title_ = "A section title far wider than the narrow card it sits in";
    header({}, true, 120);
    EXPECT_FLOAT_EQ(size_.x, 120.0f);
    header({}, true, 20);
    EXPECT_FLOAT_EQ(size_.x, section_header_min_width);
}

TEST_F(SectionShown, ClickFlipsOnlyInAnEnabledPanel) {
    click(false);
    EXPECT_FALSE(open_);
    click(true);
    EXPECT_TRUE(open_);
    EXPECT_TRUE(last_.changed);
    click(true);
    EXPECT_FALSE(open_);
}

TEST_F(SectionShown, ShowKeepsTheOpenFlagAndTheOpenedFrame) {
    const auto show = [&](std::vector<kit::InputEvent> events, bool& content_drawn) {
        // Reset on each call, so the flag tells whether this very frame drew the content and not
        // an earlier one.
        content_drawn = false;
        test::draw_frame(kit_, kit::KitTheme::dark_preset(), std::move(events), [&](kit::Ui& ui) {
            ImGui::SetCursorScreenPos(ImVec2(10, 10));
            RackCardSection::show(ui, 7, "Tone", [&](kit::Ui&) { content_drawn = true; });
        });
    };
    bool drawn = false;
    show({kit::PointerMoved{{20, 20}}}, drawn);
    EXPECT_FALSE(drawn);
    show({kit::test::click_at({20, 20}, true)}, drawn);
    show({kit::test::click_at({20, 20}, false)}, drawn);
    // An idle frame after the release shows the settled state, whichever frame the section first
    // draws its content in.
    show({}, drawn);
    EXPECT_TRUE(drawn);
    kit::Ui probe(kit_.context());
    // The id is derived from the same source number, 7, that show was given; another number would
    // look up a different section's value.
    const kit::Id frame_id = RackCardSection::opened_frame_id(probe, 7);
    EXPECT_TRUE(kit_.context().read_temp<std::uint64_t>(frame_id).has_value());
    show({kit::test::click_at({20, 20}, true)}, drawn);
    show({kit::test::click_at({20, 20}, false)}, drawn);
    show({}, drawn);
    EXPECT_FALSE(drawn);
    EXPECT_FALSE(kit_.context().read_temp<std::uint64_t>(frame_id).has_value());
}


// A scroll region 150 high with 110 points of filler above the section, so the closed
// header sits near the region's bottom edge.
class SectionInScroll : public ::testing::Test {
protected:
    void frame(std::vector<kit::InputEvent> events, float body_height) {
        test::draw_frame(kit_, kit::KitTheme::dark_preset(), std::move(events), [&](kit::Ui& ui) {
            ImGui::SetCursorScreenPos(ImVec2(10, 10));
            kit::scroll_region_show(ui, kit::root_id("scroll"), 150.0f, [&](kit::Ui& inner) {
                kit::add_space(inner, 110.0f);
                kit::allocate(inner, kit::root_id("filler"), {10, 1}, kit::Sense::Hover);
                // A screen position, so it moves as the region scrolls and can be compared
                // directly with clip_.
                header_top_ = kit::cursor_position(inner).y;
                RackCardSection::show(inner, 3, "Tone", [&](kit::Ui& body) {
                    kit::allocate(body, kit::root_id("body"), {100, body_height}, kit::Sense::Hover);
                });
                scroll_ = ImGui::GetScrollY();
                clip_ = kit::region_clip_rect(inner);
            });
        });
    }
    // Clicks the header open; then lets a few frames settle.
    void open_section(float body_height) {
        // These frames lay the region out first, because the click position below is computed from
        // the header_top_ they record; 11 is half of the 22-point header.
        frame({}, body_height);
        frame({}, body_height);
        const float y = header_top_ + 11.0f;
        frame({kit::PointerMoved{{20, y}}}, body_height);
        frame({kit::test::click_at({20, y}, true)}, body_height);
        frame({kit::test::click_at({20, y}, false)}, body_height);
        for (int i = 0; i < 4; ++i) frame({}, body_height);
    }
    test::HeadlessKit kit_;
    float header_top_ = 0.0f;
    float scroll_ = 0.0f;
    kit::Rect clip_;
};

TEST_F(SectionInScroll, OpeningAtTheBottomBringsTheSectionIn) {
    open_section(80.0f);
    // Header (22) + 5 + divider + 4 + body (80): all of it within the view.
    EXPECT_GT(scroll_, 0.0f);
    // The section adds up to 22 + 5 + 1 + 4 + 80 = 112 points, which fits in the 150-point region,
    // so both ends can be visible at once. The bottom may miss the clip edge by up to 12 points.
    EXPECT_LE(header_top_ + 22.0f + 5.0f + 1.0f + 4.0f + 80.0f, clip_.max.y + 12.0f);
    EXPECT_GE(header_top_, clip_.min.y - 1.0f);
}

TEST_F(SectionInScroll, ATallSectionAlignsItsHeader) {
    open_section(400.0f);
    // With a 400-point body the section cannot fit, so its top is aligned. The header may end up
    // from 7 points above to 17 points below the clip's top edge.
    EXPECT_NEAR(header_top_ - 5.0f, clip_.min.y, 12.0f);
}

}  // namespace
}  // namespace tv::studio
