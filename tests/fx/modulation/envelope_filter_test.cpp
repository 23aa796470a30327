/*
 * Tests a stereo filter whose cutoff follows the level of its input. The mapping from envelope to
 * cutoff is checked directly as a function, then through the cutoffs that the last processed frame
 * reports, and finally by the sound itself. Cases start from the default controls and override
 * only the slots they need. Values given at construction apply immediately, while the listen
 * switch changed afterwards glides, so that test waits before comparing.
 */
#include "fx/modulation/envelope_filter.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "fx/core/kernel_values.hpp"
#include "../test_signals.hpp"
#include "tv_test/alloc_counter.hpp"

namespace {

using tv::fx::EnvelopeFilterState;
using E = tv::fx::EnvelopeFilterState;
using Values = std::array<double, 18>;

Values defaults() { return tv::fx::default_controls<18>(tv::fx::NodeKindId::EnvelopeFilter); }

EnvelopeFilterState make(const Values& v, float fs = 48000.0f) {
    return EnvelopeFilterState(std::span<const double, 18>(v), fs);
}

// An envelope equal to the sensitivity lands halfway through the sweep in octaves: 100 * 2^(4 *
// 0.5) = 400 Hz. Halfway is the same from both ends, so the direction makes no difference there.
TEST(EnvelopeFilter, SensitivityLevelGivesTheGeometricMiddle) {
    Values v = defaults();
    v[E::kShape] = 0.0;
    v[E::kBaseCutoffHz] = 100.0;
    v[E::kSpanOct] = 4.0;
    const EnvelopeFilterState f = make(v);
    const double s = f.sensitivity();
    EXPECT_NEAR(s, std::pow(10.0, -24.0 / 20.0), 1e-12);
    EXPECT_NEAR(f.envelope_to_cutoff(s, s, 0.0), 400.0, 1e-9);  // sqrt(100 * 1600)
    EXPECT_NEAR(f.envelope_to_cutoff(s, s, 1.0), 400.0, 1e-9);
    // The ends of the sweep, and direction 1 turning them round.
    EXPECT_NEAR(f.envelope_to_cutoff(0.0, 0.0, 0.0), 100.0, 1e-9);
    EXPECT_NEAR(f.envelope_to_cutoff(0.0, 0.0, 1.0), 1600.0, 1e-9);
    // The envelope is far above the sensitivity of about 0.063, which drives the sweep to its end
    // at 100 * 2^4 = 1600 Hz; the wider tolerance leaves room for a curve that only approaches
    // that end.
    EXPECT_NEAR(f.envelope_to_cutoff(1e9, 1e9, 0.0), 1600.0, 1e-3);
    EXPECT_NEAR(f.envelope_to_cutoff(1e9, 1e9, 1.0), 100.0, 1e-3);
}

// A loud tone opens the filter with direction 0 and closes it with direction 1.
TEST(EnvelopeFilter, DirectionOneInvertsTheSweep) {
    struct Case {
        double direction;
        bool rises;
    };
    for (const Case c : {Case{0.0, true}, Case{1.0, false}}) {
        Values v = defaults();
        v[E::kDirection] = c.direction;
        EnvelopeFilterState f = make(v);
        // The geometric mean is the centre of the sweep in octaves, so it divides open from closed
        // fairly for both directions.
        const double middle = std::sqrt(f.base_cutoff() * f.max_cutoff());
        // A silent first frame leaves the envelope at zero and makes the resting cutoff readable,
        // since the cutoffs are recorded by processing.
        f.process_frame(0.0f, 0.0f);
        const float quiet = f.last_cutoffs()[0];
        EXPECT_NEAR(quiet, c.rises ? f.base_cutoff() : f.max_cutoff(), 1e-3);
        for (std::size_t i = 0; i < 9600; ++i) {
            const float x = tv::fx::test::sine_at(0.5, 220.0, 48000.0, i);
            f.process_frame(x, x);
        }
        const float loud = f.last_cutoffs()[0];
        if (c.rises) {
            EXPECT_GT(loud, middle);
        } else {
            EXPECT_LT(loud, middle);
        }
    }
}

// With no span the factor 2^0 is 1, so even loud noise must leave the cutoff at the default base
// of 115 Hz.
TEST(EnvelopeFilter, SpanZeroHoldsTheBaseCutoff) {
    Values v = defaults();
    v[E::kSpanOct] = 0.0;
    EnvelopeFilterState f = make(v);
    const auto noise = tv::fx::test::white_noise(9600, 0.9f);
    for (float x : noise) {
        f.process_frame(x, x);
        ASSERT_NEAR(f.last_cutoffs()[0], 115.0f, 1e-3f);
    }
}

TEST(EnvelopeFilter, DryWetZeroWithoutListenIsExact) {
    Values v = defaults();
    v[E::kDryWet] = 0.0;
    v[E::kListen] = 0.0;
    EnvelopeFilterState f = make(v);
    const auto noise = tv::fx::test::white_noise(9600);
    for (std::size_t i = 0; i + 1 < noise.size(); i += 2) {
        const auto out = f.process_frame(noise[i], noise[i + 1]);
        // Comparing bits demands an untouched dry path; a blend that merely rounds back to nearly
        // the same value would fail.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(out[0]), std::bit_cast<std::uint32_t>(noise[i]));
        ASSERT_EQ(std::bit_cast<std::uint32_t>(out[1]), std::bit_cast<std::uint32_t>(noise[i + 1]));
    }
}

// With both sidechain cuts off, listening returns the input itself once the 4 ms
// glide has settled.
TEST(EnvelopeFilter, ListenPlaysTheSidechain) {
    Values v = defaults();
    v[E::kSidechainLowCutHz] = 0.0;
    v[E::kSidechainHighCutHz] = 0.0;
    EnvelopeFilterState f = make(v);
    // Listen is switched on after construction so that the glide itself is exercised. The
    // comparison starts after 4800 frames, 100 ms or 25 times the 4 ms glide.
    v[E::kListen] = 1.0;
    f.apply_params(v);
    const auto noise = tv::fx::test::white_noise(9600);
    for (std::size_t i = 0; i < noise.size(); ++i) {
        // Opposite signs on the two sides expose a sidechain that sums or swaps channels: a sum
        // would be silent and a swap would invert both outputs.
        const auto out = f.process_frame(noise[i], -noise[i]);
        if (i > 4800) {
            ASSERT_NEAR(out[0], noise[i], 1e-6f);
            ASSERT_NEAR(out[1], -noise[i], 1e-6f);
        }
    }
}

// A high-pass wet path wipes out a 40 Hz tone unless the low-end protection keeps
// the difference signal away from the bass.
TEST(EnvelopeFilter, LowEndProtectionKeepsTheBass) {
    struct Case {
        double protection_hz;
        double min_ratio;
        double max_ratio;
    };
    // Without protection at most 30 % of the tone may remain. With it set to 380 Hz the level must
    // stay within 0.85 to 1.15, roughly -1.4 to +1.2 dB.
    for (const Case c : {Case{0.0, 0.0, 0.3}, Case{380.0, 0.85, 1.15}}) {
        Values v = defaults();
        v[E::kDryWet] = 1.0;
        v[E::kMorph] = 1.0;  // high-pass
        v[E::kSpanOct] = 0.0;
        v[E::kBaseCutoffHz] = 1800.0;
        v[E::kWetTrimDb] = 0.0;
        v[E::kLowEndHz] = c.protection_hz;
        EnvelopeFilterState f = make(v);
        std::vector<float> in, out;
        for (std::size_t i = 0; i < 48000; ++i) {
            const float x = tv::fx::test::sine_at(0.3, 40.0, 48000.0, i);
            const float y = f.process_frame(x, x)[0];
            // The first half second is discarded so that start-up transients do not count. The
            // remaining 24000 samples hold exactly 20 cycles of 40 Hz, which suits a single-tone
            // measurement.
            if (i >= 24000) {
                in.push_back(x);
                out.push_back(y);
            }
        }
        const double ratio = tv::fx::test::tone_amplitude(out, 40.0, 48000.0) /
                             tv::fx::test::tone_amplitude(in, 40.0, 48000.0);
        EXPECT_GE(ratio, c.min_ratio) << c.protection_hz;
        EXPECT_LE(ratio, c.max_ratio) << c.protection_hz;
    }
}

TEST(EnvelopeFilter, UnchangedValuesAndNonFiniteInputsAreHarmless) {
    Values v = defaults();
    EnvelopeFilterState f = make(v);
    Values bad = v;
    bad[E::kBaseCutoffHz] = std::numeric_limits<double>::quiet_NaN();
    f.apply_params(bad);  // the default stands in
    EXPECT_NEAR(f.base_cutoff(), 115.0, 1e-12);
    const auto noise = tv::fx::test::white_noise(4800);
    tv::test::AllocationCounter counter;
    for (float x : noise) {
        // Reapplying the same values for each sample is allowed on the audio path: it must neither
        // allocate nor disturb the output.
        f.apply_params(v);
        const auto out = f.process_frame(x, x);
        ASSERT_TRUE(std::isfinite(out[0]) && std::isfinite(out[1]));
    }
    f.reset();
    EXPECT_EQ(counter.allocations(), 0u);
    // Reset also clears the reported cutoffs, so 0 means that no frame has been processed since.
    EXPECT_EQ(f.last_cutoffs()[0], 0.0f);
}

}  // namespace
