/*
 * Checks the amp module through its controls, its mono processing and the counters and meters it
 * exposes. A typical test builds an amp, applies controls, calls reset, runs a test signal through
 * it in place and measures the result. Some measure sound: harmonics, aliasing, peak level and
 * silence. Others read the stage count, the number of filter designs or the drive meter, which
 * show what a control change did inside the amp.
 */
#include "engine/modules/amp_module.hpp"

#include "drive_test_support.hpp"
#include "fx/dsp/simd_level.hpp"
#include "forced_simd_level.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace tv::engine {
namespace {

constexpr float kRate = 48000.0f;
using test::ModuleControls;

TEST(AmpModule, ModelChoiceSelectsTheStageCount) {
    // Pairs a raw model value with the index and stage count it must lead to.
    struct Case {
        float model;
        std::size_t index;
        unsigned stages;
    };
    // Whole numbers select themselves. Values out of range are clamped, so 9 becomes 7 and -2
    // becomes 0, and NaN falls back to model 0.
    const Case cases[] = {
        {0, 0, 2}, {1, 1, 2}, {2, 2, 3}, {3, 3, 4}, {4, 4, 4}, {5, 5, 4}, {6, 6, 4}, {7, 7, 1},
        {6.5f, 7, 1},  // half away from zero
        {6.49f, 6, 4},
        {9, 7, 1},
        {-2, 0, 2},
        {std::numeric_limits<float>::quiet_NaN(), 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        AmpModule amp(kRate);
        ModuleControls(ModuleKind::Amp, {{"model", c.model}}).apply(amp);
        EXPECT_EQ(amp.model_index(), c.index);
        EXPECT_EQ(amp.stage_count(), c.stages);
    }
}

TEST(AmpModule, MoreStagesAddMoreDistortion) {
    // Same drive settings; a model with more stages leaves less of the input's shape.
    auto residual = [](float model) {
        AmpModule amp(kRate);
        ModuleControls(ModuleKind::Amp, {{"model", model}, {"gain", 6}}).apply(amp);
        amp.reset();
        std::vector<float> x = test::sine(220.0, kRate, 9600, 0.2);
        test::process_in_blocks(amp, x);
        // The first 4800 samples are left out to let the amp settle. The rest span 0.1 s, which
        // puts 220 Hz and its multiples on exact 10 Hz steps, so the fundamental does not leak
        // into the harmonics.
        const std::span<const float> settled(x.data() + 4800, 4800);
        const double fundamental = std::abs(test::dft_at(settled, 220.0, kRate));
        double harmonics = 0.0;
        // Adds up the power of harmonics 2 to 15, that is 440 to 3300 Hz. The root of the sum over
        // the fundamental is an amplitude ratio, so differences in loudness between models cancel
        // out.
        for (int k = 2; k <= 15; ++k) harmonics += std::norm(test::dft_at(settled, 220.0 * k, kRate));
        return std::sqrt(harmonics) / fundamental;
    };
    EXPECT_LT(residual(7), residual(0));  // one stage against two
    EXPECT_LT(residual(0), residual(3));  // two against four
}

TEST(AmpModule, OutputStaysWithinBoundsForHotInput) {
    // A sine of amplitude 8 followed by noise at 20, both far above full scale, so one run meets a
    // steady overload and an abrupt one.
    std::vector<float> hot = test::sine(110.0, kRate, 4800, 8.0);
    const std::vector<float> burst = test::noise(4800, 20.0f);
    hot.insert(hot.end(), burst.begin(), burst.end());
    for (int model = 0; model < 8; ++model) {
        for (float gain : {0.0f, 10.0f}) {
            SCOPED_TRACE(testing::Message() << "model " << model << " gain " << gain);
            AmpModule amp(kRate);
            ModuleControls(ModuleKind::Amp, {{"model", static_cast<float>(model)},
                                             {"gain", gain},
                                             {"master", 12},
                                             {"bass", 12},
                                             {"treble", 12},
                                             {"presence", 12},
                                             {"depth", 12},
                                             {"bright", 1}})
                .apply(amp);
            amp.reset();
            // Processing overwrites the buffer, so each combination works on its own copy of the
            // hot signal.
            std::vector<float> x = hot;
            test::process_in_blocks(amp, x);
            EXPECT_TRUE(test::all_finite(x));
            EXPECT_LE(test::peak_abs(x), 1.8f);
            // The lower limit matters as well: an amp that went silent would satisfy the upper
            // one.
            EXPECT_GT(test::peak_abs(x), 0.5f);
        }
    }
}

TEST(AmpModule, MasterAndGainMovesKeepTheFilters) {
    AmpModule amp(kRate);
    ModuleControls controls(ModuleKind::Amp);
    controls.apply(amp);
    // The counter is read after the first apply, so designs made during setup do not count.
    const auto designs = amp.filter_designs();
    controls.set("master", -6).apply(amp);
    controls.set("gain", 8).apply(amp);
    controls.set("bass", 1.00005f).apply(amp);  // within the redesign tolerance of the default 1
    // Three applies have passed, and none may have redesigned a filter. The bass step of 0.00005
    // is small enough to be ignored.
    EXPECT_EQ(amp.filter_designs(), designs);

    struct Move {
        std::string_view key;
        float value;
    };
    // The moves build on each other in one set of controls, so each apply sees a single new value.
    // Each must raise the counter by exactly one, the model change included.
    for (const Move m : {Move{"bass", 3}, Move{"mid", 2}, Move{"treble", -4}, Move{"presence", 5}, Move{"depth", -2},
                         Move{"tight", 1}, Move{"bright", 1}, Move{"model", 4}}) {
        SCOPED_TRACE(m.key);
        const auto before = amp.filter_designs();
        controls.set(m.key, m.value).apply(amp);
        EXPECT_EQ(amp.filter_designs(), before + 1);
    }
}

TEST(AmpModule, MasterScalesTheOutputLevel) {
    auto render = [](float master_db) {
        AmpModule amp(kRate);
        ModuleControls(ModuleKind::Amp, {{"master", master_db}, {"model", 2}}).apply(amp);
        amp.reset();
        std::vector<float> x = test::sine(196.0, kRate, 4800, 0.1);
        test::process_in_blocks(amp, x);
        return x;
    };
    const std::vector<float> loud = render(0.0f);
    const std::vector<float> quiet = render(-6.0f);
    const float ratio = std::pow(10.0f, -6.0f / 20.0f);
    // Compared sample by sample with a factor of about 0.501. This holds only if the master acts
    // as a plain gain on the finished sound; ahead of a distorting stage it would change the
    // waveform too.
    for (std::size_t i = 0; i < loud.size(); ++i) ASSERT_NEAR(quiet[i], loud[i] * ratio, 1e-6f) << i;
}

TEST(AmpModule, SilenceStaysSilentForEveryModel) {
    const tv::test::ForcedSimdLevel restore_simd_level;
    for (fx::SimdLevel level : fx::available_simd_levels()) {
        fx::force_simd_level(level);
        for (int model = 0; model < 8; ++model) {
            for (float bright : {0.0f, 1.0f}) {
                SCOPED_TRACE(testing::Message() << "path " << fx::simd_level_name(level) << " model " << model
                                                << " bright " << bright);
                AmpModule amp(kRate);
                ModuleControls(ModuleKind::Amp,
                               {{"model", static_cast<float>(model)}, {"gain", 10}, {"bright", bright}, {"tight", 1}})
                    .apply(amp);
                // Loud noise fills the amp's internal state first, so the silence below also
                // proves that reset clears it.
                std::vector<float> loud = test::noise(2048, 1.0f);
                test::process_in_blocks(amp, loud);
                amp.reset();
                std::vector<float> x(4096, 0.0f);
                test::process_in_blocks(amp, x);
                // Exactly zero, with no tolerance: a leftover tail or a constant offset from any
                // stage would fail.
                EXPECT_EQ(test::peak_abs(x), 0.0f);
            }
        }
    }
}

TEST(AmpModule, AliasingOfAHighSineStaysFarBelowItsHarmonics) {
    // Over 4800 samples every harmonic and every folded product lands on a 10 Hz bin, and
    // the folded ones never hit a true harmonic. Content folded into 20..24 kHz from the
    // half-band filters' transition band is left out: it is not in the audible band. The
    // power stage runs at the base rate, so the high-gain model keeps some of its own folding.
    struct Case {
        // The input frequency, the model, and the highest aliased power allowed relative to the
        // harmonics.
        double hz;
        float model;
        double max_alias_db;
    };
    // At 48000 Hz, 4800 samples give bins of 48000 / 4800 = 10 Hz.
    constexpr std::size_t n = 4800;
    for (const Case c : {Case{3010.0, 0, -50.0}, Case{3010.0, 3, -32.0}, Case{5010.0, 0, -43.0},
                         Case{5010.0, 3, -30.0}}) {
        SCOPED_TRACE(testing::Message() << c.hz << " Hz, model " << c.model);
        AmpModule amp(kRate);
        ModuleControls(ModuleKind::Amp, {{"model", c.model}, {"gain", 7}}).apply(amp);
        amp.reset();
        std::vector<float> x = test::sine(c.hz, kRate, 3 * n, 0.3);
        test::process_in_blocks(amp, x);
        // Only the last third is measured; the first 9600 samples give the amp time to settle.
        const std::span<const float> settled(x.data() + 2 * n, n);

        // For 3010 Hz this is bin 301, so bins 301, 602, 903 and so on count as harmonics and the
        // rest as aliasing.
        const auto fundamental_bin = static_cast<std::size_t>(c.hz / 10.0);
        double harmonic = 0.0, aliased = 0.0, overtones = 0.0;
        // Covers 30 Hz to 19990 Hz, which leaves out any constant offset and the lowest bins.
        for (std::size_t bin = 3; bin < 2000; ++bin) {
            const double power = std::norm(test::dft_at(settled, 10.0 * static_cast<double>(bin), kRate));
            if (bin % fundamental_bin != 0) aliased += power;
            else harmonic += power, overtones += bin == fundamental_bin ? 0.0 : power;
        }
        EXPECT_GT(10.0 * std::log10(overtones / harmonic), -40.0);  // the amp really distorts this tone
        // The reference power includes the fundamental, while overtones above leaves it out.
        EXPECT_LT(10.0 * std::log10(aliased / harmonic), c.max_alias_db);
    }
}

TEST(AmpModule, DriveMeterFollowsGainAndClearsOnReset) {
    AmpModule amp(kRate);
    ModuleControls controls(ModuleKind::Amp, {{"gain", 0}});
    controls.apply(amp);
    amp.reset();
    // Zero straight after reset, below the idle floor: the meter moves only once blocks are
    // processed.
    EXPECT_EQ(amp.aux_meter(), 0.0f);
    std::vector<float> x(128, 0.0f);
    // 100 blocks of 128 samples, about 0.27 s, let the meter settle before it is read.
    for (int i = 0; i < 100; ++i) amp.process_mono(x);
    const float idle = amp.aux_meter();
    EXPECT_NEAR(idle, 0.18f, 1e-4f);  // the meter's floor with no gain and no signal

    controls.set("gain", 10).apply(amp);
    for (int i = 0; i < 100; ++i) {
        // Made anew for each pass because process_mono overwrites it. Reusing the buffer would
        // feed the amp its own output.
        std::vector<float> loud = test::sine(220.0, kRate, 128, 0.5);
        amp.process_mono(loud);
    }
    EXPECT_GT(amp.aux_meter(), 0.65f);  // gain alone gives 0.6, the signal adds to it
    EXPECT_LE(amp.aux_meter(), 1.0f);
    amp.reset();
    EXPECT_EQ(amp.aux_meter(), 0.0f);
}

}  // namespace
}  // namespace tv::engine
