/*
 * Checks the status pill, the removable chip and the checkbox by drawing them in a test frame and
 * reading sizes, vertex colours and responses. A control is drawn once to find its rectangle, and
 * pointer positions are then worked out from that. Moves, presses and releases go into separate
 * frames, since hover, pressed looks and clicks depend on what happened in the frame before.
 * Circles such as the pulse halo and the switch knob are measured by picking out the vertices of
 * their exact colour.
 */
#include "../controls_fixture.hpp"
#include "kit/context.hpp"
#include "kit/animation/transition.hpp"
#include "kit/controls/chips.hpp"

#include <gtest/gtest.h>

namespace tv::kit {
namespace {

using test::ControlFrame;
using test::DrawCapture;

const Id pill = root_id("chips-test").with("pill");
const Id chip = root_id("chips-test").with("chip");
const Id box_id = root_id("chips-test").with("switch");

TEST(KitStatusPill, MinimumSizeAndPulseHalo) {
    ControlFrame f;
    // With neither icon nor text the pill falls back to its smallest size, 28 by 22.
    f.run({}, [&](Ui& ui) { status_pill_show(ui, pill, f.theme, no_icon, "", Tone::Success, 0.0f, false); });
    EXPECT_EQ(f.item.width(), 28.0f);
    EXPECT_EQ(f.item.height(), 22.0f);
    const Color wash = lerp_color(f.theme.surface, f.theme.success, 0.15f);
    const Color border = with_alpha(f.theme.success, 62);
    // Any further colour here would mean that a dot, a halo or text was painted in a pill that has
    // none.
    for (const ImDrawVert& v : f.drawn.vertices) {
        const Color c = DrawCapture::kit_color(v);
        if (c.a == 0) continue;  // anti-alias fringe
        EXPECT_TRUE(c == wash || c == border);
    }
    // Half way through the pulse the halo is wider and stronger: its radius goes from 3 to 4.4 and
    // its alpha from 37 to 84.
    struct Case {
        float phase, radius;
        std::uint8_t alpha;
    } cases[] = {{0.0f, 3.0f, 37}, {0.5f, 4.4f, 84}};
    for (const Case& c : cases) {
        f.run({}, [&](Ui& ui) { status_pill_show(ui, pill, f.theme, no_icon, "live", Tone::Success, c.phase, true); });
        const DrawCapture halo = test::only(f.drawn, with_alpha(f.theme.success, c.alpha));
        ASSERT_FALSE(halo.empty()) << c.phase;
        // Half the width is the radius. The tolerance still tells the phases apart, since 3 + 0.6
        // stays below 4.4 - 0.6.
        EXPECT_NEAR(halo.bounds().width() / 2.0f, c.radius, 0.6f) << c.phase;
    }
}

TEST(KitRemovableChip, RemoveButtonIsNoChipClickAndReadOnlyStaysStill) {
    ControlFrame f;
    RemovableChip c;
    c.label = "Drive";
    c.remove_label = "Remove";
    c.removable = true;
    ChipResponse last;
    auto show = [&](Ui& ui) { last = c.show(ui, chip); };
    f.run({}, show);
    // The remove button's middle is taken as 12 points in from the chip's right edge, known only
    // after the first run.
    const Vec2 remove{f.item.max.x - 12.0f, f.item.center().y};
    // Hovering the remove button leaves the body at rest and draws the remove circle.
    f.theme.reduce_motion = true;
    f.run({PointerMoved{remove}}, show);
    f.run({}, show);
    EXPECT_TRUE(test::has_color(f.drawn, f.theme.subtle_fill));
    // The body's resting colour, 30 percent of the way from surface to subtle_fill. A hovered body
    // would have left it.
    EXPECT_TRUE(test::has_color(f.drawn, lerp_color(f.theme.surface, f.theme.subtle_fill, 0.30f)));
    f.run({test::click_at(remove, true)}, show);
    f.run({test::click_at(remove, false)}, show);
    EXPECT_TRUE(last.removed);
    // The release inside the remove button must go to one of the two, never to both.
    EXPECT_FALSE(last.response.clicked);

    // Space on the focused remove button: removed, no chip click, the key gone.
    f.run({}, [&](Ui& ui) { ui.context().request_focus(chip.with("remove")); show(ui); });
    // Lets the requested focus settle. The remove button is focused by its own id, derived from
    // the chip's.
    f.run({}, show);
    ASSERT_TRUE(f.kit.context().has_focus(chip.with("remove")));
    bool space_left = true;
    f.run({test::press(Key::Space)}, [&](Ui& ui) {
        show(ui);
        // Asked after the chip has been shown, so it tells whether the chip used up the key.
        space_left = ui.context().key_pressed(Key::Space);
    });
    EXPECT_TRUE(last.removed);
    EXPECT_FALSE(last.response.activated());
    EXPECT_FALSE(space_left);

    // Read-only: no hover animation, no focus ring, the remove button still works.
    c.read_only = true;
    // Motion is back on, so that a hover animation would have a chance to run.
    f.theme.reduce_motion = false;
    // 8 points from the left edge, on the body and away from the remove button.
    const Vec2 body{f.item.min.x + 8.0f, f.item.center().y};
    f.run({}, [&](Ui& ui) { ui.context().surrender_focus(chip.with("remove")); show(ui); });
    f.run({PointerMoved{body}}, show);
    f.run({}, show);
    // A read-only chip still reports the hover; it just does not react to it in its drawing.
    EXPECT_TRUE(last.response.hovered);
    EXPECT_FALSE(test::has_color(f.drawn, f.theme.subtle_fill)) << "no hover animation";
    EXPECT_FALSE(test::has_color(f.drawn, f.theme.accent)) << "no focus ring";
    f.run({PointerMoved{remove}}, show);
    f.run({test::click_at(remove, true)}, show);
    f.run({test::click_at(remove, false)}, show);
    EXPECT_TRUE(last.removed);
}

TEST(KitCheckbox, WidthTooltipKnobAndToggle) {
    ControlFrame f;
    bool on = false;
    f.run({}, [&](Ui& ui) { checkbox_show(ui, box_id, {"Metronome", on, ControlSize::Default, false}); });
    EXPECT_EQ(f.item.width(), 38.0f);
    // An empty label takes no room even when labels are shown, so the width stays that of the
    // switch alone, 38.
    f.run({}, [&](Ui& ui) { checkbox_show(ui, box_id, {"", on, ControlSize::Default, true}); });
    EXPECT_EQ(f.item.width(), 38.0f);
    EXPECT_EQ(f.item.height(), 28.0f);

    Response r;
    bool tooltip = false;
    auto show = [&](Ui& ui) {
        r = checkbox_show(ui, box_id, {"Metronome", on, ControlSize::Default, false});
        // Read in the same frame, right after the checkbox had its chance to show the tooltip.
        tooltip = test::tooltip_shown();
    };
    const Vec2 at = f.item.center();
    f.run({PointerMoved{at}}, show);
    EXPECT_TRUE(tooltip) << "the hidden label shows as a tooltip";
    f.run({test::click_at(at, true)}, show);
    // White is the knob's colour, so its vertices alone give the size: radius 6 while pressed and
    // off, 7 once on and released.
    const DrawCapture knob = test::only(f.drawn, Color{255, 255, 255, 255});
    EXPECT_NEAR(knob.bounds().width() / 2.0f, 6.0f, 0.6f);
    EXPECT_FALSE(on) << "nothing toggles before the release";
    f.run({test::click_at(at, false)}, show);
    EXPECT_TRUE(on);
    EXPECT_TRUE(r.changed);
    f.run({}, show);
    // `changed` holds for the release frame alone, while `on` keeps its new value.
    EXPECT_FALSE(r.changed);
    EXPECT_NEAR(test::only(f.drawn, Color{255, 255, 255, 255}).bounds().width() / 2.0f, 7.0f, 0.6f);
}

}  // namespace
}  // namespace tv::kit
