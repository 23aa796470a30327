/*
 * Checks a three-band compressor against independent references: a second crossover fed the same
 * samples, gains worked out from decibels, and twin instances whose settings stay put. The tests
 * edit a flat array of values, hand it to the constructor or to apply_params, then push samples
 * through process_frame one at a time. Filters, detectors and fades carry over from frame to
 * frame, so an instance and its reference must start fresh together and see the same input.
 * Squashed settings drive the bands hard, which lets the gain floor and the stereo link be read
 * from the output.
 */
#include "fx/dynamics/multiband_compressor.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "tv_test/alloc_counter.hpp"

namespace tv::fx {
namespace {

using Values = std::array<double, MultibandState::value_count>;

// The first five are the two crossover frequencies, the parallel mix, the stereo link and the solo
// choice, where 0 plays the full mix and 2 only the mid band.
constexpr Values kDefaults{180.0, 2800.0, 1.0, 1.0, 0.0,                       //
                           -24.0, 2.5, 24.0, 160.0, 6.0, 12.0, 0.0, 0.8, 18.0,  // low
                           -22.0, 2.0, 12.0, 110.0, 6.0, 12.0, 0.0, 0.8, 12.0,  // mid
                           -26.0, 2.5, 4.0,  75.0,  6.0, 12.0, 0.0, 0.65, 6.0}; // high

// Skips the five shared values and nine for each earlier band, so the mid band's cap is 5 + 9 * 1
// + 5 = index 19.
constexpr std::size_t band_value(std::size_t band, std::size_t i) { return 5 + 9 * band + i; }
constexpr std::size_t kCap = 5;
constexpr std::size_t kMakeup = 6;

std::vector<float> sine(std::size_t n, double hz, double amplitude, double fs = 48000.0) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        v[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / fs));
    }
    return v;
}

// Hard-hitting settings: every band far over its threshold at the top ratio.
Values squashed() {
    Values v = kDefaults;
    for (std::size_t b = 0; b < 3; ++b) {
        v[band_value(b, 0)] = -80.0;
        v[band_value(b, 1)] = 20.0;
        v[band_value(b, 2)] = 0.1;
        v[band_value(b, 4)] = 0.0;
    }
    return v;
}

// With no compressed signal mixed in, the output must equal the sum of the reference bands, not
// the raw input, because splitting and summing still shifts phase.
TEST(Multiband, ParallelMixZeroIsTheCrossoverAllpass) {
    Values v = squashed();
    v[2] = 0.0;
    MultibandState m(v, 48000.0f);
    ThreeBandCrossover ref(crossover_frequencies(48000.0f, 180.0, 2800.0), 48000.0f);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    for (int n = 0; n < 4000; ++n) {
        const float x = d(rng);
        const ThreeBands b = ref.split(x);
        ASSERT_NEAR(m.process_frame(x, x).first, b.low + b.mid + b.high, 1e-6) << n;
    }
}

// Mid band soloed with a sine well inside it: the output over the reference mid band
// is the band's applied gain.
std::vector<double> mid_gains(const Values& v, double amplitude) {
    MultibandState m(v, 48000.0f);
    ThreeBandCrossover ref(crossover_frequencies(48000.0f, v[0], v[1]), 48000.0f);
    std::vector<double> gains;
    for (float x : sine(24000, 900.0, amplitude)) {
        const float y = m.process_frame(x, x).first;
        const double mid = static_cast<float>(ref.split(x).mid);
        // Near a zero crossing the quotient would magnify rounding errors, so samples at or below
        // 5% of the amplitude are left out. The quotient is the mid gain only if the caller has
        // soloed that band with v[4] = 2.
        if (std::fabs(mid) > 0.05 * amplitude) gains.push_back(y / mid);
    }
    return gains;
}

TEST(Multiband, GainNeverFallsBelowTheFloor) {
    struct Case {
        double cap_db, makeup_db;
    };
    for (const Case c : {Case{12.0, 0.0}, Case{6.0, 3.0}, Case{24.0, -6.0}}) {
        Values v = squashed();
        v[4] = 2.0;
        v[band_value(1, kCap)] = c.cap_db;
        v[band_value(1, kMakeup)] = c.makeup_db;
        // Makeup offsets the cap, so the floor is their difference: a 6 dB cap with 3 dB makeup
        // gives -3 dB, or about 0.708.
        const double floor = std::pow(10.0, (c.makeup_db - c.cap_db) / 20.0);
        EXPECT_NEAR(MultibandState(v, 48000.0f).gain_floor(1), floor, 1e-6);
        const std::vector<double> g = mid_gains(v, 0.95);
        double lowest = 1e9;
        for (double x : g) lowest = std::min(lowest, x);
        EXPECT_GE(lowest, floor * (1.0 - 1e-4)) << c.cap_db;
        // Heavy compression sits on the floor once settled.
        EXPECT_NEAR(g.back(), floor, floor * 1e-3) << c.cap_db;
    }
    EXPECT_NEAR(std::pow(10.0, -12.0 / 20.0), 0.2512, 1e-4);
}

// A cap of 0 dB leaves no room for reduction, so even squashed settings must yield a constant
// 10^(6/20), about 1.995, from the first sample on.
TEST(Multiband, ZeroCapPassesWithExactlyTheMakeupGain) {
    Values v = squashed();
    v[4] = 2.0;
    v[band_value(1, kCap)] = 0.0;
    v[band_value(1, kMakeup)] = 6.0;
    const double makeup = std::pow(10.0, 6.0 / 20.0);
    for (double g : mid_gains(v, 0.9)) ASSERT_NEAR(g, makeup, 1e-4);
}

TEST(Multiband, SoloFadesBandsOverFourMilliseconds) {
    Values all = kDefaults;
    Values solo = kDefaults;
    solo[4] = 2.0;
    // Only m is switched; the other two keep their settings and give the target output for the
    // full mix and for the solo. Since m must meet them again, a solo has to leave its filters and
    // detectors running undisturbed.
    MultibandState m(all, 48000.0f);
    MultibandState mid_only(solo, 48000.0f);
    MultibandState everything(all, 48000.0f);
    // 60 Hz lies below the mid band and 9000 Hz above it, so soloing the mid band mutes the bands
    // that carry both tones.
    const std::vector<float> in = [] {
        std::vector<float> v = sine(20000, 60.0, 0.3);
        const std::vector<float> hi = sine(20000, 9000.0, 0.3);
        for (std::size_t i = 0; i < v.size(); ++i) v[i] += hi[i];
        return v;
    }();
    const std::size_t change = 5000;
    for (std::size_t n = 0; n < in.size(); ++n) {
        if (n == change) m.apply_params(solo);
        if (n == 15000) m.apply_params(all);
        const float y = m.process_frame(in[n], in[n]).first;
        const float want_mid = mid_only.process_frame(in[n], in[n]).first;
        const float want_all = everything.process_frame(in[n], in[n]).first;
        if (n < change) ASSERT_EQ(y, want_all);
        // Right after the switch the low and high bands are still almost fully there.
        if (n == change) EXPECT_GT(std::fabs(y - want_mid), 0.9 * std::fabs(want_all - want_mid));
        // 4 ms time constant: after 50 ms the fade is complete.
        if (n > change + 2400 && n < 15000) ASSERT_NEAR(y, want_mid, 1e-5) << n;
        // 2400 frames are 50 ms, or 12.5 time constants, leaving about e^-12.5 = 4e-6 of the
        // difference, within the tolerance.
        if (n > 15000 + 2400) ASSERT_NEAR(y, want_all, 1e-5) << n;
    }
}

TEST(Multiband, ParameterChangesReachTheBands) {
    MultibandState m(kDefaults, 48000.0f);
    Values v = kDefaults;
    // Cap 6 and makeup 2 put the high band's floor at -4 dB, about 0.631, while the low band must
    // keep its default -12 dB.
    v[band_value(2, kCap)] = 6.0;
    v[band_value(2, kMakeup)] = 2.0;
    m.apply_params(v);
    EXPECT_NEAR(m.gain_floor(2), std::pow(10.0, -4.0 / 20.0), 1e-6);
    EXPECT_NEAR(m.gain_floor(0), std::pow(10.0, -12.0 / 20.0), 1e-6);
    // The lower edge is above the upper one here; the instance must hold just what
    // crossover_frequencies makes of such a pair.
    v[0] = 500.0;
    v[1] = 400.0;
    m.apply_params(v);
    EXPECT_EQ(m.crossover(), crossover_frequencies(48000.0f, 500.0, 400.0));
}

TEST(Multiband, StereoLinkChangeReachesEveryBand) {
    // Left loud, right quiet: with the link on the right channel is pulled down
    // too, in every band.
    for (double hz : {60.0, 900.0, 9000.0}) {
        Values linked = squashed();
        linked[3] = 0.0;
        // The quiet right channel peaks at 0.009, about -41 dB, and stays under this threshold by
        // itself while the left lies far above it. A drop on the right therefore comes from the
        // link.
        for (std::size_t b = 0; b < 3; ++b) linked[band_value(b, 0)] = -30.0;
        MultibandState m(linked, 48000.0f);
        const std::vector<float> loud = sine(12000, hz, 0.9);
        float unlinked_peak = 0.0f;
        float linked_peak = 0.0f;
        for (std::size_t n = 0; n < loud.size(); ++n) {
            if (n == 6000) {
                Values v = linked;
                v[3] = 1.0;
                m.apply_params(v);
            }
            const float r = std::fabs(m.process_frame(loud[n], 0.01f * loud[n]).second);
            // Both windows open 4000 frames after the start or the switch, so the peaks are
            // compared once the detectors have settled.
            if (n > 4000 && n < 6000) unlinked_peak = std::max(unlinked_peak, r);
            if (n > 10000) linked_peak = std::max(linked_peak, r);
        }
        EXPECT_LT(linked_peak, 0.7f * unlinked_peak) << hz;
    }
}

TEST(Multiband, ProcessAndResetDoNotAllocate) {
    MultibandState m(kDefaults, 44100.0f);
    const std::vector<float> in = sine(5000, 300.0, 0.8, 44100.0);
    // Created after the input vector, whose allocation would otherwise be counted.
    tv::test::AllocationCounter counter;
    for (float x : in) m.process_frame(x, -x);
    m.apply_params(squashed());
    m.reset();
    // After a reset, silence must give exact zeros; leftover filter state would leak out here as a
    // tail.
    for (int n = 0; n < 100; ++n) {
        const auto [l, r] = m.process_frame(0.0f, 0.0f);
        ASSERT_EQ(l, 0.0f);
        ASSERT_EQ(r, 0.0f);
    }
    EXPECT_EQ(counter.allocations(), 0u);
}

}  // namespace
}  // namespace tv::fx
