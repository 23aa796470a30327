#include "fx/dynamics/dynamic_eq.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "fx/graph/descriptors.hpp"
#include "tv_test/alloc_counter.hpp"

namespace tv::fx {
namespace {

constexpr float fs = 48000.0f;

std::array<double, 13> defaults_of(NodeKindId kind) {
    std::array<double, 13> v{};
    const auto rows = descriptor_rows(kind);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = rows[i].default_value;
    return v;
}

double sine(int k, double hz, double amplitude) {
    return amplitude * std::sin(2.0 * std::numbers::pi * hz * k / static_cast<double>(fs));
}

// Peak gain in dB of the left output over the last `tail` frames of a tone.
template <typename State>
double settled_gain_db(State& state, double hz, double amplitude, int frames = 96000, int tail = 4800) {
    double peak = 0.0;
    for (int k = 0; k < frames; ++k) {
        const auto x = static_cast<float>(sine(k, hz, amplitude));
        const auto y = state.process_frame(x, x);
        if (k >= frames - tail) peak = std::max(peak, std::fabs(static_cast<double>(y[0])));
    }
    return 20.0 * std::log10(peak / amplitude);
}

TEST(DynamicEq, LoudBandSettlesAtStaticGainMinusTheRange) {
    // Range -6, ratio 2.5, threshold -24: an RMS band level of +6 dBFS is 30 dB over.
    auto v = defaults_of(NodeKindId::DynamicEq);
    v[0] = 1000.0;
    v[2] = 3.0;
    const double amplitude = std::pow(10.0, 6.0 / 20.0) * std::sqrt(2.0);
    DynamicEqState eq(v, fs);
    EXPECT_NEAR(settled_gain_db(eq, 1000.0, amplitude), 3.0 - 6.0, 0.05);
    EXPECT_NEAR(eq.bands()[0].amount, 6.0f, 1e-3);
    EXPECT_NEAR(eq.reduction_db(), 6.0f, 1e-3);

    // Quiet below the threshold: only the static gain.
    DynamicEqState quiet(v, fs);
    EXPECT_NEAR(settled_gain_db(quiet, 1000.0, 0.001), 3.0, 0.05);
    EXPECT_NEAR(quiet.reduction_db(), 0.0f, 1e-6);
}

// A tone under the knee reduces nothing until the threshold drops below it; a knee
// wide enough to reach it starts the reduction too.
TEST(DynamicEq, LoweredThresholdOrWiderKneeReachesAToneUnderTheKnee) {
    auto v = defaults_of(NodeKindId::DynamicEq);
    v[0] = 1000.0;
    v[4] = -20.0;  // threshold
    v[6] = 6.0;    // knee: the curve starts at -23 dB
    const double amplitude = std::pow(10.0, -30.0 / 20.0) * std::sqrt(2.0);  // -30 dB RMS
    struct Case {
        double threshold;
        double knee;
        bool reduces;
    };
    for (const Case c : {Case{-20.0, 6.0, false}, Case{-40.0, 6.0, true}, Case{-20.0, 24.0, true}}) {
        DynamicEqState eq(v, fs);
        settled_gain_db(eq, 1000.0, amplitude);
        EXPECT_EQ(eq.bands()[0].amount, 0.0f);
        auto w = v;
        w[4] = c.threshold;
        w[6] = c.knee;
        eq.apply_params(w);
        settled_gain_db(eq, 1000.0, amplitude, 48000);
        EXPECT_EQ(eq.bands()[0].amount > 0.01f, c.reduces) << c.threshold << " " << c.knee;
    }
}

TEST(DynamicEq, ZeroRangeSitsAtTheStaticGainAndBoostsMeterNothing) {
    auto v = defaults_of(NodeKindId::DynamicEq);
    v[0] = 1000.0;
    v[2] = 6.0;
    v[3] = 0.0;
    DynamicEqState flat(v, fs);
    EXPECT_NEAR(settled_gain_db(flat, 1000.0, 2.0), 6.0, 0.05);
    EXPECT_EQ(flat.bands()[0].amount, 0.0f);

    // A positive range boosts the loud band and reports no reduction.
    v[3] = 6.0;
    v[2] = 0.0;
    DynamicEqState boost(v, fs);
    EXPECT_NEAR(settled_gain_db(boost, 1000.0, 2.0), 6.0, 0.1);
    EXPECT_GT(boost.bands()[0].amount, 5.0f);
    EXPECT_EQ(boost.reduction_db(), 0.0f);

    // Listening reports no reduction either.
    v[3] = -6.0;
    v[12] = 1.0;
    DynamicEqState listen(v, fs);
    settled_gain_db(listen, 1000.0, 2.0, 9600, 10);
    EXPECT_GT(listen.bands()[0].amount, 5.0f);
    EXPECT_EQ(listen.reduction_db(), 0.0f);
}

TEST(DynamicEq, ProcessingAndParameterStepsDoNotAllocate) {
    auto v = defaults_of(NodeKindId::DynamicEq);
    DynamicEqState eq(v, fs);
    tv::test::AllocationCounter counter;
    for (int k = 0; k < 2000; ++k) {
        v[2] = k % 7;
        eq.apply_params(v);
        eq.process_frame(static_cast<float>(sine(k, 2800.0, 0.5)), 0.0f);
    }
    eq.clear_state();
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_EQ(eq.bands()[0].mean_square, 0.0);
    EXPECT_EQ(eq.bands()[0].amount, 0.0f);
}

TEST(BellCurveLevels, StaticZeroIsFlatAndTheSecondValueAddsTheRange) {
    const std::array<float, 4> controls{2800.0f, 2.0f, 0.0f, -6.0f};
    for (double probe : {20.0, 500.0, 2800.0, 9000.0, 23000.0}) {
        const auto levels = bell_curve_levels(controls, fs, probe);
        EXPECT_NEAR(levels[0], 0.0f, 1e-6) << probe;
    }
    const auto centre = bell_curve_levels(controls, fs, 2800.0);
    EXPECT_NEAR(centre[1], -6.0f, 1e-3);
    // A non-finite rate is 48000, rates outside the range are clamped.
    EXPECT_EQ(bell_curve_levels(controls, std::nanf(""), 1000.0)[1], bell_curve_levels(controls, fs, 1000.0)[1]);
    EXPECT_EQ(bell_curve_levels(controls, 1000.0f, 1000.0)[1], bell_curve_levels(controls, 8000.0f, 1000.0)[1]);
}

TEST(DynamicEqResponseLevels, ReadsTheModuleControlsAtTheBand) {
    // The module's full control set: frequency, Q, static gain, range, then the detector's.
    const std::array<float, 13> controls{2800.0f, 2.0f, 0.0f, -6.0f, -24.0f, 2.5f, 6.0f, 8.0f, 110.0f, 1.0f, 12.0f, 1.0f, 0.0f};
    const auto at_band = dynamic_eq_response_levels(controls, fs, 2800.0);
    EXPECT_NEAR(at_band[0], 0.0f, 0.05f);
    EXPECT_NEAR(at_band[1], -6.0f, 0.05f);
    // A boost with a cut range: static +4, maximum -2, far from the band both near 0.
    std::array<float, 13> boost = controls;
    boost[2] = 4.0f;
    boost[3] = -6.0f;
    const auto boosted = dynamic_eq_response_levels(boost, fs, 2800.0);
    EXPECT_NEAR(boosted[0], 4.0f, 0.05f);
    EXPECT_NEAR(boosted[1], -2.0f, 0.05f);
    const auto far = dynamic_eq_response_levels(boost, fs, 40.0);
    EXPECT_NEAR(far[0], 0.0f, 0.1f);
    EXPECT_NEAR(far[1], 0.0f, 0.1f);
}

TEST(DynamicEqResponseLevelsDeath, FewerThanFourControlsStop) {
    const std::array<float, 3> short_set{2800.0f, 2.0f, 0.0f};
    EXPECT_DEATH((void)dynamic_eq_response_levels(short_set, fs, 1000.0), "dynamic eq response controls");
}

TEST(DeEsser, NoReductionAllowedPassesTheInput) {
    auto v = defaults_of(NodeKindId::DeEsser);
    v[4] = 0.0;
    DeEsserState deesser(v, fs);
    EXPECT_EQ(deesser.floor_gain(), 1.0f);
    for (int k = 0; k < 4800; ++k) {
        const auto x = static_cast<float>(sine(k, 7000.0, 0.9));
        const auto y = deesser.process_frame(x, x);
        ASSERT_NEAR(y[0], x, 1e-6) << k;
    }
}

TEST(DeEsser, ReducesLoudSibilanceButNotALowTone) {
    auto v = defaults_of(NodeKindId::DeEsser);  // band at 7 kHz, split-band
    DeEsserState hiss(v, fs);
    const double reduced = settled_gain_db(hiss, 7000.0, 0.5);
    EXPECT_LT(reduced, -5.0);
    EXPECT_GE(reduced, -10.0 - 0.1);  // never below the maximum reduction

    DeEsserState low(v, fs);
    EXPECT_NEAR(settled_gain_db(low, 100.0, 0.5), 0.0, 0.05);
}

TEST(DeEsser, ListenOutputsTheBandSignal) {
    auto v = defaults_of(NodeKindId::DeEsser);
    v[12] = 1.0;
    DeEsserState listen(v, fs);
    // At the centre the normalised band-pass has unit gain; far below it is silent.
    EXPECT_NEAR(settled_gain_db(listen, 7000.0, 0.01), 0.0, 0.05);
    DeEsserState low(v, fs);
    EXPECT_LT(settled_gain_db(low, 100.0, 0.01), -30.0);

    low.clear_state();
    const auto y = low.process_frame(0.0f, 0.0f);
    EXPECT_EQ(y[0], 0.0f);
}

}  // namespace
}  // namespace tv::fx
