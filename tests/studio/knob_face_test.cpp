/*
 * Checks the knob's arc maths, its body geometry and its painting. Values between 0 and 1 map to
 * angles, the angles bound the value arc, and the arc decides which ticks light. The paint test
 * then draws the whole face twice in one frame to compare a NaN value with zero.
 */
#include "studio/knob_face.hpp"

#include "studio_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace tv::studio {
namespace {

constexpr float pi = std::numbers::pi_v<float>;

TEST(KnobArc, SegmentsAndSweep) {
    EXPECT_EQ(arc_segments(20.0f, knob_sweep_start, knob_sweep_end), 42);  // ceil(51.8) capped
    // Very short arcs still get 6 segments, until the sweep is so small that nothing is drawn.
    EXPECT_EQ(arc_segments(20.0f, 0.0f, 0.02f), 6);
    EXPECT_EQ(arc_segments(20.0f, 0.0f, 0.009f), 0);
    EXPECT_EQ(arc_segments(10.0f, 1.0f, 0.0f), 6);  // either direction
    // Fits 0.55 segments per point of arc length: 10 × 2 gives 11, and the full sweep above, 20 ×
    // 1.5π, gives 51.8.
    EXPECT_EQ(arc_segments(10.0f, 0.0f, 2.0f), 11);
    EXPECT_FLOAT_EQ(knob_angle(0.0f), -1.25f * pi);
    EXPECT_FLOAT_EQ(knob_angle(1.0f), 0.25f * pi);
    EXPECT_NEAR(knob_angle(0.5f), -0.5f * pi, 1e-6f);  // straight up
}

TEST(KnobArc, ValueArcAndLitTicks) {
    EXPECT_FALSE(knob_value_arc(0.0f, 0.0f, false).shown);
    EXPECT_FALSE(knob_value_arc(0.003f, 0.0f, false).shown);
    const KnobArc small = knob_value_arc(0.004f, 0.0f, false);
    EXPECT_TRUE(small.shown);
    EXPECT_FLOAT_EQ(small.start, knob_sweep_start);
    EXPECT_TRUE(knob_tick_lit(small, 0));
    EXPECT_FALSE(knob_tick_lit(small, 1));

    const KnobArc centred = knob_value_arc(0.3f, 0.5f, true);
    ASSERT_TRUE(centred.shown);
    // The arc runs from the lower angle to the higher, so a value below the origin becomes the
    // start. Ticks on both ends count as lit, here 3 to 5.
    EXPECT_FLOAT_EQ(centred.start, knob_angle(0.3f));
    EXPECT_FLOAT_EQ(centred.end, knob_angle(0.5f));
    for (int i = 0; i < knob_ticks; ++i) EXPECT_EQ(knob_tick_lit(centred, i), i >= 3 && i <= 5) << i;
    EXPECT_FALSE(knob_value_arc(0.5f, 0.5f, true).shown);
    // Values that are not finite count as 0.
    EXPECT_FALSE(knob_value_arc(std::numeric_limits<float>::quiet_NaN(), 0.0f, false).shown);
    EXPECT_FALSE(knob_value_arc(std::numeric_limits<float>::infinity(), 0.0f, false).shown);
}

TEST(KnobGeometry, BodyRadiusFloor) {
    KnobFace f;
    f.rect = {{0, 0}, {40, 60}};
    f.diameter = 20.0f;
    // Taking off the 5.4 used for the larger knob below would leave at most 4.6, so the floor of 9
    // applies.
    EXPECT_FLOAT_EQ(knob_geometry(f).body_radius, 9.0f);
    f.diameter = 44.0f;
    EXPECT_FLOAT_EQ(knob_geometry(f).body_radius, 20.0f - 5.4f);
    f.caption_band = 14.0f;
    EXPECT_FLOAT_EQ(knob_geometry(f).center.y, 14.0f + 22.0f + 2.0f);
}

TEST(KnobFacePaint, NonFiniteValuePaintsAsZero) {
    test::HeadlessKit kit;
    const kit::KitTheme theme = kit::KitTheme::dark_preset();
    KnobFace f;
    f.rect = {{20, 20}, {80, 100}};
    f.diameter = 44.0f;
    f.caption = "A very long caption";
    f.caption_width = 40.0f;
    f.caption_color = theme.text;
    f.caption_band = 14.0f;
    f.value_text = "12.5 dB";
    std::string full;
    test::DrawCapture zero;
    test::DrawCapture bad;
    test::draw_frame(kit, theme, {}, [&](kit::Ui&) {
        f.value = 0.0f;
        zero = test::capture_drawing([&](const kit::Painter& p) { paint_knob(p, theme, f); });
        f.value = std::numeric_limits<float>::quiet_NaN();
        bad = test::capture_drawing([&](const kit::Painter& p) { paint_knob(p, theme, f, &full); });
    });
    EXPECT_TRUE(test::all_finite(bad));
    // Must stop the test on a mismatch, since the loop indexes both captures by the size of the
    // first.
    ASSERT_EQ(zero.vertices.size(), bad.vertices.size());
    for (std::size_t i = 0; i < zero.vertices.size(); ++i) EXPECT_EQ(zero.vertices[i].pos.x, bad.vertices[i].pos.x);
    // The caption column is only 40 points wide, yet `full` receives the uncut text.
    EXPECT_EQ(full, "A very long caption");
}

}  // namespace
}  // namespace tv::studio
