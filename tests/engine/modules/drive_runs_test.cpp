// The run-wise resampler and tanh of the drive-type modules against their
// sample-by-sample forms.

#include "fx/drive/drive_runs.hpp"

#include "drive_test_support.hpp"
#include "halfband_reference.hpp"
#include "fx/dsp/simd_level.hpp"
#include "forced_simd_level.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tv::engine {
namespace {

using fx::HalfbandRuns;
using fx::run_on_simd_level;
using fx::tanh_near_centre;
using fx::kNearCentre;

// Restores the vector set in use when a test ends.

TEST(HalfbandRuns, MatchTheSampleBySampleResamplerThroughUnevenRuns) {
    // Loud noise with a quiet stretch, so the comparison also covers small values.
    std::vector<float> x = test::noise(6000, 1.5f);
    for (std::size_t i = 2000; i < 3000; ++i) x[i] *= 1e-6f;
    test::HalfbandOversampler reference;
    HalfbandRuns<true> runs;
    constexpr std::array<std::size_t, 6> kRuns{1, 7, 64, 33, 2, 64};
    std::size_t at = 0;
    double worst_up = 0.0;
    double worst_down = 0.0;
    for (std::size_t r = 0; at < x.size(); ++r) {
        const std::size_t n = std::min(kRuns[r % kRuns.size()], x.size() - at);
        std::array<float, 4 * HalfbandRuns<true>::max_run> up{};
        std::array<double, HalfbandRuns<true>::max_run> down{};
        runs.up(x.data() + at, up.data(), n);
        // A memoryless shaper between the two ways, as the modules have.
        std::array<float, 4 * HalfbandRuns<true>::max_run> shaped{};
        for (std::size_t i = 0; i < 4 * n; ++i) shaped[i] = std::tanh(3.0f * up[i]);
        runs.down(shaped.data(), down.data(), n);
        for (std::size_t i = 0; i < n; ++i) {
            std::array<float, 4> u = reference.upsample(x[at + i]);
            for (std::size_t k = 0; k < 4; ++k) {
                worst_up = std::max(worst_up, std::fabs(double{u[k]} - up[4 * i + k]) / (std::fabs(double{u[k]}) + 1e-30));
                u[k] = std::tanh(3.0f * u[k]);
            }
            const double y = reference.downsample(u);
            worst_down = std::max(worst_down, std::fabs(y - down[i]));
        }
        at += n;
    }
    // The sums are grouped otherwise, so the two part by rounding only: at most one float step.
    EXPECT_LE(worst_up, 1.2e-7);
    EXPECT_LE(worst_down, 1e-6);
}

// Runs x through the wavefront resampler on every vector set and through the
// stage-by-stage form on the plain one, in runs of every length from 1 to max_run, and
// expects the same bits at 4x and back at the base rate.
template <bool Flush, class T>
void expect_wavefront_bits(const std::vector<float>& x) {
    const tv::test::ForcedSimdLevel restore_simd_level;
    constexpr std::size_t kMax = HalfbandRuns<Flush>::max_run;
    const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
    for (fx::SimdLevel level : fx::available_simd_levels()) {
        SCOPED_TRACE(static_cast<int>(level));
        HalfbandRuns<Flush> runs;
        HalfbandRuns<Flush> by_stage;
        std::size_t mismatches = 0;
        std::size_t at = 0;
        for (std::size_t r = 0; at < x.size(); ++r) {
            const std::size_t n = std::min(1 + (r * 37) % kMax, x.size() - at);
            std::array<T, 4 * kMax> up{};
            std::array<T, 4 * kMax> up_by_stage{};
            std::array<double, kMax> down{};
            std::array<double, kMax> down_by_stage{};
            fx::force_simd_level(level);
            run_on_simd_level([&]() __attribute__((always_inline)) { runs.up(x.data() + at, up.data(), n); });
            fx::force_simd_level(fx::SimdLevel::Scalar);
            by_stage.up_by_stage(x.data() + at, up_by_stage.data(), n);
            for (std::size_t i = 0; i < 4 * n; ++i) {
                mismatches += bits(up[i]) != bits(up_by_stage[i]);
                // A memoryless shaper between the two ways, as the modules have.
                up[i] = static_cast<T>(std::tanh(3.0 * up[i]));
            }
            fx::force_simd_level(level);
            run_on_simd_level([&]() __attribute__((always_inline)) { runs.down(up.data(), down.data(), n); });
            by_stage.down_by_stage(up.data(), down_by_stage.data(), n);
            for (std::size_t i = 0; i < n; ++i) mismatches += bits(down[i]) != bits(down_by_stage[i]);
            at += n;
        }
        EXPECT_EQ(mismatches, 0u);
    }
}

TEST(HalfbandRuns, WavefrontGivesTheStageByStageBitsOnEveryPathAndRunLength) {
    // Loud noise, a quiet stretch, and silence long enough for the tails to fall below
    // the flush level, then noise again.
    std::vector<float> x = test::noise(6000, 1.5f);
    for (std::size_t i = 2000; i < 3000; ++i) x[i] *= 1e-6f;
    x.resize(36000, 0.0f);
    const std::vector<float> again = test::noise(2000, 0.7f, 99u);
    x.insert(x.end(), again.begin(), again.end());
    expect_wavefront_bits<true, float>(x);
    expect_wavefront_bits<false, double>(x);
}

TEST(HalfbandRuns, DownAndUpInOneLoopGiveTheBitsOfTheTwoCalls) {
    // Noise, then silence long enough for the tails to flush, then noise again; runs of
    // equal and unequal lengths on both sides of the wavefront's minimum.
    std::vector<float> x = test::noise(5000, 1.5f);
    x.resize(30000, 0.0f);
    const std::vector<float> again = test::noise(3000, 0.7f, 99u);
    x.insert(x.end(), again.begin(), again.end());
    constexpr std::size_t kMax = HalfbandRuns<true>::max_run;
    constexpr std::array<std::size_t, 11> kRuns{64, 64, 1, 7, 6, 37, 64, 8, 63, 2, 64};
    const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
    const tv::test::ForcedSimdLevel restore_simd_level;
    for (fx::SimdLevel level : fx::available_simd_levels()) {
        SCOPED_TRACE(static_cast<int>(level));
        fx::force_simd_level(level);
        HalfbandRuns<true> joint;
        HalfbandRuns<true> apart;
        std::array<float, 4 * kMax> over_joint{};
        std::array<float, 4 * kMax> over_apart{};
        std::size_t n = kRuns[0];
        joint.up(x.data(), over_joint.data(), n);
        apart.up(x.data(), over_apart.data(), n);
        std::size_t mismatches = 0;
        for (std::size_t at = 0, r = 1; at + n < x.size(); at += n, ++r) {
            const std::size_t next = std::min(kRuns[r % kRuns.size()], x.size() - at - n);
            for (std::size_t i = 0; i < 4 * n; ++i) {
                over_joint[i] = std::tanh(3.0f * over_joint[i]);
                over_apart[i] = std::tanh(3.0f * over_apart[i]);
            }
            std::array<double, kMax> down_joint{};
            std::array<double, kMax> down_apart{};
            std::array<float, 4 * kMax> next_joint{};
            run_on_simd_level([&]() __attribute__((always_inline)) {
                joint.down_up(over_joint.data(), down_joint.data(), n, x.data() + at + n, next_joint.data(), next);
                apart.down(over_apart.data(), down_apart.data(), n);
                apart.up(x.data() + at + n, over_apart.data(), next);
            });
            for (std::size_t i = 0; i < n; ++i) mismatches += bits(down_joint[i]) != bits(down_apart[i]);
            for (std::size_t i = 0; i < 4 * next; ++i) mismatches += bits(next_joint[i]) != bits(over_apart[i]);
            over_joint = next_joint;
            n = next;
        }
        EXPECT_EQ(mismatches, 0u);
    }
}

TEST(HalfbandRuns, ResetStartsFromSilence) {
    HalfbandRuns<true> runs;
    const std::vector<float> x = test::noise(64, 1.0f);
    std::array<float, 256> up{};
    std::array<double, 64> down{};
    runs.up(x.data(), up.data(), 64);
    runs.down(up.data(), down.data(), 64);
    runs.reset();
    const std::array<float, 64> silence{};
    runs.up(silence.data(), up.data(), 64);
    runs.down(up.data(), down.data(), 64);
    EXPECT_TRUE(std::all_of(up.begin(), up.end(), [](float v) { return v == 0.0f; }));
    EXPECT_TRUE(std::all_of(down.begin(), down.end(), [](double v) { return v == 0.0; }));
}

TEST(TanhNearCentre, KeepsTheLibraryBitsNearTheCentreOnEveryPath) {
    const tv::test::ForcedSimdLevel restore_simd_level;
    constexpr float kCentre = 0.175f;
    std::vector<float> in;
    for (int i = -400; i < 400; ++i) in.push_back(kCentre + static_cast<float>(i) * 1e-4f);
    for (float v : {-30.0f, -2.0f, -0.3f, 0.0f, 1e-8f, 0.9f, 4.0f, 30.0f}) in.push_back(v);
    while (in.size() % 4 != 0) in.push_back(0.5f);
    for (fx::SimdLevel level : fx::available_simd_levels()) {
        SCOPED_TRACE(static_cast<int>(level));
        fx::force_simd_level(level);
        std::vector<float> out(in.size());
        tanh_near_centre(in.data(), out.data(), in.size(), kCentre);
        for (std::size_t i = 0; i < in.size(); ++i) {
            const float library = std::tanh(in[i]);
            if (std::fabs(in[i] - kCentre) < kNearCentre) {
                EXPECT_EQ(out[i], library) << in[i];
            } else {
                // The library's float tanh and the vector one (rounded from double) part by
                // up to two float steps.
                EXPECT_NEAR(out[i], library, std::fabs(library) * 2.4e-7f + 1e-30f) << in[i];
            }
        }
    }
}

}  // namespace
}  // namespace tv::engine
