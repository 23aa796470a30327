/*
 * Checks the run-wise 4x half-band resampler as a filter: gain and delay over a round trip, image
 * suppression on the way up, rejection of folding content on the way down, and exact silence after
 * a reset. A small wrapper feeds it one base-rate sample per call, so the filter state lives in
 * the wrapper and samples must go in time order. Levels are read at single frequencies, after the
 * start-up transient has been cut off.
 */
#include "fx/drive/drive_runs.hpp"

#include "drive_test_support.hpp"
#include "fx/dsp/simd_level.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

namespace tv::engine {
namespace {

using fx::HalfbandRuns;
using fx::kHalfbandBranchA;

constexpr double kRate = 48000.0;

// The modules' run-wise resampler, a sample at a time.
struct HalfbandOversampler {
    HalfbandRuns<true> runs;
    // A count of 1 means one base-rate sample, which yields four samples at 4x; downsample() uses
    // the same count for the opposite direction.
    std::array<float, 4> upsample(float x) {
        std::array<float, 4> out{};
        runs.up(&x, out.data(), 1);
        return out;
    }
    float downsample(const std::array<float, 4>& u) {
        double y = 0.0;
        runs.down(u.data(), &y, 1);
        return static_cast<float>(y);
    }
    void reset() { runs.reset(); }
};

std::vector<float> round_trip(HalfbandOversampler& s, const std::vector<float>& x) {
    std::vector<float> y(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) y[i] = s.downsample(s.upsample(x[i]));
    return y;
}

// Low-frequency delay of a first-order all-pass (a + z^-1) / (1 + a z^-1) is (1 - a) / (1 + a) samples.
double branch_delay(const std::array<double, 4>& a) {
    // The sections run in series, so their delays add. A coefficient of 0.5 adds 0.5 / 1.5 = 1/3
    // sample, and 0 adds a full one.
    double d = 0.0;
    for (double c : a) d += (1.0 - c) / (1.0 + c);
    return d;
}

TEST(HalfbandOversampler, RoundTripPassesLowSinesAtUnityGain) {
    // Each half-band filter delays by twice its branch-A delay at its own rate; the
    // 2x stages count twice (up and down) at half a base sample each, the 4x stages at a quarter.
    const double filter_delay = 2.0 * branch_delay(kHalfbandBranchA);
    const double expected_delay = 2.0 * filter_delay / 2.0 + 2.0 * filter_delay / 4.0;
    EXPECT_NEAR(expected_delay, 5.35, 0.01);

    struct Case {
        double hz;
        double gain_tolerance;
    };
    for (const Case c : {Case{60.0, 1e-4}, Case{480.0, 1e-4}, Case{3000.0, 1e-4}, Case{12000.0, 1e-3}}) {
        SCOPED_TRACE(c.hz);
        HalfbandOversampler s;
        const std::size_t n = 48000;
        const std::vector<float> x = test::sine(c.hz, kRate, n, 0.5);
        const std::vector<float> y = round_trip(s, x);
        // Skipping 8000 samples drops the transient, and the 40000 left hold whole cycles of each
        // tone (50 at 60 Hz), so the DFT sees no cut-off cycle.
        const std::span<const float> settled_x(x.data() + 8000, 40000);
        const std::span<const float> settled_y(y.data() + 8000, 40000);
        const auto in = test::dft_at(settled_x, c.hz, kRate);
        const auto out = test::dft_at(settled_y, c.hz, kRate);
        EXPECT_NEAR(std::abs(out) / std::abs(in), 1.0, c.gain_tolerance);
        if (c.hz <= 480.0) {
            // The phase difference is wrapped to half a turn either way, so it gives the delay
            // only while that is under half a period. At 480 Hz a period is 100 samples and 5.35
            // fits; at 12 kHz it is 4 and would wrap.
            const double lag = std::remainder(std::arg(in) - std::arg(out), 2.0 * std::numbers::pi);
            const double delay = lag / (2.0 * std::numbers::pi * c.hz / kRate);
            EXPECT_NEAR(delay, expected_delay, 0.02);
        }
    }
}

TEST(HalfbandOversampler, UpsamplingLeavesLittleImageAboveTheBaseBand) {
    // Zero-stuffing an 18 kHz sine would mirror it at 30 kHz with equal strength.
    HalfbandOversampler s;
    const std::vector<float> x = test::sine(18000.0, kRate, 12000, 0.5);
    std::vector<float> up;
    for (float v : x)
        for (float u : s.upsample(v)) up.push_back(u);
    const std::span<const float> settled(up.data() + 4000, 40000);
    const double wanted = std::abs(test::dft_at(settled, 18000.0, 4.0 * kRate));
    const double image = std::abs(test::dft_at(settled, 30000.0, 4.0 * kRate));
    // 66 kHz is 48 + 18 kHz, a further image of the same sine that zero-stuffing to 4x would
    // create.
    const double far_image = std::abs(test::dft_at(settled, 66000.0, 4.0 * kRate));
    EXPECT_NEAR(wanted, 0.5, 0.01);
    EXPECT_LT(20.0 * std::log10(image / wanted), -60.0);
    EXPECT_LT(20.0 * std::log10(far_image / wanted), -60.0);
}

TEST(HalfbandOversampler, DownsamplingRejectsContentAboveTheBaseNyquist) {
    // A 40 kHz tone at 4x would fold to 8 kHz without the filters; 6 kHz must pass.
    HalfbandOversampler s;
    const double rate4 = 4.0 * kRate;
    const std::vector<float> high = test::sine(40000.0, rate4, 4 * 12000, 0.5);
    const std::vector<float> low = test::sine(6000.0, rate4, 4 * 12000, 0.5);
    std::vector<float> folded, passed;
    for (std::size_t i = 0; i + 3 < high.size(); i += 4)
        folded.push_back(s.downsample({high[i], high[i + 1], high[i + 2], high[i + 3]}));
    // Both tones share one resampler, so the tail of the 40 kHz run must be cleared before the 6
    // kHz run.
    s.reset();
    for (std::size_t i = 0; i + 3 < low.size(); i += 4)
        passed.push_back(s.downsample({low[i], low[i + 1], low[i + 2], low[i + 3]}));
    const std::span<const float> f(folded.data() + 2000, 9600);
    const std::span<const float> p(passed.data() + 2000, 9600);
    EXPECT_NEAR(std::abs(test::dft_at(p, 6000.0, kRate)), 0.5, 0.01);
    // The limit is 1/1000 of the 0.5 input, or 60 dB down, read at 48 - 40 = 8 kHz.
    EXPECT_LT(std::abs(test::dft_at(f, 8000.0, kRate)), 0.5e-3);
}

TEST(HalfbandOversampler, ResetReturnsToSilence) {
    HalfbandOversampler s;
    for (float v : test::noise(1000, 1.0f)) s.downsample(s.upsample(v));
    s.reset();
    // With zeros going in, anything left in either direction's filters would ring out here, so the
    // comparison is exact.
    for (int i = 0; i < 64; ++i) {
        const auto up = s.upsample(0.0f);
        for (float u : up) ASSERT_EQ(u, 0.0f);
        ASSERT_EQ(s.downsample(up), 0.0f);
    }
}

}  // namespace
}  // namespace tv::engine
