/*
 * Checks the OLED screen's traces, dots, curves and dials, along with the glow, sheen and lamp
 * painters and the colour arithmetic they are compared against. The fixture's `paint` runs a
 * drawing function in a headless frame and hands back the captured mesh. Tests then judge that
 * mesh by vertex and index counts, positions, colours and bounds. Several of them pin exact vertex
 * order, so a change in how a mesh is built can fail them even if the picture looks the same.
 */
#include "studio/glow_effects.hpp"
#include "studio/oled_screen.hpp"
#include "studio/studio_color.hpp"

#include "studio_fixture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace tv::studio {
namespace {

using test::capture_drawing;
using test::DrawCapture;

constexpr Color green = Color::hex(0x34D399);
constexpr Color blue = Color::hex(0x60A5FA);

class OledPainters : public ::testing::Test {
protected:
    // Runs `paint` inside a frame and returns what it added.
    template <typename F>
    DrawCapture paint(F&& fn) {
        DrawCapture out;
        test::draw_frame(kit_, kit::KitTheme::dark_preset(), {}, [&](kit::Ui&) {
            out = capture_drawing([&](const kit::Painter& p) { fn(p); });
        });
        return out;
    }
    OledScreen screen(const kit::Painter& p, bool lit) const {
        // The screen is 200 by 80 points and is built on the spot inside `paint`, since it draws
        // through the painter of that one capture.
        return OledScreen{p, {{100.0f, 50.0f}, {300.0f, 130.0f}}, green, blue, lit};
    }
    test::HeadlessKit kit_;
};

TEST_F(OledPainters, RibbonMeshShape) {
    // Fewer than two points draws nothing, nor a trace at alpha 0.002.
    const std::array<Vec2, 1> one{{{10, 10}}};
    EXPECT_TRUE(paint([&](const auto& p) { paint_oled_polyline(p, one, green, blue, 2, 1, 1); }).empty());
    const std::array<Vec2, 2> two{{{10, 10}, {40, 10}}};
    EXPECT_TRUE(paint([&](const auto& p) { paint_oled_polyline(p, two, green, blue, 2, 1, 0.002f); }).empty());
    // 96 points (crossing the mesh's chunk size): four vertices per point, eighteen
    // indices per segment, nothing more.
    std::array<Vec2, 96> trace;
    for (std::size_t i = 0; i < trace.size(); ++i)
        trace[i] = {10.0f + 2.0f * static_cast<float>(i), 60.0f + 20.0f * std::sin(0.3f * static_cast<float>(i))};
    const DrawCapture c = paint([&](const auto& p) { paint_oled_polyline(p, trace, green, blue, 1.5f, 1.0f, 1.0f); });
    std::size_t opaque = 0;
    // Counts vertices with some alpha, not just fully opaque ones. The outer two of the four at
    // each point fade to nothing, which leaves the core pair.
    for (const ImDrawVert& v : c.vertices) opaque += DrawCapture::straight_color(v).a > 0;
    // The chunks repeat their joint point; each point still has its two core vertices.
    EXPECT_GE(opaque, 2 * trace.size());
    // Four vertices across make three strips, and each strip needs two triangles per segment: 3 ×
    // 6 = 18, so 95 segments give 1710. A joint point repeated between chunks adds vertices but no
    // indices.
    EXPECT_EQ(c.indices.size(), (trace.size() - 1) * 18);
}

TEST_F(OledPainters, CoincidentPointsUseTheUpwardNormal) {
    const std::array<Vec2, 2> same{{{50, 50}, {50, 50}}};
    // Two equal points have no direction, and normalising a zero vector would give NaN, so a fixed
    // normal stands in.
    const Vec2 n = ribbon_normal(same, 0);
    EXPECT_FLOAT_EQ(n.x, 0.0f);
    EXPECT_FLOAT_EQ(n.y, -1.0f);
    const DrawCapture c = paint([&](const auto& p) { paint_oled_polyline(p, same, green, green, 2, 1, 1); });
    ASSERT_EQ(c.vertices.size(), 8u);
    EXPECT_FLOAT_EQ(c.vertices[0].pos.y, 47.0f);  // p + (0, -1) × (2 + 1)
    // Vertices 0 and 3 are the two outer edges of the first point, 3 above and 3 below y = 50.
    EXPECT_FLOAT_EQ(c.vertices[3].pos.y, 53.0f);
}

TEST_F(OledPainters, SharpZigzagStaysWithinTheMiterLimit) {
    // Each turn nearly doubles back. A full miter at (2, 40) would be about 20 times the half
    // width, a long spike, so the limit has to act here.
    const std::array<Vec2, 5> zig{{{0, 0}, {2, 40}, {4, 0}, {6, 40}, {8, 0}}};
    for (std::size_t i = 0; i < zig.size(); ++i) {
        const Vec2 n = ribbon_normal(zig, i);
        EXPECT_LE(std::hypot(n.x, n.y), ribbon_miter_limit + 1e-5f) << i;
    }
    // An interior point of a gentle bend keeps its width near 1.
    const std::array<Vec2, 3> bend{{{0, 0}, {10, 0}, {20, 1}}};
    // The path turns by about 5.7 degrees, for which the miter length is 1 / cos(2.85°), roughly
    // 1.001, far below the limit.
    const Vec2 m = ribbon_normal(bend, 1);
    EXPECT_NEAR(std::hypot(m.x, m.y), 1.0f, 0.01f);
}

TEST_F(OledPainters, AlphaAboveOneDrawsAtFullStrength) {
    const std::array<Vec2, 3> pts{{{10, 10}, {30, 20}, {50, 10}}};
    const DrawCapture full = paint([&](const auto& p) { paint_oled_polyline(p, pts, green, blue, 2, 1, 1.0f); });
    const DrawCapture over = paint([&](const auto& p) { paint_oled_polyline(p, pts, green, blue, 2, 1, 1.5f); });
    ASSERT_EQ(full.vertices.size(), over.vertices.size());
    for (std::size_t i = 0; i < full.vertices.size(); ++i) EXPECT_EQ(full.vertices[i].col, over.vertices[i].col);
    // The core runs from the start colour to the end colour.
    EXPECT_EQ(DrawCapture::kit_color(full.vertices[1]), green);
    // With four vertices per point, index 9 is the second vertex of the third point, and index 1
    // above is the same vertex of the first.
    EXPECT_EQ(DrawCapture::kit_color(full.vertices[9]), blue);
}

TEST_F(OledPainters, GlowDotLitAndUnlit) {
    const DrawCapture unlit = paint([&](const auto& p) { screen(p, false).glow_dot(green, 150, 90, 3); });
    // The unlit dot should amount to one plain circle at 0.8 of the asked radius, 3 × 0.8 = 2.4.
    // The match is by vertex count, with white ruled out separately.
    const DrawCapture single = paint([&](const auto& p) { p.fill_circle({150, 90}, 2.4f, linear_multiply(green, 0.5f)); });
    ASSERT_FALSE(unlit.empty());
    EXPECT_EQ(unlit.vertices.size(), single.vertices.size());
    for (const ImDrawVert& v : unlit.vertices) EXPECT_NE(DrawCapture::kit_color(v), Color::white());
    const DrawCapture lit = paint([&](const auto& p) { screen(p, true).glow_dot(green, 150, 90, 3); });
    bool white_core = false;
    for (const ImDrawVert& v : lit.vertices) white_core |= DrawCapture::kit_color(v) == Color::white();
    EXPECT_TRUE(white_core);
    // The glow should reach about three times the core radius: 2 × 2.4 × 3 = 14.4 across, less 2
    // points of slack.
    EXPECT_GT(lit.bounds().width(), 2.0f * 2.4f * 3.0f - 2.0f);
}

TEST(OledAxis, EndsOfTheLogAxisAt48k) {
    EXPECT_FLOAT_EQ(log_axis_x(116.0f, 284.0f, 25.0f, 48000.0f), 116.0f);
    // The axis ends at 0.45 of the sample rate, and 0.45 × 48000 = 21600.
    EXPECT_NEAR(log_axis_x(116.0f, 284.0f, 21600.0f, 48000.0f), 284.0f, 1e-3f);
}

TEST_F(OledPainters, LogCurvePlacesRangesAndRefusesBadInput) {
    // Width 200: the axis runs from x 116 to 284.
    const FrequencyRange whole{25.0f, 1000.0f, 21600.0f};
    const DrawCapture c = paint([&](const auto& p) { screen(p, true).log_curve(whole, whole, 48000.0f); });
    ASSERT_FALSE(c.empty());
    EXPECT_TRUE(test::all_finite(c));
    const Rect b = c.bounds();
    EXPECT_NEAR(b.min.x, 116.0f, 1.5f);
    EXPECT_NEAR(b.max.x, 284.0f, 1.5f);
    // An off (0 Hz) cutoff and one above the axis sit on the axis ends, never NaN.
    const FrequencyRange off{0.0f, 0.0f, 90000.0f};
    const DrawCapture clamped = paint([&](const auto& p) { screen(p, true).log_curve(off, whole, 48000.0f); });
    ASSERT_FALSE(clamped.empty());
    EXPECT_TRUE(test::all_finite(clamped));
    EXPECT_GE(clamped.bounds().min.x, 116.0f - 4.0f);
    EXPECT_LE(clamped.bounds().max.x, 284.0f + 4.0f);
    // No axis to draw on (0.45 × rate at or under 25 Hz) or a value that is not finite.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 0.45 × 50 = 22.5 Hz, below the 25 Hz where the axis starts, so there is no span to map onto.
    EXPECT_TRUE(paint([&](const auto& p) { screen(p, true).log_curve(whole, whole, 50.0f); }).empty());
    EXPECT_TRUE(paint([&](const auto& p) { screen(p, true).log_curve(whole, whole, nan); }).empty());
    // One NaN cutoff drops the whole curve, unlike the zero cutoff above, which is finite and gets
    // clamped.
    EXPECT_TRUE(paint([&](const auto& p) { screen(p, true).log_curve({nan, 100, 200}, whole, 48000.0f); }).empty());
}

TEST_F(OledPainters, DialBalanceDimsOneRing) {
    const auto ring_colors = [&](float balance) {
        const DrawCapture c = paint([&](const auto& p) { screen(p, true).dial(0.5f, 60.0f, balance); });
        // The first ring drawn is the outer one; its first opaque vertex has its colour.
        for (const ImDrawVert& v : c.vertices)
            if (DrawCapture::straight_color(v).a > 0) return std::pair{DrawCapture::kit_color(v), c};
        // Reached only when nothing visible was drawn. Transparent matches none of the expected
        // ring colours, so an empty dial fails the test.
        return std::pair{Color::transparent(), c};
    };
    const auto [outer_dim, dim] = ring_colors(1.0f);
    // A balance of 1 dims the outer, blue ring to 0.23 of its usual 0.96 strength and leaves the
    // inner, green one alone. At -1 the outer ring is back at 0.96.
    EXPECT_EQ(outer_dim, gamma_multiply(blue, 0.23f * 0.96f));
    bool inner_full = false;
    for (const ImDrawVert& v : dim.vertices) inner_full |= DrawCapture::kit_color(v) == gamma_multiply(green, 0.96f);
    EXPECT_TRUE(inner_full);
    const auto [outer_full, unused] = ring_colors(-1.0f);
    EXPECT_EQ(outer_full, gamma_multiply(blue, 0.96f));
}

TEST_F(OledPainters, RadialGlowMeshAndThresholds) {
    const DrawCapture c = paint([&](const auto& p) { paint_radial_glow(p, green, 100, 100, 30, 0.8f); });
    EXPECT_EQ(c.vertices.size(), 57u);
    // Both counts fit a centre vertex with two rings of 28: 1 + 56 vertices, then 28 triangles
    // inside and 28 quads outside, 84 + 168 = 252 indices.
    EXPECT_EQ(c.indices.size(), 252u);
    EXPECT_TRUE(paint([&](const auto& p) { paint_radial_glow(p, green, 100, 100, 1.0f, 1.0f); }).empty());
    EXPECT_TRUE(paint([&](const auto& p) { paint_radial_glow(p, green, 100, 100, 30, 0.002f); }).empty());
}

TEST_F(OledPainters, SheenNeedsRoomAndStrength) {
    struct Case {
        float width;
        float strength;
        bool draws;
    };
    // The height stays at 30, so width and strength decide alone. A width of 20 is still too
    // narrow and 21 is enough.
    for (const Case c : {Case{40, 0.5f, true}, Case{20, 0.5f, false}, Case{21, 0.5f, true}, Case{40, 0.002f, false}}) {
        SCOPED_TRACE(c.width);
        const DrawCapture d =
            paint([&](const auto& p) { paint_glass_sheen(p, {{10, 10}, {10 + c.width, 40}}, Color::white(), c.strength); });
        EXPECT_EQ(!d.empty(), c.draws);
    }
}

TEST_F(OledPainters, LampLitAddsTheGlowAndFilament) {
    const DrawCapture dark = paint([&](const auto& p) { paint_glow_lamp(p, false, 100, 120, 20, 44, 1.0f); });
    const DrawCapture lit = paint([&](const auto& p) { paint_glow_lamp(p, true, 100, 120, 20, 44, 1.0f); });
    EXPECT_FALSE(dark.empty());
    // 57 is the vertex count of one radial glow mesh, so the lit lamp must add more than the glow,
    // which leaves room for the filament.
    EXPECT_GT(lit.vertices.size(), dark.vertices.size() + 57);
    EXPECT_TRUE(test::all_finite(paint([&](const auto& p) {
        paint_glow_lamp(p, true, 100, 120, 20, 44, std::numeric_limits<float>::quiet_NaN());
    })));
}

TEST(StudioColor, BlendsAndMultiplies) {
    // Colour left behind in a fully transparent input must not survive the blend.
    EXPECT_EQ(studio_lerp_color(Color{10, 20, 30, 0}, Color{10, 20, 30, 0}, 0.5f), Color::transparent());
    EXPECT_EQ(studio_lerp_color(Color::hex(0x000000), Color::hex(0xFFFFFF), 2.0f), Color::white());
    // 0x64 is 100 and the result 0x32 is 50, so opaque colours are mixed in their stored values
    // and not in linear light.
    EXPECT_EQ(studio_lerp_color(Color::hex(0x000000), Color::hex(0x646464), 0.5f), Color::hex(0x323232));
    // Half alpha: premultiplied in linear light, so the stored white is brighter than 128.
    const Color half = studio_lerp_color(Color{255, 255, 255, 128}, Color{255, 255, 255, 128}, 0.0f);
    EXPECT_EQ(half.a, 128);
    EXPECT_GT(half.r, 180);
    // Scales the stored channels and alpha alike: 200 becomes 100, and 255 becomes 127.5, rounded
    // up to 128.
    EXPECT_EQ(gamma_multiply(Color{200, 100, 50, 255}, 0.5f), (Color{100, 50, 25, 128}));
    EXPECT_EQ(linear_multiply(Color::white(), 1.0f), Color::white());
    EXPECT_EQ(linear_multiply(Color::white(), 0.0f), Color::transparent());
    // Alpha carries no gamma curve, so half of 255 is 128 here too.
    EXPECT_EQ(linear_multiply(Color::hex(0x808080), 0.5f).a, 128);
}

}  // namespace
}  // namespace tv::studio
