/*
 * Checks the drive curves and the two stereo processors built around them, SaturationState and
 * HarmonicDriveState. Both take their parameters as an array of doubles in fixed order, at
 * construction and again through apply_params, and then run one frame at a time. Their output
 * comes 42 samples late, so references are delayed by the same amount. Filter and delay contents
 * persist between frames, which is why instances being compared must see the same input from the
 * same starting state.
 */
#include "fx/drive/saturation.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <deque>
#include <random>
#include <vector>

#include "tv_test/alloc_counter.hpp"

namespace tv::fx {
namespace {

using SatValues = std::array<double, SaturationState::value_count>;
using DriveValues = std::array<double, HarmonicDriveState::value_count>;

// Drive, bias, curve, low cut, high cut, compensation, output gain, dry/wet.
constexpr SatValues kSaturationDefaults{7.0, 0.0, 0.25, 15.0, 18000.0, 0.45, 0.0, 1.0};

// Entries 0 and 1 are the crossover pair and 5 is the monitor choice. The bands follow in groups
// of five starting at 6, 11 and 16, with the curve second and the mix third in each, so 12 is the
// mid curve and 8, 13 and 18 are the mixes.
constexpr DriveValues kDriveDefaults{180.0, 2800.0, 1.0, 0.0, 0.55, 0.0,            //
                                     3.0,   0.0,    0.22, 0.0, 0.3,                  // low
                                     8.0,   1.0,    0.45, 0.0, 0.4,                  // mid
                                     4.0,   2.0,    0.2,  0.0, 0.2};                 // high

// The standard fixes the generator's sequence but not how the distribution maps it to floats, so
// samples may differ between standard libraries. The tests therefore compare processors fed the
// same input, not stored outputs.
std::vector<float> noise(std::size_t n, unsigned seed, float amplitude = 0.8f) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-amplitude, amplitude);
    std::vector<float> v(n);
    for (float& x : v) x = d(rng);
    return v;
}

TEST(DriveCurves, ValuesAndSlopeAtZero) {
    struct Case {
        float (*curve)(float);
        float v;
        float want;
    };
    // The algebraic curve is v / sqrt(1 + v^2), so -3 gives -3 / sqrt(10). The cubic is v - v^3 /
    // 3 up to |v| = 1 and stays at 2/3 in size beyond that.
    const Case cases[] = {
        {drive_curve_algebraic, 1.0f, 0.70710677f},
        {drive_curve_algebraic, -3.0f, -3.0f / std::sqrt(10.0f)},
        {drive_curve_cubic, 0.5f, 0.5f - 0.125f / 3.0f},
        {drive_curve_cubic, 1.0f, 2.0f / 3.0f},
        {drive_curve_cubic, 5.0f, 2.0f / 3.0f},
        {drive_curve_cubic, -5.0f, -2.0f / 3.0f},
        {drive_curve_asymmetric, 0.0f, 0.0f},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.curve(c.v), c.want, 1e-6f) << c.v;
    for (auto* curve : {drive_curve_algebraic, drive_curve_cubic, drive_curve_asymmetric}) {
        const float h = 1e-3f;
        // A slope of 1 at zero means quiet signals pass at unity gain whichever curve is chosen.
        // The central difference cancels even-order terms, which the asymmetric curve can have.
        EXPECT_NEAR((curve(h) - curve(-h)) / (2.0f * h), 1.0f, 1e-3f);
    }
    // The asymmetric curve bends harder on one side.
    EXPECT_NE(std::fabs(drive_curve_asymmetric(0.8f)), std::fabs(drive_curve_asymmetric(-0.8f)));
}

TEST(Saturation, DryOnlyIsTheInputDelayedBy42Samples) {
    SatValues v = kSaturationDefaults;
    // Fully dry, but with strong drive and bias, so that a trace of the wet path would break the
    // exact comparison below.
    v[7] = 0.0;
    v[0] = 30.0;
    v[1] = 0.4;
    SaturationState s(v, 48000.0f);
    const std::vector<float> l = noise(500, 1);
    const std::vector<float> r = noise(500, 2);
    for (std::size_t n = 0; n < l.size(); ++n) {
        const auto [yl, yr] = s.process_frame(l[n], r[n]);
        const float want_l = n >= 42 ? l[n - 42] : 0.0f;
        const float want_r = n >= 42 ? r[n - 42] : 0.0f;
        ASSERT_EQ(yl, want_l) << n;
        ASSERT_EQ(yr, want_r) << n;
    }
}

TEST(Saturation, SilenceStaysSilentForAnyBias) {
    for (double bias : {-0.65, -0.3, 0.0, 0.17, 0.65}) {
        for (double curve : {0.0, 0.25, 1.0}) {
            SatValues v = kSaturationDefaults;
            v[1] = bias;
            v[2] = curve;
            v[0] = 36.0;
            v[3] = 0.0;  // no low cut to hide a DC offset
            SaturationState s(v, 48000.0f);
            for (int n = 0; n < 2000; ++n) {
                // A bias glide as the graph's smoothing delivers it.
                v[1] = bias * (1.0 - 0.0005 * n);
                s.apply_params(v);
                const auto [l, r] = s.process_frame(0.0f, 0.0f);
                ASSERT_EQ(l, 0.0f) << bias << " " << curve << " " << n;
                ASSERT_EQ(r, 0.0f);
            }
        }
    }
}

TEST(Saturation, OutputGainCompensatesPositiveDriveOnly) {
    struct Case {
        double drive_db, compensation, output_db, want_db;
    };
    // The expected level is the output gain minus compensation times the drive, with negative
    // drive counted as 0. So 36 dB at 0.45 gives -16.2 dB, while -12 dB of drive leaves the output
    // gain as it was.
    const Case cases[] = {
        {-12.0, 1.0, 0.0, 0.0},
        {-12.0, 1.0, 5.0, 5.0},
        {36.0, 0.45, 0.0, -16.2},
        {10.0, 1.0, 3.0, -7.0},
        {10.0, 0.0, -30.0, -30.0},
    };
    for (const Case& c : cases) {
        SatValues v = kSaturationDefaults;
        v[0] = c.drive_db;
        v[5] = c.compensation;
        v[6] = c.output_db;
        const SaturationState s(v, 48000.0f);
        EXPECT_NEAR(s.output_gain(), std::pow(10.0, c.want_db / 20.0), 1e-6) << c.drive_db;
        // The tolerance is relative because the gain spans a wide range, from about 0.25 at -12 dB
        // to about 63 at 36 dB.
        EXPECT_NEAR(s.drive_gain(), std::pow(10.0, c.drive_db / 20.0), 1e-5 * std::pow(10.0, c.drive_db / 20.0));
    }
}

TEST(Saturation, LowCutZeroKeepsDcAndOnRemovesIt) {
    for (double low_cut : {0.0, 15.0}) {
        SatValues v = kSaturationDefaults;
        // Unity drive, the algebraic curve, no compensation and no output gain leave only the
        // curve and the filters to act on the constant input.
        v[0] = 0.0;
        v[2] = 0.0;
        v[3] = low_cut;
        v[6] = 0.0;
        v[5] = 0.0;
        SaturationState s(v, 48000.0f);
        float y = 0.0f;
        // One second of constant input lets the filters settle, so only the last sample is judged.
        for (int n = 0; n < 48000; ++n) y = s.process_frame(0.5f, 0.5f).first;
        if (low_cut == 0.0) {
            EXPECT_EQ(s.low_cut_coefficient(), 0.0f);
            // Algebraic curve of 0.5 times the oversampler's DC gain.
            EXPECT_NEAR(y, 0.5f / std::sqrt(1.25f), 1e-3f);
        } else {
            EXPECT_NEAR(y, 0.0f, 1e-4f);
        }
    }
}

TEST(Saturation, UnchangedParametersDeriveNothingAndChangesApply) {
    SaturationState s(kSaturationDefaults, 48000.0f);
    const float drive = s.drive_gain();
    s.apply_params(kSaturationDefaults);
    EXPECT_EQ(s.drive_gain(), drive);
    SatValues v = kSaturationDefaults;
    v[0] = 20.0;
    s.apply_params(v);
    EXPECT_NEAR(s.drive_gain(), 10.0f, 1e-5f);
    // 20 dB of drive at the default compensation of 0.45 takes 9 dB off the output.
    EXPECT_NEAR(s.output_gain(), std::pow(10.0, -9.0 / 20.0), 1e-6);
}

TEST(Saturation, ResetRestoresFreshOutputWithoutAllocating) {
    SaturationState a(kSaturationDefaults, 44100.0f);
    const std::vector<float> in = noise(3000, 9);
    {
        tv::test::AllocationCounter counter;
        for (float x : in) a.process_frame(x, -x);
        // Reset runs while the counter is live, so it too must not allocate. The used instance
        // must then match a new one exactly, frame by frame.
        a.reset();
        EXPECT_EQ(counter.allocations(), 0u);
    }
    SaturationState b(kSaturationDefaults, 44100.0f);
    for (float x : in) ASSERT_EQ(a.process_frame(x, -x), b.process_frame(x, -x));
}

// Independent reference for the dry path of the drive: the input through the
// crossover allpasses, 42 samples late.
struct DelayedAllpass {
    ThreeBandCrossover x;
    std::deque<double> line = std::deque<double>(42, 0.0);
    explicit DelayedAllpass(float fs) : x(crossover_frequencies(fs, 180.0, 2800.0), fs) {}
    double operator()(double in) {
        const ThreeBands b = x.split(in);
        // The line holds 42 values between calls. Pushing first and then taking the front returns
        // the band sum from 42 calls ago, and the first 42 calls return 0.
        line.push_back(b.low + b.mid + b.high);
        const double out = line.front();
        line.pop_front();
        return out;
    }
};

TEST(HarmonicDrive, ZeroMixesGiveTheDelayedBandSum) {
    DriveValues v = kDriveDefaults;
    // With the three mixes at zero the shaped signal drops out, leaving the recombined bands.
    // Their sum is not the plain input, since the crossover shifts its phase.
    v[8] = v[13] = v[18] = 0.0;
    HarmonicDriveState d(v, 48000.0f);
    DelayedAllpass ref(48000.0f);
    const std::vector<float> in = noise(4000, 4);
    for (std::size_t n = 0; n < in.size(); ++n) {
        const float y = d.process_frame(in[n], in[n]).first;
        ASSERT_NEAR(y, ref(in[n]), 2e-6) << n;
    }
}

TEST(HarmonicDrive, MonitorChoices) {
    // Monitor 1 (added distortion only) with no band mix is silence; monitor 3 is the mid band.
    for (double monitor : {1.0, 3.0}) {
        DriveValues v = kDriveDefaults;
        v[5] = monitor;
        v[8] = v[13] = v[18] = 0.0;
        HarmonicDriveState d(v, 48000.0f);
        ThreeBandCrossover ref(crossover_frequencies(48000.0f, 180.0, 2800.0), 48000.0f);
        std::deque<double> mid(42, 0.0);
        const std::vector<float> in = noise(3000, 5);
        for (std::size_t n = 0; n < in.size(); ++n) {
            const float y = d.process_frame(in[n], in[n]).second;
            // The reference is split for both monitor settings, but its value is used only for
            // monitor 3. It is rounded to float before the delay.
            mid.push_back(static_cast<float>(ref.split(in[n]).mid));
            const double want = monitor == 1.0 ? 0.0 : mid.front();
            mid.pop_front();
            if (monitor == 1.0) {
                ASSERT_EQ(y, 0.0f) << n;
            } else {
                ASSERT_NEAR(y, want, 1e-6) << n;
            }
        }
    }
}

TEST(HarmonicDrive, CurveChangeFadesOverFourMilliseconds) {
    DriveValues v = kDriveDefaults;
    v[11] = 24.0;
    v[13] = 1.0;
    v[12] = 0.0;
    // Three instances get the same input: one changes its mid curve from 0 to 2 at frame 2000, one
    // stays on curve 0 and one runs curve 2 from the start. The changing one must equal the second
    // before the change and approach the third after it.
    HarmonicDriveState changing(v, 48000.0f);
    HarmonicDriveState stays(v, 48000.0f);
    DriveValues target = v;
    target[12] = 2.0;
    HarmonicDriveState reference(target, 48000.0f);
    const std::vector<float> in = noise(60000, 6, 0.5f);
    const std::size_t change = 2000;
    double max_jump = 0.0;
    for (std::size_t n = 0; n < in.size(); ++n) {
        if (n == change) changing.apply_params(target);
        const float a = changing.process_frame(in[n], in[n]).first;
        const float b = stays.process_frame(in[n], in[n]).first;
        const float c = reference.process_frame(in[n], in[n]).first;
        if (n < change) ASSERT_EQ(a, b);
        // One sample after the change the shape has barely moved away from curve 0.
        if (n == change + 1) max_jump = std::fabs(a - b) / (std::fabs(c - b) + 1e-9);
        // Once the weights and the 5 Hz low cut have settled it is curve 2 alone.
        if (n > change + 45000) ASSERT_NEAR(a, c, 1e-6) << n;
    }
    EXPECT_LT(max_jump, 0.1);
}

TEST(HarmonicDrive, SilenceAndResetWithoutAllocating) {
    HarmonicDriveState d(kDriveDefaults, 96000.0f);
    const std::vector<float> in = noise(3000, 7);
    {
        tv::test::AllocationCounter counter;
        for (float x : in) d.process_frame(x, 0.3f * x);
        d.apply_params(kDriveDefaults);
        d.reset();
        // 500 silent frames outlast the 42-sample delay, so noise left behind by reset would
        // surface as a nonzero output.
        for (int n = 0; n < 500; ++n) {
            const auto [l, r] = d.process_frame(0.0f, 0.0f);
            ASSERT_EQ(l, 0.0f);
            ASSERT_EQ(r, 0.0f);
        }
        EXPECT_EQ(counter.allocations(), 0u);
    }
}

TEST(HarmonicDrive, CrossoverFollowsParametersOnlyWhenThePairChanges) {
    HarmonicDriveState d(kDriveDefaults, 48000.0f);
    DriveValues v = kDriveDefaults;
    // The upper frequency is requested below the lower one. crossover_frequencies turns the 50
    // into 80, and the state must hold that corrected pair, not the raw parameters.
    v[0] = 400.0;
    v[1] = 50.0;
    d.apply_params(v);
    EXPECT_EQ(d.crossover(), crossover_frequencies(48000.0f, 400.0, 50.0));
    EXPECT_EQ(d.crossover().high, 80.0);
}

}  // namespace
}  // namespace tv::fx
