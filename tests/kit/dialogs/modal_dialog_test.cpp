/*
 * Checks how a modal dialog sizes itself and what it carries from frame to frame. modal_sizes is
 * tested alone, as plain arithmetic on a safe area. The other tests run whole frames through
 * DialogKit under one fixed id, by which the context keeps the measured footer height. A size
 * measured in one frame takes effect in a later one, so several frames come before most checks of
 * the panel.
 */
#include "../dialog_fixture.hpp"
#include "kit/dialogs/modal.hpp"
#include "kit/dialogs/modal_dialog.hpp"
#include "kit/ui.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>

namespace tv::kit {
namespace {

using test::DialogKit;

// The key of the stored footer height is derived from this id, so the spec and the lookup in the
// test have to share it.
const Id modal_id = root_id("modal-dialog-test");

ModalSpec spec() {
    ModalSpec s;
    s.id = modal_id;
    s.title = "Title";
    s.close_label = "Close";
    s.subtitle = "v1";
    s.width = 420.0f;
    s.icon = icons::cloud_with_down_arrow;
    return s;
}

TEST(KitModalDialog, SizesKeepFloorsOfTheSafeArea) {
    struct Case {
        Vec2 safe;
        float width;
        std::optional<float> max_height;
        float w, h, content;
    } cases[] = {
        {{800, 600}, 420, std::nullopt, 420, 600, 380},
        {{300, 600}, 420, std::nullopt, 300, 600, 260},
        {{150, 600}, 420, std::nullopt, 150, 600, 110},
        {{800, 600}, 100, 50.0f, 180, 120, 140},     // floors of 180 wide and 120 high
        {{60, 90}, 420, 50.0f, 60, 90, 40},          // a tiny safe area: all of it, content at least 40
        {{800, 600}, NAN, NAN, 800, 600, 760},       // not a number: the safe size
        {{800, 600}, 420, 900.0f, 420, 600, 380},    // a maximum above the safe height is cut
    };
    // The content is 40 narrower than the panel, 420 giving 380, but at least 40: a panel of 60
    // would leave 20 and gets 40. The floors of 180 and 120 give way in turn to a smaller safe
    // area, as the 60 by 90 case shows.
    for (const Case& c : cases) {
        const ModalSizes s = modal_sizes({{0, 0}, c.safe}, c.width, c.max_height);
        EXPECT_FLOAT_EQ(s.width, c.w);
        EXPECT_FLOAT_EQ(s.max_height, c.h);
        EXPECT_FLOAT_EQ(s.content_width, c.content);
    }
}

TEST(KitModalDialog, FooterHeightIsRememberedAndATallBodyScrolls) {
    DialogKit d;
    ModalFrame shown;
    // Captured by reference, so a new value between frames changes the footer while the dialog
    // keeps its id and state.
    float row_height = 28.0f;
    auto ui = [&](Context& ctx) {
        shown = show_modal_dialog(spec(), ctx, [](Ui&) { ImGui::Dummy({10, 2000}); },
                                  [&](Ui&, Rect row) { ImGui::Dummy({row.width(), row_height}); });
    };
    for (int i = 0; i < 4; ++i) d.frame({}, ui);
    const Id footer_id = modal_id.with("footer-height");
    EXPECT_FALSE(d.kit.context().read_temp<float>(footer_id)) << "12 + 28 + 12 + 1 stays at the starting 54";
    row_height = 40.0f;
    const FrameOutput grown = d.frame({}, ui);
    EXPECT_EQ(grown.redraw_after, 0.0) << "a changed footer asks for another frame";
    const std::optional<float> footer = d.kit.context().read_temp<float>(footer_id);
    // Stops before the dereference. 12 + 40 + 12 + 1 = 65 is above the starting 54, so this time
    // there must be an entry.
    ASSERT_TRUE(footer);
    EXPECT_NEAR(*footer, 12 + 40 + 12 + 1, 0.01f);
    for (int i = 0; i < 3; ++i) d.frame({}, ui);
    const Rect safe = modal_safe_area(d.kit.context());
    EXPECT_LE(shown.panel.height(), safe.height() + 0.01f) << "the body scrolls inside the safe height";
    EXPECT_NEAR(shown.panel.width(), 420.0f, 0.01f);
    EXPECT_FALSE(shown.closed);
}

TEST(KitModalDialog, StartupModalMeasuresItsFirstPassAndCloseButtonCloses) {
    DialogKit d;
    ModalSpec s = spec();
    s.startup = true;
    const FrameOutput first = d.frame({}, [&](Context& ctx) { show_modal_dialog(s, ctx, [](Ui&) {}); });
    // Has to end the test when the list is empty, because front() on an empty vector is undefined.
    ASSERT_FALSE(first.discard_reasons.empty());
    EXPECT_EQ(first.discard_reasons.front(), "measure startup dialog before presenting the workspace");
    // Same context and id as before, so the size is already known and no pass is thrown away.
    const FrameOutput second = d.frame({}, [&](Context& ctx) { show_modal_dialog(s, ctx, [](Ui&) {}); });
    EXPECT_TRUE(second.discard_reasons.empty());

    // The header's close button sits at the top right, 16 points in.
    ModalFrame shown;
    // Uses a fresh spec without the startup flag. The click point is worked out from the panel, so
    // a few frames have to fill it in first.
    auto ui = [&](Context& ctx) { shown = show_modal_dialog(spec(), ctx, [](Ui&) { ImGui::Dummy({10, 40}); }); };
    for (int i = 0; i < 3; ++i) d.frame({}, ui);
    const Vec2 close{shown.panel.max.x - 16.0f - 15.0f, shown.panel.min.y + 15.0f + 22.0f};
    d.frame({PointerMoved{close}, test::click_at(close, true)}, ui);
    d.frame({test::click_at(close, false)}, ui);
    EXPECT_TRUE(shown.closed);
}

}  // namespace
}  // namespace tv::kit
