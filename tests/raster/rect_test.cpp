/*
 * Checks the shortcut for axis-aligned rectangles: recognising two triangles as one rectangle,
 * then filling, blending or texturing it without the general triangle path. The tests build a job
 * from bounds, a clip and three texture corners, run it on a small canvas and read single pixels
 * back. Hand-worked cases fix which pixels are covered and which texel each one gets. The last
 * test then compares the SIMD levels with each other over many widths and alphas, where any
 * difference in a pixel is a failure.
 */
#include "raster/rect.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "raster/pixel.hpp"
#include "raster/texture.hpp"
#include "simd_levels.hpp"

namespace tv::raster {
namespace {

using test::word;

std::array<QuadVertex, 3> tri(std::array<Point, 3> p, std::array<Point, 3> uv, std::uint32_t colour = 0xFFFFFFFFu) {
    return {QuadVertex{p[0], uv[0], colour}, QuadVertex{p[1], uv[1], colour}, QuadVertex{p[2], uv[2], colour}};
}

TEST(RectQuad, RecognisesOnlyExactRectangles) {
    // The two triangles share the diagonal from (10, 0) to (0, 10), and each texture coordinate is
    // its position divided by 10.
    const std::array<Point, 3> p1{Point{0, 0}, Point{10, 0}, Point{0, 10}};
    const std::array<Point, 3> p2{Point{0, 10}, Point{10, 0}, Point{10, 10}};
    const std::array<Point, 3> uv1{Point{0, 0}, Point{1, 0}, Point{0, 1}};
    const std::array<Point, 3> uv2{Point{0, 1}, Point{1, 0}, Point{1, 1}};
    const std::array<float, 4> bounds{0, 0, 10, 10};
    struct Case {
        const char* what;
        std::array<QuadVertex, 3> a, b;
        bool quad;
    };
    // In the mirrored case u falls from 1 to 0 as x grows; the mapping is consistent but still
    // refused. In the repeated edge case both triangles contain the top edge, so they overlap and
    // leave the area near the bottom edge bare. The inside point (5, 10) lies on the bounds
    // without being a corner. The last case shows that either diagonal is accepted.
    const Case cases[] = {
        {"quad", tri(p1, uv1), tri(p2, uv2), true},
        {"mirrored mapping", tri(p1, {Point{1, 0}, Point{0, 0}, Point{1, 1}}), tri(p2, {Point{1, 1}, Point{0, 0}, Point{0, 1}}), false},
        {"second repeats an edge", tri(p1, uv1), tri({Point{0, 0}, Point{10, 0}, Point{10, 10}}, {Point{0, 0}, Point{1, 0}, Point{1, 1}}), false},
        {"unequal colours", tri(p1, uv1), tri(p2, uv2, 0xFF0000FFu), false},
        {"inside point", tri(p1, uv1), tri({Point{0, 10}, Point{10, 0}, Point{5, 10}}, uv2), false},
        {"other diagonal", tri({Point{0, 0}, Point{10, 0}, Point{10, 10}}, {Point{0, 0}, Point{1, 0}, Point{1, 1}}),
         tri({Point{0, 0}, Point{10, 10}, Point{0, 10}}, {Point{0, 0}, Point{1, 1}, Point{0, 1}}), true},
    };
    for (const Case& c : cases) EXPECT_EQ(is_rect_quad(c.a, c.b, bounds), c.quad) << c.what;
}

// Owns the pixels that surface() points into, so the canvas must outlive the surface and its
// vector must not be resized while one is in use. The height is not stored but follows from the
// pixel count and the width.
struct Canvas {
    Canvas(std::size_t w, std::size_t h, std::uint32_t fill = 0) : width(w), pixels(w * h, fill) {}
    Surface surface() { return Surface(pixels.data(), pixels.size(), width, pixels.size() / width); }
    std::uint32_t at(std::size_t x, std::size_t y) const { return pixels[y * width + x]; }
    std::size_t width;
    std::vector<std::uint32_t> pixels;
};

TriangleJob rect_job(float x0, float y0, float x1, float y1, ClipRect clip) {
    TriangleJob job;
    job.bounds = {x0, y0, x1, y1};
    job.clip = clip;
    // Texture corners in the order top left, top right, bottom left; these map the whole texture
    // onto the rectangle. Callers set the slot, tint or solid colour they need.
    job.uvs = {Point{0, 0}, Point{1, 0}, Point{0, 1}};
    return job;
}

TEST(RectFill, CoversCentresInsideWithRightAndBottomBorders) {
    struct Case {
        float x0, x1;
        std::size_t first, last;
    };
    // A pixel is covered when its centre lies right of x0 and not beyond x1. From 2.5 to 5.5,
    // column 2 (centre 2.5) is out and column 5 (centre 5.5) is in, giving 3 to 5. From 2.4 to
    // 5.4, column 2 is in and column 5 is out.
    for (const Case c : {Case{2.5f, 5.5f, 3, 5}, Case{2.4f, 5.4f, 2, 4}}) {
        Canvas canvas(10, 3);
        Surface s = canvas.surface();
        TriangleJob job = rect_job(c.x0, 0, c.x1, 3, ClipRect{0, 0, 10, 3});
        job.solid = word(1, 2, 3, 255);
        fill_rect_solid(SimdLevel::Scalar, s, job);
        for (std::size_t x = 0; x < 10; ++x) {
            // The canvas starts as 0 and the fill word is not 0, so a non-zero pixel means a
            // covered one.
            EXPECT_EQ(canvas.at(x, 1) != 0, x >= c.first && x <= c.last) << c.x0 << " column " << x;
        }
    }
}

TextureSlot texture_16() {
    TextureStore store(false);
    std::vector<std::uint32_t> texels(256);
    // Red holds the texel index, so a copy shifted by a texel shows up. Every third texel has
    // alpha 0 with colour left in it, as texel 3 = (3, 252, 1, 0), which adds to the destination
    // instead of leaving it alone.
    for (std::uint32_t i = 0; i < 256; ++i) texels[i] = word(i, 255 - i, i / 2, i % 3 == 0 ? 0 : 255);
    texels[17] = 0;  // a fully transparent texel
    const std::pair<TextureId, ImageDelta> up{TextureId{}, ImageDelta{16, 16, texels, {1, 0, 0, 0}, std::nullopt}};
    store.update_textures({&up, 1});
    // Returned by value because the store ends with this function.
    return *store.find(TextureId{});
}

TEST(TextureRect, OneTexelPerPixelCopiesAndOtherSizesSample) {
    const TextureSlot slot = texture_16();
    const std::uint32_t background = word(9, 9, 9, 255);
    for (SimdLevel level : test::kAllLevels) {
        if (!simd_level_supported(level)) continue;
        Canvas canvas(40, 40, background);
        Surface s = canvas.surface();
        // 16 x 16 pixels for 16 x 16 texels, so pixel (10 + x, 20 + y) takes texel (x, y).
        TriangleJob job = rect_job(10, 20, 26, 36, ClipRect{0, 0, 40, 40});
        job.slot = &slot;
        job.tint = 0xFFFFFFFFu;
        EXPECT_TRUE(texture_rect(level, s, job)) << simd_level_name(level);
        for (std::size_t y = 0; y < 16; ++y) {
            for (std::size_t x = 0; x < 16; ++x) {
                ASSERT_EQ(canvas.at(10 + x, 20 + y), source_over(slot.pixels[y * 16 + x], background)) << x << "," << y;
            }
        }
        // The transparent texel left its pixel unchanged; outside the rectangle nothing changed.
        EXPECT_EQ(canvas.at(11, 21), background);
        EXPECT_EQ(canvas.at(9, 20), background);
        EXPECT_EQ(canvas.at(26, 20), background);

        Canvas wide(40, 40, background);
        Surface ws = wide.surface();
        // 17 pixels for 16 texels is no longer one to one. The false result means the rectangle
        // was sampled instead of copied, not that nothing was drawn.
        TriangleJob stretched = rect_job(10, 20, 27, 36, ClipRect{0, 0, 40, 40});
        stretched.slot = &slot;
        EXPECT_FALSE(texture_rect(level, ws, stretched)) << simd_level_name(level);
    }
}

TEST(TextureRect, ClippedRectangleStartsAtTheMatchingTexel) {
    const TextureSlot slot = texture_16();
    Canvas canvas(40, 40);
    Surface s = canvas.surface();
    // The clip cuts 4 columns and 5 rows off the top left, so the first pixel drawn must take
    // texel (4, 5), index 5 * 16 + 4, and not texel (0, 0). The clip's lower bound is exclusive:
    // row 30 stays 0.
    TriangleJob job = rect_job(10, 20, 26, 36, ClipRect{14, 25, 40, 30});
    job.slot = &slot;
    EXPECT_TRUE(texture_rect(SimdLevel::Scalar, s, job));
    EXPECT_EQ(canvas.at(14, 25), source_over(slot.pixels[5 * 16 + 4], 0));
    EXPECT_EQ(canvas.at(13, 25), 0u);
    EXPECT_EQ(canvas.at(14, 30), 0u);
    // Sampled fill too: first pixel centre (14.5) maps to u = 4.5 / 16.
    Canvas sampled(40, 40);
    Surface ss = sampled.surface();
    TriangleJob stretched = rect_job(10, 20, 42, 36, ClipRect{14, 25, 40, 30});
    stretched.slot = &slot;
    EXPECT_FALSE(texture_rect(SimdLevel::Scalar, ss, stretched));
    // The rectangle is 32 pixels wide and 16 high, so u is (14.5 - 10) / 32 and v is (25.5 - 20) /
    // 16.
    EXPECT_EQ(sampled.at(14, 25), source_over(sample_texture(slot, (4.5f / 32.0f), 5.5f / 16.0f), 0));
}

TEST(RectIdentity, EveryRectOperationAgreesAcrossLevels) {
    std::mt19937 rng(31);
    const TextureSlot slot = texture_16();
    // Consecutive widths from 0 to 70 give vector loops every kind of remainder, and width 0 must
    // agree as well.
    for (int w = 0; w <= 70; ++w) {
        for (std::uint32_t alpha : {0u, 1u, 128u, 254u, 255u}) {
            // Drawn once per case and shared by the levels, so that they all blend over the same
            // pixels; the fixed seed makes a failure repeatable.
            const auto background = test::edge_words(80 * 6, rng);
            TriangleJob job = rect_job(1.0f, 1.0f, 1.0f + w, 5.0f, ClipRect{0, 0, 80, 6});
            job.solid = word(250, 20, 130, alpha);
            job.tint = word(200, 255, 100, alpha);
            // Keeps one texel per pixel at every width. Beyond 16 pixels u passes 1, for example 2
            // at width 32, so coordinates outside the texture are compared too.
            job.uvs = {Point{0, 0}, Point{w / 16.0f, 0}, Point{0, 4 / 16.0f}};
            job.slot = &slot;
            std::vector<std::vector<std::uint32_t>> results;
            for (SimdLevel level : test::kAllLevels) {
                if (!simd_level_supported(level)) continue;
                Canvas canvas(80, 6);
                // Copied before surface() takes the data pointer.
                canvas.pixels = background;
                Surface s = canvas.surface();
                // The plain fill is used for opaque colours only. All operations draw on the same
                // canvas, each over the result of the one before.
                if (alpha == 255) fill_rect_solid(level, s, job);
                blend_rect_solid(level, s, job);
                texture_rect(level, s, job);
                results.push_back(canvas.pixels);
            }
            for (const auto& r : results) ASSERT_EQ(r, results[0]) << "width " << w << " alpha " << alpha;
        }
    }
}

}  // namespace
}  // namespace tv::raster
