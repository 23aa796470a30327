// The wavefront cascade runs against stepping the sections one after another per sample.

#include "fx/dsp/biquad_runs.hpp"

#include "fx/dsp/simd_level.hpp"
#include "forced_simd_level.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

// The run form's vector helpers are inlined into its target clones.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace tv::fx {
namespace {

// Stable sections from random pole and zero pairs, rounded to float coefficients as the
// modules store them; `unstable` puts one section's poles just outside the unit circle,
// so it grows until its output leaves single precision and it clears.
template <std::size_t N>
std::array<BiquadDf1<double>, N> random_sections(std::mt19937& rng, bool unstable) {
    std::uniform_real_distribution<double> radius(0.2, 0.995);
    std::uniform_real_distribution<double> angle(0.0, 3.14159);
    std::uniform_real_distribution<double> gain(0.3, 3.0);
    std::array<BiquadDf1<double>, N> s{};
    for (std::size_t k = 0; k < N; ++k) {
        const double rp = unstable && k == N / 2 ? 1.1 : radius(rng);
        const double tp = angle(rng);
        const double rz = radius(rng);
        const double tz = angle(rng);
        const double g = gain(rng);
        s[k].b0 = static_cast<float>(g);
        s[k].b1 = static_cast<float>(-2.0 * g * rz * std::cos(tz));
        s[k].b2 = static_cast<float>(g * rz * rz);
        s[k].a1 = static_cast<float>(-2.0 * rp * std::cos(tp));
        s[k].a2 = static_cast<float>(rp * rp);
    }
    return s;
}

// Noise with a NaN, an infinity and a sample beyond what the sections can give in float.
std::vector<float> hostile_input(std::mt19937& rng, std::size_t n) {
    std::normal_distribution<float> noise(0.0f, 0.5f);
    std::vector<float> x(n);
    for (float& v : x) v = noise(rng);
    x[n / 5] = std::numeric_limits<float>::quiet_NaN();
    x[n / 3] = -std::numeric_limits<float>::infinity();
    x[n / 2] = 3.0e38f;
    x[n / 2 + 1] = -3.0e38f;
    for (std::size_t i = 2 * n / 3; i < 2 * n / 3 + 40; ++i) x[i] = 0.0f;
    x[2 * n / 3 + 7] = -0.0f;
    return x;
}

bool same_bits(const BiquadDf1<double>& a, const BiquadDf1<double>& b) {
    return std::bit_cast<std::uint64_t>(a.x1) == std::bit_cast<std::uint64_t>(b.x1) &&
           std::bit_cast<std::uint64_t>(a.x2) == std::bit_cast<std::uint64_t>(b.x2) &&
           std::bit_cast<std::uint64_t>(a.y1) == std::bit_cast<std::uint64_t>(b.y1) &&
           std::bit_cast<std::uint64_t>(a.y2) == std::bit_cast<std::uint64_t>(b.y2);
}

// Runs of every length 1..64 and longer odd ones, on every vector path: the outputs and
// the memory left in every section keep the per-sample bits.
template <std::size_t N>
void expect_per_sample_bits(bool unstable) {
    SCOPED_TRACE(testing::Message() << N << " sections" << (unstable ? ", one unstable" : ""));
    const tv::test::ForcedSimdLevel restore_simd_level;
    std::mt19937 rng(1234 + N + (unstable ? 100 : 0));
    const auto start = random_sections<N>(rng, unstable);
    std::vector<std::size_t> runs;
    for (std::size_t n = 1; n <= 64; ++n) runs.push_back(n);
    for (std::size_t n : {65, 97, 129, 255}) runs.push_back(n);
    std::size_t total = 0;
    for (std::size_t n : runs) total += n;
    const std::vector<float> x = hostile_input(rng, total);

    auto reference = start;
    std::vector<float> expected(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) expected[i] = cascade_sample(reference, x[i]);

    for (SimdLevel level : available_simd_levels()) {
        SCOPED_TRACE(simd_level_name(level));
        force_simd_level(level);
        auto sections = start;
        std::vector<float> y(x.size(), 5.0f);
        std::size_t at = 0;
        for (std::size_t n : runs) {
            cascade_run(sections, x.data() + at, y.data() + at, n);
            at += n;
        }
        std::size_t mismatches = 0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (std::bit_cast<std::uint32_t>(y[i]) != std::bit_cast<std::uint32_t>(expected[i])) ++mismatches;
        }
        EXPECT_EQ(mismatches, 0u);
        for (std::size_t k = 0; k < N; ++k) EXPECT_TRUE(same_bits(sections[k], reference[k])) << "section " << k;
    }
}

TEST(CascadeRun, GivesThePerSampleBitsOnEveryPath) {
    for (bool unstable : {false, true}) {
        expect_per_sample_bits<1>(unstable);
        expect_per_sample_bits<2>(unstable);
        expect_per_sample_bits<3>(unstable);
        expect_per_sample_bits<4>(unstable);
        expect_per_sample_bits<5>(unstable);
        expect_per_sample_bits<7>(unstable);
        expect_per_sample_bits<9>(unstable);
        expect_per_sample_bits<10>(unstable);
    }
}

TEST(CascadeRun, TheBlowUpsAreExercised) {
    // Guards the test above: its input and unstable section really reach the clearing path.
    std::mt19937 rng(99);
    auto sections = random_sections<3>(rng, true);
    const std::vector<float> x = hostile_input(rng, 3000);
    std::size_t clears = 0;
    for (float v : x) {
        const auto before = sections;
        cascade_sample(sections, v);
        for (std::size_t k = 0; k < sections.size(); ++k) {
            const bool cleared = sections[k].x1 == 0.0 && sections[k].y1 == 0.0 && before[k].y1 != 0.0;
            if (cleared) ++clears;
        }
    }
    EXPECT_GE(clears, 2u);
}

TEST(CascadeRun, StepsBesideTheCascadeSeeEverySampleInOrder) {
    // pre and post carry recursions, so each must see the samples once, in order, and the
    // returned copies hold their final state.
    struct Pre {
        const float* in;
        std::size_t next = 0;
        bool in_order = true;
        float operator()(std::size_t i) {
            in_order = in_order && i == next;
            next = i + 1;
            return in[i];
        }
    };
    struct Post {
        float* out;
        std::size_t next = 0;
        bool in_order = true;
        void operator()(std::size_t i, float y) {
            in_order = in_order && i == next;
            next = i + 1;
            out[i] = y;
        }
    };
    const tv::test::ForcedSimdLevel restore_simd_level;
    std::mt19937 rng(7);
    const auto start = random_sections<5>(rng, false);
    std::vector<float> x(37);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.3f * static_cast<float>(i));
    for (SimdLevel level : available_simd_levels()) {
        SCOPED_TRACE(simd_level_name(level));
        force_simd_level(level);
        for (std::size_t n : {1, 2, 8, 9, 37}) {
            auto sections = start;
            std::vector<float> y(n, -1.0f);
            const auto [pre, post] = cascade_run(sections, n, Pre{x.data()}, Post{y.data()});
            EXPECT_TRUE(pre.in_order && post.in_order);
            EXPECT_EQ(pre.next, n);
            EXPECT_EQ(post.next, n);
            auto reference = start;
            for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(y[i], cascade_sample(reference, x[i])) << i;
        }
    }
}

}  // namespace
}  // namespace tv::fx
