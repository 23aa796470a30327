/*
 * Checks the row, block and gradient blending routines, and the red-blue swap, mainly against
 * plain loops over the one-pixel functions. The expected row comes from source_over, tint_word or
 * swap_red_blue, and the routine under test then works on a fresh copy of the same destination.
 * Results must match exactly, with no rounding tolerance, at the SIMD levels the machine supports.
 * Fixed generator seeds make a failing length repeatable.
 */
#include "raster/color.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "raster/pixel.hpp"
#include "simd_levels.hpp"

namespace tv::raster {
namespace {

using test::word;

// Run lengths around the 2, 4, 8 and 32-pixel steps.
std::vector<std::size_t> run_lengths() {
    // Takes in the empty row and goes up to two 32-pixel steps with 6 left over (70 = 2 * 32 + 6).
    std::vector<std::size_t> out;
    for (std::size_t n = 0; n <= 70; ++n) out.push_back(n);
    return out;
}

// Takes dst by value, so the caller's row stays untouched as input for the routines under test.
// src must be at least as long as dst.
std::vector<std::uint32_t> reference_over(const std::vector<std::uint32_t>& src, std::vector<std::uint32_t> dst) {
    for (std::size_t i = 0; i < dst.size(); ++i) dst[i] = source_over(src[i], dst[i]);
    return dst;
}

TEST(RowOperations, BlendOverMatchesPerPixelRuleAtEveryLevel) {
    std::mt19937 rng(42);
    for (std::size_t n : run_lengths()) {
        const auto src = test::edge_words(n, rng);
        const auto dst = test::edge_words(n, rng);
        const auto expected = reference_over(src, dst);

        auto scalar = dst;
        blend_over_row(src, scalar);
        EXPECT_EQ(scalar, expected) << "scalar n=" << n;

        // The AVX2 form is called by name, so support must be checked first or the process could
        // die on an illegal instruction.
        if (simd_level_supported(SimdLevel::Avx2)) {
            auto avx = dst;
            blend_over_row_avx2(src, avx);
            EXPECT_EQ(avx, expected) << "avx2 n=" << n;
        }
        for (SimdLevel level : test::kAllLevels) {
            if (!simd_level_supported(level)) continue;
            auto rows = dst;
            // The fields are the source with its stride and first index, the destination with its
            // stride and first index, then width and height: here one row of n pixels from index
            // 0.
            blend_rows(level, RowBlock{src, n, 0, rows, n, 0, n, 1});
            EXPECT_EQ(rows, expected) << simd_level_name(level) << " n=" << n;
        }
    }
}

TEST(RowOperations, TransparentRunsLeaveTheDestinationAtEveryLevel) {
    // Layers are mostly transparent: zero source words, in blocks and alone, change nothing.
    std::mt19937 rng(12);
    for (std::size_t n : run_lengths()) {
        auto src = test::edge_words(n, rng);
        for (std::size_t i = 0; i < n; ++i) {
            // Clears pixels 0-4, 10-14, 20-24 and so on, plus about one in seven of the others.
            // Runs of five do not line up with steps of 4 or 8, so zero and non-zero words meet
            // inside a step.
            if ((i / 5) % 2 == 0 || rng() % 7 == 0) src[i] = 0;
        }
        const auto dst = test::edge_words(n, rng);
        const auto expected = reference_over(src, dst);
        for (SimdLevel level : test::kAllLevels) {
            if (!simd_level_supported(level)) continue;
            auto got = dst;
            blend_rows(level, RowBlock{src, n, 0, got, n, 0, n, 1});
            EXPECT_EQ(got, expected) << simd_level_name(level) << " n=" << n;
        }
    }
}

TEST(RowOperations, BaselineTakesTheShorterLength) {
    // Colour 1 with alpha 0 simply adds to the destination in premultiplied form: 10 + 1 = 11, and
    // the alpha stays 255.
    const std::vector<std::uint32_t> src(5, word(1, 1, 1, 0));
    std::vector<std::uint32_t> dst(3, word(10, 10, 10, 255));
    blend_over_row(src, dst);
    EXPECT_EQ(dst, std::vector<std::uint32_t>(3, word(11, 11, 11, 255)));
    std::vector<std::uint32_t> longer(7, 0);
    // Two source pixels against seven: index 1 is the last one written and index 2 the first left
    // alone.
    blend_tinted_row(std::span<const std::uint32_t>(src).first(2), longer, 0xFFFFFFFFu);
    EXPECT_EQ(longer[1], word(1, 1, 1, 0));
    EXPECT_EQ(longer[2], 0u);
}

TEST(RowOperationsDeathTest, Avx2FormsNeedEqualLengths) {
    TV_SKIP_UNSUPPORTED(SimdLevel::Avx2);
    const std::vector<std::uint32_t> src(5);
    std::vector<std::uint32_t> dst(4);
    // With 5 against 4 pixels these forms stop the process, where the baseline form takes the
    // shorter length.
    EXPECT_DEATH(blend_over_row_avx2(src, dst), "left == right");
    EXPECT_DEATH(blend_tinted_row_avx2(src, dst, 0), "left == right");
}

TEST(RowOperations, TintedRowMatchesPerPixelRule) {
    std::mt19937 rng(7);
    for (std::size_t n : run_lengths()) {
        const auto src = test::edge_words(n, rng);
        const auto dst = test::edge_words(n, rng);
        const std::uint32_t tint = test::edge_words(1, rng)[0];
        auto expected = dst;
        // The tint is applied to the source word before blending, not to the blended result.
        for (std::size_t i = 0; i < n; ++i) expected[i] = source_over(tint_word(src[i], tint), dst[i]);
        auto scalar = dst;
        blend_tinted_row(src, scalar, tint);
        EXPECT_EQ(scalar, expected) << "n=" << n;
        if (simd_level_supported(SimdLevel::Avx2)) {
            auto avx = dst;
            blend_tinted_row_avx2(src, avx, tint);
            EXPECT_EQ(avx, expected) << "avx2 n=" << n;
        }
    }
}

TEST(RowOperations, TileRowsUseTheirOwnStrides) {
    // A 3 x 2 layer block at (1, 1) of a 5-wide canvas onto (2, 3) of a 6-wide frame.
    std::vector<std::uint32_t> layer(5 * 3);
    // Red holds the pixel's own index and alpha is full, so a pixel taken from the wrong place
    // shows up by its value.
    for (std::size_t i = 0; i < layer.size(); ++i) layer[i] = word(static_cast<std::uint32_t>(i), 0, 0, 255);
    for (SimdLevel level : test::kAllLevels) {
        if (!simd_level_supported(level)) continue;
        std::vector<std::uint32_t> frame(6 * 5, word(0, 9, 0, 255));
        // The layer block starts at index 1 * 5 + 1 = 6 and the frame block at 3 * 6 + 2 = 20, so
        // frame[20] must receive layer[6].
        blend_rows(level, RowBlock{layer, 5, 1 * 5 + 1, frame, 6, 3 * 6 + 2, 3, 2});
        for (std::size_t y = 0; y < 5; ++y) {
            for (std::size_t x = 0; x < 6; ++x) {
                const bool inside = y >= 3 && x >= 2 && x < 5;
                const std::uint32_t expected = inside ? layer[(y - 2) * 5 + (x - 1)] : word(0, 9, 0, 255);
                EXPECT_EQ(frame[y * 6 + x], expected) << simd_level_name(level) << " " << x << "," << y;
            }
        }
    }
    std::vector<std::uint32_t> frame(36);
    if (simd_level_supported(SimdLevel::Sse41)) {
        // With stride 5, start 1 and a 3 x 2 block, both buffers use indices 1-3 and 6-8. The
        // checks take the first and the last of them.
        blend_over_rows_sse41(layer, frame, 5, 1, 3, 2);
        EXPECT_EQ(frame[1], layer[1]);
        EXPECT_EQ(frame[8], layer[8]);
    }
}

TEST(RowOperationsDeathTest, BlockOutsideItsBufferStops) {
    const std::vector<std::uint32_t> src(10);
    std::vector<std::uint32_t> dst(10);
    // The last destination index would be 1 + 5 + 4 = 10, one past a buffer of 10 words, while the
    // source ends at 9.
    EXPECT_DEATH(blend_rows(SimdLevel::Scalar, RowBlock{src, 5, 0, dst, 5, 1, 5, 2}), "row block");
}

TEST(GradientSpan, FivePixelsAndEveryRunLengthAgreeAcrossLevels) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> lane(-0.2f, 1.2f);
    std::uniform_real_distribution<float> step(-0.03f, 0.03f);
    for (std::size_t n : run_lengths()) {
        GradientState start;
        for (int k = 0; k < 4; ++k) {
            start.current[k] = lane(rng);
            start.step[k] = step(rng);
        }
        const auto dst = test::edge_words(n, rng);
        const std::uint32_t tint = test::edge_words(1, rng)[0];

        // Reference: one pixel at a time from the rule.
        auto expected = dst;
        GradientState ref = start;
        for (auto& d : expected) {
            const auto& c = ref.current;
            d = source_over(tint_word(lanes_to_word(c[0], c[1], c[2], c[3]), tint), d);
            // Repeated addition is part of the expected result: start + n * step can round
            // differently, and the final state is compared exactly.
            for (int k = 0; k < 4; ++k) ref.current[k] = ref.current[k] + ref.step[k];
        }
        for (SimdLevel level : test::kAllLevels) {
            if (!simd_level_supported(level)) continue;
            auto got = dst;
            // blend_gradient_span advances the state it is given, so each level needs its own
            // copy.
            GradientState state = start;
            blend_gradient_span(level, got, tint, state);
            EXPECT_EQ(got, expected) << simd_level_name(level) << " n=" << n;
            // The state ends at the pixel after the run.
            EXPECT_EQ(state.current, ref.current) << simd_level_name(level) << " n=" << n;
        }
    }
}

TEST(GradientSpan, LanesOutsideTheUnitRangeClampAndNanGivesZero) {
    for (SimdLevel level : test::kAllLevels) {
        if (!simd_level_supported(level)) continue;
        std::vector<std::uint32_t> dst(6, 0);
        GradientState state;
        // 1.5 clamps to 255, while -0.5 and NaN give 0. The x86 min and max instructions return
        // their second operand when either is NaN, so operand order matters in a vector form.
        state.current = {1.5f, -0.5f, std::nanf(""), 1.0f};
        blend_gradient_span(level, dst, 0xFFFFFFFFu, state);
        for (std::uint32_t d : dst) EXPECT_EQ(d, word(255, 0, 0, 255)) << simd_level_name(level);
    }
}

TEST(SwapRedBlue, CopyMatchesWordByWord) {
    std::mt19937 rng(9);
    for (std::size_t n : run_lengths()) {
        const auto src = test::edge_words(n, rng);
        std::vector<std::uint32_t> dst(n);
        copy_swap_red_blue(src, dst);
        for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(dst[i], swap_red_blue(src[i]));
    }
}

}  // namespace
}  // namespace tv::raster
