/*
 * Drives the rig browser in a headless frame and checks its style chips and its text filter. The
 * fixture's body lambda draws the browser from an app view and a UiState, and ViewFrame runs that
 * body for each show or click. Tests find widgets by rebuilding their ids, then read the results
 * from the shared state, the recorded rectangles and the queue, which must stay empty because
 * filtering is only a matter of view.
 */
#include "ui/browser/rig_browser.hpp"

#include "../../app/app_fixture.hpp"
#include "../side/view_frame.hpp"
#include "app/state/app_frames.hpp"
#include "kit/layout/flow.hpp"
#include "kit/layout/region_cursor.hpp"
#include "studio/studio_color.hpp"
#include "ui/browser/category_chips.hpp"
#include "ui/browser/rig_filter.hpp"
#include "ui/theme/palette.hpp"

#include <gtest/gtest.h>

namespace tv::ui {
namespace {

using test::root_panel;
using test::ViewFrame;

// Must build the id the same way as the browser does, or clicks and rectangle lookups would miss
// the chip.
kit::Id category_id(std::uint8_t category) {
    return kit::id_with_index(root_panel().with("tv-rig-category"), category);
}

class UiRigBrowser : public app::test::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        // The view is optional because it can only be made once the base SetUp has run.
        view.emplace(app::app_view(*app));
        body = [this](kit::Ui& ui, app::FrameActions& actions) {
            state.text_focus = false;  // the shell clears it every frame
            // Limits the browser to 220 points from the cursor; the named object lives until the
            // draw call has returned.
            const kit::RegionRightEdge edge(kit::cursor_position(ui).x + 220.0f);
            draw_rig_browser(ui, *view, state, actions);
        };
    }
    std::optional<app::AppView> view;
    app::UiState state;
    ViewFrame f;
    ViewFrame::Body body;
};

TEST_F(UiRigBrowser, ChipsChooseAStyleAndASecondClickGoesBackToAll) {
    f.show({}, body);
    struct Step {
        std::uint8_t click;
        std::uint8_t after;
    };
    // Each step starts from the state the last one left: 2 selects style 2, 2 again returns to
    // all, and all stays on when clicked again. The step from 0 to 4 switches straight between
    // styles.
    const Step steps[] = {{2, 2}, {2, rig_category_all}, {rig_category_all, rig_category_all}, {0, 0}, {4, 4},
                          {rig_category_all, rig_category_all}};
    for (const Step& s : steps) {
        f.click(category_id(s.click), body);
        EXPECT_EQ(state.rig_category, s.after) << "click " << int(s.click);
    }
    EXPECT_TRUE(f.queued.empty()) << "the chips only write the view state";
    // Chips are 19 high, at least 28 wide, 3 apart; seven fit on two lines in 220 points.
    for (std::uint8_t c = 0; c <= rig_category_all; ++c) {
        const std::optional<kit::Rect> r = f.rect_of(category_id(c));
        ASSERT_TRUE(r);
        EXPECT_FLOAT_EQ(r->height(), 19.0f);
        EXPECT_GE(r->width(), 28.0f);
    }
    // The chip for all has the highest number but is drawn first, so style 0 begins 3 points after
    // its right edge.
    EXPECT_FLOAT_EQ(f.rect_of(category_id(0))->min.x, f.rect_of(category_id(rig_category_all))->max.x + 3.0f);
}

// The accent tint is stronger on dark (0.24) than on light (0.16), and the light label is adjusted
// for contrast with the surface where the dark one is plain white.
TEST_F(UiRigBrowser, TheSelectedChipLook) {
    const kit::KitTheme dark = kit::KitTheme::dark_preset();
    const kit::KitTheme light = kit::KitTheme::light_preset();
    EXPECT_EQ(category_chip_look(dark, true, false).fill, studio::linear_multiply(dark.accent, 0.24f));
    EXPECT_EQ(category_chip_look(dark, true, false).label, kit::Color::white());
    EXPECT_EQ(category_chip_look(light, true, false).fill, studio::linear_multiply(light.accent, 0.16f));
    EXPECT_EQ(category_chip_look(light, true, false).label, palette_ensure_contrast(light.accent, light.surface));
    EXPECT_EQ(category_chip_look(light, false, true).fill, light.subtle_fill);
    EXPECT_EQ(category_chip_look(light, false, false).fill, light.background);
    EXPECT_EQ(category_chip_look(light, false, false).stroke, studio::linear_multiply(light.border, 0.75f));
}

TEST_F(UiRigBrowser, TypingFiltersAndRaisesTextFocus) {
    f.show({}, body);
    EXPECT_FALSE(state.text_focus);
    // A Ui made between frames, used only to work out the editor's id.
    kit::Ui probe(f.kit.context());
    const kit::Id editor = rig_filter_editor_id(probe);
    f.kit.context().request_focus(editor);
    // One frame passes between the focus request and the typing, so the editor has focus when the
    // text arrives.
    f.show({}, body);
    f.show({kit::TextEvent{"zzz"}}, body);
    EXPECT_EQ(state.rig_filter_text, "zzz");
    EXPECT_TRUE(state.text_focus);
    // No rectangle means the row was not drawn, so the filter hid it.
    EXPECT_FALSE(f.rect_of(kit::id_with_key(root_panel(), "voice-row", 0, "Crystal Studio Clean")));
    // Written straight to the state, replacing "zzz"; the next frame must filter by it without any
    // typing.
    state.rig_filter_text = "rock";
    f.show({}, body);
    EXPECT_TRUE(f.rect_of(kit::id_with_key(root_panel(), "voice-row", 0, "Hard Rock Anthem")));
    EXPECT_FALSE(f.rect_of(kit::id_with_key(root_panel(), "voice-row", 0, "Crystal Studio Clean")));
    EXPECT_TRUE(f.queued.empty());
}

}  // namespace
}  // namespace tv::ui
