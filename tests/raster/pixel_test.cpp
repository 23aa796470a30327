/*
 * Checks the per-pixel arithmetic on packed colour words against values worked out by hand or by
 * an independent formula, then two preconditions of the drawing code: surface sizes and SIMD level
 * detection. The byte product is checked for every pair of bytes, and the blend and tint cases
 * expect results rounded the same way.
 */
#include "raster/pixel.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "raster/surface.hpp"
#include "simd_levels.hpp"

namespace tv::raster {
namespace {

using test::word;

TEST(PixelWord, MulDiv255WorkedValues) {
    EXPECT_EQ(mul_div255(255, 255), 255);
    EXPECT_EQ(mul_div255(128, 128), 64);
    for (std::uint32_t x = 0; x < 256; ++x) {
        EXPECT_EQ(mul_div255(x, 255), x);
        EXPECT_EQ(mul_div255(x, 0), 0);
        // All 65536 pairs are tried, so an approximation that is off by one for a single pair is
        // caught.
        for (std::uint32_t y = 0; y < 256; ++y) {
            // Independent reference: x * y / 255 rounded to nearest (no ties occur).
            const std::uint32_t expected = (2 * x * y + 255) / 510;
            // 128 * 128 = 16384 gives (32768 + 255) / 510 = 64.
            ASSERT_EQ(mul_div255(x, y), expected) << x << " " << y;
        }
    }
}

TEST(PixelWord, SourceOverWorkedValues) {
    struct Case {
        const char* what;
        std::uint32_t src, dst, expected;
    };
    // Source plus destination times (255 - source alpha) / 255, clamped at 255. Grey: 200 * 127 /
    // 255 = 99.6, so 100. Saturating red: 200 + 155 = 355, so 255.
    const Case cases[] = {
        {"half black over grey", word(0, 0, 0, 128), word(200, 200, 200, 255), word(100, 100, 100, 255)},
        {"half red over white", word(128, 0, 0, 128), word(255, 255, 255, 255), word(255, 127, 127, 255)},
        {"red saturates", word(200, 0, 0, 100), word(255, 0, 0, 255), word(255, 0, 0, 255)},
        {"alpha 0 adds and keeps alpha", word(10, 20, 30, 0), word(100, 250, 5, 77), word(110, 255, 35, 77)},
        {"opaque replaces", word(1, 2, 3, 255), word(200, 100, 50, 255), word(1, 2, 3, 255)},
    };
    for (const Case& c : cases) EXPECT_EQ(source_over(c.src, c.dst), c.expected) << c.what;
}

TEST(PixelWord, TintFloatToByteAndSwap) {
    EXPECT_EQ(tint_word(word(255, 128, 0, 255), word(128, 255, 77, 128)), word(128, 128, 0, 128));
    struct Case {
        float in;
        std::uint8_t out;
    };
    // Input is clamped to 0..1, scaled by 255 and rounded: 0.5 gives 127.5, so 128. NaN must give
    // 0.
    const Case cases[] = {{0.0f, 0},   {1.0f, 255},  {2.0f, 255},          {-1.0f, 0},
                          {0.5f, 128}, {0.25f, 64},  {std::nanf(""), 0}, {1.0f / 255.0f, 1}};
    for (const Case& c : cases) EXPECT_EQ(float_to_byte(c.in), c.out) << c.in;
    // (255, 0, 0, 255) as bytes 0, 0, 255, 255.
    EXPECT_EQ(swap_red_blue(word(255, 0, 0, 255)), word(0, 0, 255, 255));
}

TEST(SurfaceDeathTest, ZeroSizeStopsWithMessage) {
    std::vector<std::uint32_t> pixels(4);
    EXPECT_DEATH(Surface(pixels.data(), pixels.size(), 0, 4), "assertion failed: width > 0");
    EXPECT_DEATH(Surface(pixels.data(), pixels.size(), 4, 0), "assertion failed: height > 0");
    // max_x and max_y are the last valid column and row, which a zero size would not have.
    const Surface s(pixels.data(), pixels.size(), 2, 2);
    EXPECT_EQ(s.max_x, 1u);
    EXPECT_EQ(s.max_y, 1u);
}

TEST(SimdLevel, DetectedLevelRunsHere) {
    EXPECT_TRUE(simd_level_supported(detect_simd_level()));
    EXPECT_TRUE(simd_level_supported(SimdLevel::Scalar));
}

}  // namespace
}  // namespace tv::raster
