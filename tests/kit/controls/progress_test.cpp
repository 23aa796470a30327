/*
 * Draws progress bars and slider thumbs in a headless kit and compares vertices, rectangles and
 * accessibility values with fixed numbers. BarFrame runs one kit frame per draw call: it installs
 * the theme, sets the enabled state, shows the bar in a child region and keeps the results for the
 * assertions. Theme and context settings therefore have to be changed before draw is called. Text,
 * percentage and thumb position rules are checked by plain calls outside a frame.
 */
#include "../controls_fixture.hpp"
#include "kit/context.hpp"
#include "kit/controls/progress.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tv::kit {
namespace {

using test::DrawCapture;
using test::HeadlessKit;

struct BarFrame {
    HeadlessKit kit;
    KitTheme theme = KitTheme::dark_preset();
    DrawCapture drawn;
    Rect item;
    FrameOutput out;

    void draw(const ProgressBar& bar, float width, bool enabled = true) {
        out = kit.frame({}, [&](Context& ctx) {
            install_theme(theme, ctx);
            Ui ui(ctx);
            ui.set_enabled(enabled);
            ImGui::BeginChild("host", {width, 100.0f});
            drawn = test::capture_drawing([&](const Painter&) { bar.show(ui); });
            // The bar has to be the last item at this point; after EndChild the rectangle would be
            // that of the child window.
            item = {{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y},
                    {ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y}};
            ImGui::EndChild();
        });
    }
};

// At 300 wide, 0.003 fills 0.9 pixels and is widened to a dot as wide as the bar is high, 7. At
// 100 wide it fills only 0.3 pixels and nothing is drawn in the accent colour.
TEST(KitProgressBar, TinyProgressIsADotOrNothing) {
    ProgressBar bar;
    bar.progress = 0.003f;
    bar.height = 7.0f;
    BarFrame f;
    f.draw(bar, 300.0f);
    const DrawCapture dot = test::only(f.drawn, f.theme.accent);
    ASSERT_FALSE(dot.empty());
    EXPECT_NEAR(dot.bounds().width(), 7.0f, 1.0f);
    BarFrame g;
    g.draw(bar, 100.0f);
    EXPECT_TRUE(test::only(g.drawn, g.theme.accent).empty());
}

TEST(KitProgressBar, StillBusySegmentWhenDisabledOrReduced) {
    ProgressBar bar;
    bar.busy = true;
    // Each pass tests one cause alone: first a disabled bar with motion allowed, then an enabled
    // bar with reduced motion.
    for (const bool reduce : {false, true}) {
        BarFrame f;
        f.theme.reduce_motion = reduce;
        f.draw(bar, 200.0f, /*enabled=*/reduce);
        const Rect seg = test::only(f.drawn, f.theme.accent).bounds();
        // The still segment is centred and takes 30 % of the width: 60 of 200, from 70 to 130.
        EXPECT_NEAR(seg.min.x - f.item.min.x, 70.0f, 1.0f);
        EXPECT_NEAR(seg.max.x - f.item.min.x, 130.0f, 1.0f);
        EXPECT_FALSE(f.out.redraw_after) << "a still segment asks for no frames";
    }
}

TEST(KitProgressBar, RightTextAndClampedPercent) {
    ProgressBar bar;
    bar.progress = 0.42f;
    bar.show_percent = true;
    EXPECT_EQ(bar.right_text(Language::English), "42%");
    EXPECT_EQ(bar.right_text(Language::None), "42%");
    // German puts a no-break space before the sign, so number and sign stay on one line.
    EXPECT_EQ(bar.right_text(Language::German), "42\u00A0%");
    bar.detail = "3 of 7 MB";
    EXPECT_EQ(bar.right_text(Language::English), "3 of 7 MB") << "detail replaces the percentage";
    bar.detail.reset();
    bar.busy = true;
    EXPECT_FALSE(bar.right_text(Language::English));

    // Finite values are clamped, but NaN and infinity both give 0, so infinity does not count as
    // full. 0.125 is 12.5 % and rounds up to 13.
    struct Case {
        float progress;
        std::uint32_t percent;
    } cases[] = {{1.5f, 100}, {-0.2f, 0}, {std::numeric_limits<float>::quiet_NaN(), 0},
                 {std::numeric_limits<float>::infinity(), 0}, {0.125f, 13}};
    for (const Case& c : cases) EXPECT_EQ(progress_percent(c.progress), c.percent) << c.progress;

    BarFrame f;
    // Switched on before the frame is drawn, because the nodes are read from that frame's output.
    f.kit.context().set_accessibility(true);
    ProgressBar over;
    over.progress = 1.5f;
    f.draw(over, 200.0f);
    Ui ui(f.kit.context());
    ASSERT_TRUE(f.out.access_nodes.contains(over.bar_id(ui)));
    EXPECT_EQ(f.out.access_nodes.at(over.bar_id(ui)).value, std::optional<double>(100.0));
}

// The thumb centre keeps 9 pixels from either end, so a track from 100 to 300 allows 109 to 291. A
// track 10 wide has no such range, and the thumb goes to its middle, 105.
TEST(KitSliderThumb, StaysInsideTheTrackAndSurvivesANarrowOne) {
    const Rect track{{100, 50}, {300, 54}};
    EXPECT_EQ(slider_thumb_x(track, 20.0f), 109.0f);
    EXPECT_EQ(slider_thumb_x(track, 900.0f), 291.0f);
    EXPECT_EQ(slider_thumb_x(track, 150.0f), 150.0f);
    EXPECT_EQ(slider_thumb_x({{100, 50}, {110, 54}}, 20.0f), 105.0f) << "narrower than 18: centred";
    HeadlessKit kit;
    kit.frame({}, [&](Context& ctx) {
        const KitTheme theme = context_theme(ctx);
        const DrawCapture d = test::capture_drawing(
            [&](const Painter& p) { paint_slider_thumb(p, theme, track, Response{}, false, 52.0f, 20.0f); });
        const Rect b = d.bounds(200);
        EXPECT_NEAR((b.min.x + b.max.x) / 2.0f, 109.0f, 0.6f);
        // A track of 4 pixels and a position that is not a number must still leave a thumb on
        // screen.
        const DrawCapture narrow = test::capture_drawing([&](const Painter& p) {
            paint_slider_thumb(p, theme, {{0, 0}, {4, 4}}, Response{}, true, 2.0f, std::nanf(""));
        });
        EXPECT_FALSE(narrow.empty());
    });
}

}  // namespace
}  // namespace tv::kit
