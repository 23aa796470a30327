/*
 * Checks the drive module from the outside, by setting controls, running audio through it and
 * measuring the result. Most tests go through one helper that builds a fresh module for each
 * signal, so no filter or clipper state leaks between cases. The others hold a module themselves,
 * either to send silence through it or to read its circuit index and its running count of filter
 * designs.
 */
#include "engine/modules/overdrive_module.hpp"

#include "drive_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tv::engine {
namespace {

constexpr float kRate = 48000.0f;
using test::ModuleControls;

// Takes x by value and processes it in place, so the caller's buffer survives as the reference for
// the comparison.
std::vector<float> render(const ModuleControls& controls, std::vector<float> x) {
    DriveModule drive(kRate);
    controls.apply(drive);
    drive.reset();
    test::process_in_blocks(drive, x);
    return x;
}

TEST(DriveModule, BlendZeroPassesTheDryInput) {
    const std::vector<float> x = test::noise(2000, 0.9f);
    for (float circuit : {0.0f, 1.0f, 2.0f, 3.0f}) {
        SCOPED_TRACE(circuit);
        // Drive, tone and level are set far from neutral, so any share of the processed path that
        // leaked in would break the sample-for-sample match.
        const std::vector<float> y = render(ModuleControls(ModuleKind::Drive, {{"blend", 0},
                                                                              {"circuit", circuit},
                                                                              {"drive", 36},
                                                                              {"tone", 0.1f},
                                                                              {"level", 12}}),
                                            x);
        EXPECT_EQ(y, x);
    }
}

TEST(DriveModule, OutputStaysWithinBoundsForHotInput) {
    // The signal is 0.1 s of an 82 Hz sine with amplitude 10, then 0.1 s of even hotter noise.
    std::vector<float> hot = test::sine(82.0, kRate, 4800, 10.0);
    const std::vector<float> burst = test::noise(4800, 30.0f);
    hot.insert(hot.end(), burst.begin(), burst.end());
    for (float circuit : {0.0f, 1.0f, 2.0f, 3.0f}) {
        for (float clip : {0.0f, 1.0f}) {
            for (float blend : {1.0f, 0.5f}) {
                SCOPED_TRACE(testing::Message() << "circuit " << circuit << " clip " << clip << " blend " << blend);
                const std::vector<float> y = render(ModuleControls(ModuleKind::Drive, {{"circuit", circuit},
                                                                                      {"clip", clip},
                                                                                      {"drive", 36},
                                                                                      {"level", 12},
                                                                                      {"tone", 1},
                                                                                      {"blend", blend}}),
                                                    hot);
                EXPECT_TRUE(test::all_finite(y));
                // At blend 0.5, half of a dry sine peak of 10 would already be 5, so the bound has
                // to hold for the mix and not just for the clipped path. The lower limit below
                // rules out passing by muting.
                EXPECT_LE(test::peak_abs(y), 2.4f);
                EXPECT_GT(test::peak_abs(y), 1.0f);
            }
        }
    }
}

TEST(DriveModule, LevelMovesKeepTheFiltersAndScaleTheOutput) {
    DriveModule drive(kRate);
    ModuleControls controls(ModuleKind::Drive);
    controls.apply(drive);
    // The count is taken after the first apply, so only redesigns caused by later control moves
    // matter.
    const auto designs = drive.filter_designs();
    for (float level : {-12.0f, 0.0f, 6.0f}) controls.set("level", level).apply(drive);
    controls.set("drive", 20).set("blend", 0.7f).set("clip", 1).apply(drive);
    EXPECT_EQ(drive.filter_designs(), designs);
    // Only the first pair spells out its type; the braced ones after it convert to it. The
    // controls accumulate, so each pass changes one key and must cost exactly one new design.
    for (auto [key, value] : {std::pair<std::string_view, float>{"tone", 0.2f}, {"tight", 0.9f}, {"circuit", 2}}) {
        SCOPED_TRACE(key);
        const auto before = drive.filter_designs();
        controls.set(key, value).apply(drive);
        EXPECT_EQ(drive.filter_designs(), before + 1);
    }

    const std::vector<float> x = test::sine(330.0, kRate, 4800, 0.3);
    const std::vector<float> at0 = render(ModuleControls(ModuleKind::Drive, {{"level", 0}}), x);
    const std::vector<float> at6 = render(ModuleControls(ModuleKind::Drive, {{"level", -6}}), x);
    // -6 dB is a factor of about 0.501, so a sample of 0.4 should become about 0.2. Such a plain
    // ratio on every sample needs the level gain to sit behind the clipper.
    const float ratio = std::pow(10.0f, -6.0f / 20.0f);
    for (std::size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(at6[i], at0[i] * ratio, 1e-6f) << i;
}

TEST(DriveModule, SymmetricClippingAddsNoEvenHarmonics) {
    // The filters are linear, so only the clipper decides whether even harmonics appear.
    const std::vector<float> x = test::sine(400.0, kRate, 9600, 0.5);
    auto second_over_third = [&](float clip) {
        const std::vector<float> y =
            render(ModuleControls(ModuleKind::Drive, {{"circuit", 0}, {"clip", clip}, {"drive", 24}}), x);
        // The second half is 0.1 s long and holds 40 whole cycles of 400 Hz, hence also whole
        // cycles of 800 and 1200 Hz, so the harmonics do not smear into each other.
        const std::span<const float> settled(y.data() + 4800, 4800);
        return std::abs(test::dft_at(settled, 800.0, kRate)) / std::abs(test::dft_at(settled, 1200.0, kRate));
    };
    // Clip 1 is the symmetric curve and clip 0 the asymmetric one.
    EXPECT_LT(second_over_third(1.0f), 1e-3);
    EXPECT_GT(second_over_third(0.0f), 0.05);
}

TEST(DriveModule, SilenceStaysSilentForEveryCircuit) {
    for (float circuit : {0.0f, 1.0f, 2.0f, 3.0f}) {
        for (float clip : {0.0f, 1.0f}) {
            SCOPED_TRACE(testing::Message() << "circuit " << circuit << " clip " << clip);
            DriveModule drive(kRate);
            ModuleControls(ModuleKind::Drive, {{"circuit", circuit}, {"clip", clip}, {"drive", 36}, {"level", 12}})
                .apply(drive);
            drive.reset();
            std::vector<float> x(4096, 0.0f);
            test::process_in_blocks(drive, x);
            // The peak must be exactly zero: a constant offset from the asymmetric curve would
            // count as sound here.
            EXPECT_EQ(test::peak_abs(x), 0.0f);
        }
    }
}

TEST(DriveModule, CircuitChoiceRoundsAndClamps) {
    struct Case {
        float value;
        std::size_t index;
    };
    // Halves round upward: 0.5 gives 1 and 2.5 gives 3, where rounding to even would give 0 and 2.
    // Out-of-range values go to the nearest end, so 7 gives 3 and -1 gives 0.
    for (const Case c : {Case{0.4f, 0}, Case{0.5f, 1}, Case{2.5f, 3}, Case{7, 3}, Case{-1, 0}}) {
        SCOPED_TRACE(c.value);
        DriveModule drive(kRate);
        ModuleControls(ModuleKind::Drive, {{"circuit", c.value}}).apply(drive);
        EXPECT_EQ(drive.circuit_index(), c.index);
    }
}

}  // namespace
}  // namespace tv::engine
