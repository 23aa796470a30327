/*
 * Checks the capture module's circuit selection, dry and wet mix, output bound, filter redesigns
 * and silence after a reset. Rendering goes through a fresh module that gets its controls, is
 * reset and then processes the signal in blocks, so results from different settings can be
 * compared without one run affecting another. The redesign test works on one module instead and
 * watches a counter across successive control changes.
 */
#include "engine/modules/capture_module.hpp"

#include "drive_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tv::engine {
namespace {

constexpr float kRate = 48000.0f;
using test::ModuleControls;

// Resetting after the controls are applied makes the signal start from a settled module, so equal
// settings give exactly equal output.
std::vector<float> render(const ModuleControls& controls, std::vector<float> x) {
    CaptureModule capture(kRate);
    controls.apply(capture);
    capture.reset();
    test::process_in_blocks(capture, x);
    return x;
}

TEST(CaptureModule, MixZeroPassesTheDryInput) {
    const std::vector<float> x = test::noise(2000, 0.9f);
    for (float circuit : {0.0f, 1.0f, 2.0f}) {
        SCOPED_TRACE(circuit);
        // Exact equality at 36 dB of gain shows that neither the wet path nor the gain leaks into
        // the dry signal.
        EXPECT_EQ(render(ModuleControls(ModuleKind::Capture, {{"mix", 0}, {"circuit", circuit}, {"gain", 36}}), x), x);
    }
}

TEST(CaptureModule, CircuitChoiceFallsBackToTrebleBoost) {
    struct Case {
        float value;
        CaptureCircuit circuit;
    };
    // The value is rounded to the nearest circuit, so 0.49 selects 0 and 1.5 selects 2. Results
    // outside 0 to 2, negative ones included, end at TrebleBoost.
    for (const Case c : {Case{0, CaptureCircuit::TapeWarmth}, Case{0.49f, CaptureCircuit::TapeWarmth},
                         Case{1, CaptureCircuit::TubeGrit}, Case{1.5f, CaptureCircuit::TrebleBoost},
                         Case{2, CaptureCircuit::TrebleBoost}, Case{5, CaptureCircuit::TrebleBoost},
                         Case{-1, CaptureCircuit::TrebleBoost}}) {
        SCOPED_TRACE(c.value);
        CaptureModule capture(kRate);
        ModuleControls(ModuleKind::Capture, {{"circuit", c.value}}).apply(capture);
        EXPECT_EQ(capture.circuit(), c.circuit);
    }
    // Circuit 5 sounds exactly like circuit 2.
    const std::vector<float> x = test::sine(250.0, kRate, 4800, 0.4);
    EXPECT_EQ(render(ModuleControls(ModuleKind::Capture, {{"circuit", 5}}), x),
              render(ModuleControls(ModuleKind::Capture, {{"circuit", 2}}), x));
}

TEST(CaptureModule, CircuitsSoundDifferent) {
    const std::vector<float> x = test::sine(250.0, kRate, 4800, 0.4);
    const auto tape = render(ModuleControls(ModuleKind::Capture, {{"circuit", 0}, {"mix", 1}}), x);
    const auto grit = render(ModuleControls(ModuleKind::Capture, {{"circuit", 1}, {"mix", 1}}), x);
    const auto boost = render(ModuleControls(ModuleKind::Capture, {{"circuit", 2}, {"mix", 1}}), x);
    EXPECT_NE(tape, grit);
    EXPECT_NE(grit, boost);
    EXPECT_NE(tape, boost);
}

TEST(CaptureModule, OutputStaysWithinBoundsForHotInput) {
    // Peaks of 10 and 30 meet 36 dB of gain, a factor of about 63. At mix 0.5 the dry half of the
    // burst alone could reach 15, so the bound of 2 must hold after mixing, not just on the wet
    // path. Requiring more than 1 rules out passing with a muted output.
    std::vector<float> hot = test::sine(82.0, kRate, 4800, 10.0);
    const std::vector<float> burst = test::noise(4800, 30.0f);
    hot.insert(hot.end(), burst.begin(), burst.end());
    for (float circuit : {0.0f, 1.0f, 2.0f}) {
        for (float mix : {1.0f, 0.5f}) {
            SCOPED_TRACE(testing::Message() << "circuit " << circuit << " mix " << mix);
            const auto y = render(ModuleControls(ModuleKind::Capture, {{"circuit", circuit},
                                                                      {"gain", 36},
                                                                      {"level", 12},
                                                                      {"tone", 1},
                                                                      {"mix", mix}}),
                                  hot);
            EXPECT_TRUE(test::all_finite(y));
            EXPECT_LE(test::peak_abs(y), 2.0f);
            EXPECT_GT(test::peak_abs(y), 1.0f);
        }
    }
}

TEST(CaptureModule, LevelMovesKeepTheFilters) {
    CaptureModule capture(kRate);
    ModuleControls controls(ModuleKind::Capture);
    controls.apply(capture);
    // The count is taken after the first apply, so designs made during setup are not counted
    // against the later moves.
    const auto designs = capture.filter_designs();
    controls.set("level", -9).apply(capture);
    controls.set("gain", 30).set("mix", 0.3f).apply(capture);
    controls.set("tone", 0.5605f).set("circuit", 0.05f).apply(capture);  // inside the tolerances
    EXPECT_EQ(capture.filter_designs(), designs);
    controls.set("tone", 0.7f).apply(capture);
    // One design per effective move: the tone change adds one, and the circuit change below adds
    // one more.
    EXPECT_EQ(capture.filter_designs(), designs + 1);
    controls.set("circuit", 1).apply(capture);
    EXPECT_EQ(capture.filter_designs(), designs + 2);
}

TEST(CaptureModule, SilenceStaysSilentForEveryCircuit) {
    for (float circuit : {0.0f, 1.0f, 2.0f}) {
        SCOPED_TRACE(circuit);
        CaptureModule capture(kRate);
        ModuleControls(ModuleKind::Capture, {{"circuit", circuit}, {"gain", 36}, {"level", 12}}).apply(capture);
        // Loud noise fills the filters first, so the exact zero expected below also proves that
        // reset() clears them. High gain would make any residue plain.
        std::vector<float> loud = test::noise(2048, 1.0f);
        test::process_in_blocks(capture, loud);
        capture.reset();
        std::vector<float> x(4096, 0.0f);
        test::process_in_blocks(capture, x);
        EXPECT_EQ(test::peak_abs(x), 0.0f);
    }
}

}  // namespace
}  // namespace tv::engine
