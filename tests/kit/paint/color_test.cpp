/*
 * Checks the kit's colour arithmetic on plain values, then the painters by looking at the vertices
 * they emit. The arithmetic tests compare 8-bit results, often from small case tables, and need no
 * frame. The painter tests share a fixture that runs a headless frame per drawing and hands back
 * the captured mesh, which is then checked for vertex count, position and colour. Much of the
 * colour data is premultiplied by alpha, so several tests turn a vertex back into straight colour
 * before they compare hue or opacity.
 */
#include "../draw_capture.hpp"
#include "../kit_fixture.hpp"

#include "kit/paint/color.hpp"
#include "kit/paint/painter.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tv::kit {
namespace {

using test::DrawCapture;
using test::HeadlessKit;

constexpr Color white = Color::white();
constexpr Color black = Color::black();

// The WCAG contrast ratio. The lighter colour goes on top, so the order of the arguments does not
// matter. White and black give (1 + 0.05) / (0 + 0.05) = 21, equal colours give 1.
float contrast(Color a, Color b) {
    const float la = relative_luminance(a);
    const float lb = relative_luminance(b);
    return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

TEST(KitColor, LuminanceEndsAndTheLinearBranchUpTo0_03928) {
    EXPECT_FLOAT_EQ(relative_luminance(white), 1.0f);
    EXPECT_FLOAT_EQ(relative_luminance(black), 0.0f);
    // 10/255 = 0.0392 is below 0.03928 but above 0.04045's cousin: still linear.
    EXPECT_NEAR(relative_luminance({10, 10, 10, 255}), (10.0f / 255.0f) / 12.92f, 1e-7f);
    // 11/255 = 0.0431 lies past the threshold, on the power curve, which still runs close to the
    // line here (both are about 0.0033). The slack of 1e-4 covers the small gap at the join.
    EXPECT_GT(relative_luminance({11, 11, 11, 255}), (11.0f / 255.0f) / 12.92f - 1e-4f);
    EXPECT_FLOAT_EQ(relative_luminance({0, 0, 0, 0}), relative_luminance({0, 0, 0, 255}));  // alpha ignored
}

TEST(KitColor, EnsureContrastStepsTowardBlackAndStopsAtTheFirstReadableStep) {
    const Color surface = Color::hex(0xF0F2F7);
    const Color result = ensure_contrast(white, surface);
    EXPECT_GE(contrast(result, surface), 4.5f);
    // Walk the same 15 % steps independently: the result is the first that reads.
    Color walk = white;
    int steps = 0;
    // Each step keeps 85 % of the channel: 255, 217, 184, 156, 133, 113, 96. Grey 113 reaches only
    // about 4.36:1 on this surface and 96 about 5.6:1, so the walk ends there. A step starts from
    // the already rounded colour, and the exact comparison below depends on that.
    while (contrast(walk, surface) < 4.5f) {
        walk = lerp_color(walk, black, 0.15f);
        ++steps;
    }
    EXPECT_EQ(result, walk);
    // White must start far from readable, so that the equality above is not met by a walk of
    // hardly any steps.
    EXPECT_GT(steps, 3);

    // Already readable: unchanged.
    EXPECT_EQ(ensure_contrast(Color::hex(0x17191F), surface), Color::hex(0x17191F));
    // Mid grey background: the target is white, which does not reach 4.5:1; white
    // cannot move further, so the loop ends at once with white.
    EXPECT_EQ(ensure_contrast(white, {150, 150, 150, 255}), white);
}

TEST(KitColor, LerpKeepsPremultipliedChannels) {
    struct Case {
        Color a, b;
        float t;
        Color expected;
    };
    // The factor is clamped to 0..1, so -1 returns the first colour and 2 the second. Alpha is
    // blended like the other channels: white to transparent at 0.5 gives 127.5, rounded to 128, in
    // all four.
    const Case cases[] = {
        {white, Color::transparent(), 0.5f, {128, 128, 128, 128}},  // not (64, 64, 64, 128)
        {black, Color::transparent(), 0.5f, {0, 0, 0, 128}},
        {white, black, -1.0f, white},
        {white, black, 2.0f, black},
        {white, black, 0.5f, {128, 128, 128, 255}},
        {{10, 10, 10, 10}, Color::transparent(), 1.0f, Color::transparent()},
    };
    for (const Case& c : cases) EXPECT_EQ(lerp_color(c.a, c.b, c.t), c.expected) << c.t;
}

TEST(KitColor, ShadeScalesItsTargetByAlpha) {
    struct Case {
        Color in;
        bool toward_black;
        float amount;
        Color expected;
    };
    // The light target is white at the colour's own alpha: with alpha 128, 100 + 0.1 × (128 − 100)
    // = 102.8, so 103, which stays within the alpha. For an opaque colour, 100 + 0.1 × 155 = 115.5
    // becomes 116. Toward black a channel is only scaled: 200 × 0.92 = 184. Alpha itself is kept.
    const Case cases[] = {
        {{100, 100, 100, 128}, false, 0.1f, {103, 103, 103, 128}},  // not 58
        {{100, 100, 100, 128}, true, 0.1f, {90, 90, 90, 128}},
        {{100, 150, 200, 255}, false, 0.1f, {116, 161, 206, 255}},
        {{100, 150, 200, 255}, true, 0.08f, {92, 138, 184, 255}},
        {{0, 0, 0, 0}, false, 0.5f, Color::transparent()},
    };
    for (const Case& c : cases) EXPECT_EQ(shade_color(c.in, c.toward_black, c.amount), c.expected);
}

TEST(KitColor, MixIsOpaqueAndUnclamped) {
    // The input alphas 0 and 10 do not count: only the three colour channels are mixed, and the
    // result gets alpha 255.
    EXPECT_EQ(mix_colors(Color::transparent(), {10, 10, 10, 10}, 0.5f), (Color{5, 5, 5, 255}));
    // Red as an example: 0x15 is 21 and 0x4F is 79, so 21 + 0.14 × 58 = 29.1, which is 0x1D.
    EXPECT_EQ(mix_colors(Color::hex(0x15171E), Color::hex(0x4F5DF0), 0.14f), Color::hex(0x1D213B));
    EXPECT_EQ(mix_colors({100, 100, 100, 255}, {200, 200, 200, 255}, 2.0f), (Color{255, 255, 255, 255}));
    EXPECT_EQ(mix_colors({100, 100, 100, 255}, {200, 200, 200, 255}, -2.0f), (Color{0, 0, 0, 255}));
}

TEST(KitColor, PremultiplyRoundTripsStraightColours) {
    for (int a : {1, 44, 128, 200, 254}) {
        const Color straight{200, 100, 17, static_cast<std::uint8_t>(a)};
        // At alpha 1 a premultiplied channel can only be 0 or 1, which stands for 0 or 255, so 200
        // may come back far off. At alpha 254 the allowance is down to about 1.
        const Color back = unpremultiply(premultiply(straight));
        // Low alphas lose precision; the round trip stays within the step of one alpha unit.
        EXPECT_NEAR(back.r, 200, 255.0 / a) << a;
        EXPECT_NEAR(back.b, 17, 255.0 / a) << a;
    }
}

class KitPainters : public ::testing::Test {
protected:
    // Runs `f` inside a kit frame and carries its mesh out through `out`. The capture is assigned,
    // not appended, so if the frame runs a second pass the result is that pass's drawing alone.
    // Calls within one test share the same kit.
    template <typename F>
    DrawCapture paint(F&& f) {
        DrawCapture out;
        kit.frame({}, [&](Context&) { out = test::capture_drawing(f); });
        return out;
    }
    HeadlessKit kit;
};

TEST_F(KitPainters, GradientOfHeightOneIsATwoRowMesh) {
    const Color top{200, 0, 0, 255};
    const Color bottom{0, 0, 200, 255};
    const DrawCapture mesh = paint([&](const Painter& p) {
        paint_gradient_rect(p, Rect{{10, 10}, {50, 11}}, CornerRadii::same(6), top, bottom);
    });
    // Two rows of a left and a right vertex, joined by one quad of two triangles. The counts are
    // asserted because the lines below index into the vertices.
    ASSERT_EQ(mesh.vertices.size(), 4u);
    ASSERT_EQ(mesh.indices.size(), 6u);
    EXPECT_EQ(DrawCapture::kit_color(mesh.vertices[0]), top);
    EXPECT_EQ(DrawCapture::kit_color(mesh.vertices[3]), bottom);
    // Radii limited to half the height still inset the rows by 0.5.
    EXPECT_FLOAT_EQ(mesh.vertices[0].pos.x, 10.5f);
    EXPECT_FLOAT_EQ(mesh.vertices[1].pos.x, 49.5f);
}

TEST_F(KitPainters, GradientRowsFollowTheCornersAndEase) {
    const Color top{255, 255, 255, 255};
    const Color bottom{0, 0, 0, 255};
    const DrawCapture mesh = paint([&](const Painter& p) {
        paint_gradient_rect(p, Rect{{0, 0}, {100, 100}}, CornerRadii::same(10), top, bottom);
    });
    // 9 + 31 + 9 = 49 rows of two vertices make 98. Between 49 rows lie 48 strips of 6 indices
    // each, so 288.
    ASSERT_EQ(mesh.vertices.size(), 2u * (9 + 31 + 9));
    EXPECT_EQ(mesh.indices.size(), (mesh.vertices.size() / 2 - 1) * 6);
    // First row: inset by the full radius; the middle: grey from the smoothstep.
    EXPECT_NEAR(mesh.vertices[0].pos.x, 10.0f, 1e-4f);
    EXPECT_NEAR(mesh.vertices[1].pos.x, 90.0f, 1e-4f);
    // 98 / 2 = 49 is a vertex of row 24, the middle one of rows 0 to 48. Halfway down the
    // smoothstep gives 3 × 0.25 − 2 × 0.125 = 0.5, so white to black is near 128 there.
    const std::size_t mid = mesh.vertices.size() / 2;
    EXPECT_NEAR(DrawCapture::kit_color(mesh.vertices[mid]).r, 128, 8);
    // A row on the very edge is inset by its full radius of 10. A row at least a radius away from
    // both edges, as in the next two lines, is past the curves and not inset at all.
    EXPECT_FLOAT_EQ(corner_inset(0.0f, 100.0f, 10.0f, 0.0f), 10.0f);
    EXPECT_FLOAT_EQ(corner_inset(10.0f, 90.0f, 10.0f, 10.0f), 0.0f);
    EXPECT_FLOAT_EQ(corner_inset(5.0f, 5.0f, 0.1f, 0.1f), 0.0f);
}

TEST_F(KitPainters, EqualGradientColoursPaintAPlainRectangle) {
    const Color c{10, 20, 30, 255};
    const DrawCapture fill = paint([&](const Painter& p) {
        paint_gradient_rect(p, Rect{{0, 0}, {40, 20}}, CornerRadii{}, c, c);
    });
    // Without this the loop below would pass on an empty drawing.
    ASSERT_FALSE(fill.empty());
    for (const ImDrawVert& v : fill.vertices) {
        const Color got = DrawCapture::straight_color(v);
        EXPECT_TRUE(got == c || got.a == 0);  // the colour and its anti-alias fringe
    }
}

TEST_F(KitPainters, NothingForDegenerateShapes) {
    const Color c{255, 255, 255, 255};
    // The width of 1 decides here: the colour is opaque and the blur is 12, so a shadow would
    // otherwise still show around the rectangle.
    EXPECT_TRUE(paint([&](const Painter& p) {
        paint_soft_shadow(p, Rect{{0, 0}, {1, 50}}, CornerRadii::same(4), Shadow{c, 0, 4, 12, 0});
    }).empty());
    EXPECT_TRUE(paint([&](const Painter& p) {
        paint_soft_shadow(p, Rect{{0, 0}, {50, 50}}, CornerRadii::same(4), Shadow{Color::transparent(), 0, 4, 12, 0});
    }).empty());
    EXPECT_TRUE(paint([&](const Painter& p) { paint_inner_highlight(p, Rect{{0, 0}, {4, 30}}, CornerRadii{}, c); }).empty());
    EXPECT_TRUE(paint([&](const Painter& p) { paint_inner_highlight(p, Rect{{0, 0}, {30, 3}}, CornerRadii{}, c); }).empty());
    // The two colours differ, so the empty result does not come from the case of equal colours.
    EXPECT_TRUE(paint([&](const Painter& p) {
        paint_gradient_rect(p, Rect{{0, 0}, {0.5f, 30}}, CornerRadii{}, c, Color::black());
    }).empty());
}

TEST_F(KitPainters, HighlightStartsPastTheTopRadiiAtHalfAlpha) {
    const DrawCapture line = paint([&](const Painter& p) {
        paint_inner_highlight(p, Rect{{0, 0}, {40, 20}}, CornerRadii::same(6), Color{100, 100, 100, 100});
    });
    ASSERT_FALSE(line.empty());
    // A radius of 6 taken off both ends of the 40 wide rectangle leaves 6 to 34, so the straight
    // line does not run into the rounded corners.
    const Rect b = line.bounds(1);
    EXPECT_NEAR(b.min.x, 6.0f, 0.01f);
    EXPECT_NEAR(b.max.x, 34.0f, 0.01f);
    EXPECT_NEAR(b.center().y, 1.0f, 0.01f);
    // 100/100 unpremultiplied is 255; alpha 55 % of 100.
    bool core = false;
    for (const ImDrawVert& v : line.vertices) {
        const Color s = DrawCapture::straight_color(v);
        if (s.a == 55) core = s.r == 255;
    }
    EXPECT_TRUE(core);
}

TEST_F(KitPainters, FocusHaloKeepsTheHueAtAlpha44) {
    // The ring goes in premultiplied, its red of 40 stored as about 31. Lowering the alpha to 44
    // must scale the channels with it, or the hue checked below would shift.
    const Color ring = premultiply({40, 120, 240, 200});
    const DrawCapture drawn = paint([&](const Painter& p) {
        paint_focus_ring(p, Rect{{20, 20}, {80, 50}}, CornerRadii::same(6), ring);
    });
    bool halo = false;
    for (const ImDrawVert& v : drawn.vertices) {
        const Color s = DrawCapture::straight_color(v);
        // Vertices of other opacities, such as the ring's own, are skipped. At alpha 44 one stored
        // step is 255 / 44 = 5.8 in straight colour, so rounding alone costs a little: 240 is
        // stored as about 41 and reads back as 238.
        if (s.a != 44) continue;
        halo = true;
        EXPECT_NEAR(s.r, 40, 2);
        EXPECT_NEAR(s.g, 120, 2);
        EXPECT_NEAR(s.b, 240, 2);
    }
    EXPECT_TRUE(halo);
    // The halo lies outside the grown rectangle's edge: 1.5 + 3 points out.
    const Rect b = drawn.bounds(1);
    EXPECT_NEAR(b.min.x, 20.0f - 4.5f, 1.1f);
    EXPECT_NEAR(b.max.y, 50.0f + 4.5f, 1.1f);
}

TEST_F(KitPainters, SoftShadowIsSolidInsideAndFadesOverTheBlur) {
    const Color shade{0, 0, 0, 150};
    const DrawCapture drawn = paint([&](const Painter& p) {
        paint_soft_shadow(p, Rect{{100, 100}, {200, 160}}, CornerRadii::same(8), Shadow{shade, 0, 10, 20, 2});
    });
    ASSERT_FALSE(drawn.empty());
    // The spread of 2 and half the blur, 10, push each side outwards, and the offset of 10 moves
    // the whole shadow down: the left edge is 100 − 12 = 88 and the bottom 160 + 10 + 12 = 182.
    const Rect outer = drawn.bounds(0);
    EXPECT_NEAR(outer.min.x, 100.0f - 2.0f - 10.0f, 0.01f);
    EXPECT_NEAR(outer.max.y, 160.0f + 10.0f + 2.0f + 10.0f, 0.01f);
    int solid = 0;
    int clear = 0;
    for (const ImDrawVert& v : drawn.vertices) {
        const Color s = DrawCapture::straight_color(v);
        // Full alpha marks the solid inside and zero the outer end of the fade. Values in between
        // are counted in neither.
        if (s.a == 150) ++solid;
        if (s.a == 0) ++clear;
    }
    EXPECT_GT(solid, 0);
    EXPECT_GT(clear, 0);
}

}  // namespace
}  // namespace tv::kit
