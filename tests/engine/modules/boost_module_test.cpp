/*
 * Checks the boost module's summed gain, its output ceiling, the threshold for redesigning its low
 * cut, and its frequency response at 48 kHz. Controls are applied first, then audio runs through
 * process_mono(), which overwrites the buffer it is given. The redesign test compares two modules
 * sample by sample, while the others measure peaks or an impulse response.
 */
#include "engine/modules/boost_module.hpp"

#include "module_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using tv::engine::BoostModule;
using tv::engine::ModuleKind;
using tv::engine::test::Controls;
using tv::engine::test::sine;

constexpr float kRate = 48000.0f;

// Both controls are in dB, so 18 + 12 = 30 dB, a factor of about 31.6. The 0.001 tone rises to
// about 0.032, far below the ceiling, while the 0.5 tone would reach 15.8 and must stop at 2.4.
TEST(BoostModule, GainAndLevelAddUpAndTheSoftCeilingHoldsAtTwoPointFour) {
    BoostModule boost(kRate);
    tv::engine::test::prepare(
        boost, Controls(ModuleKind::Boost).set("gain", 18.0f).set("level", 12.0f).set("tight", 30.0f).set("mid_push", 0.0f));
    EXPECT_NEAR(20.0f * std::log10(boost.target_gain()), 30.0f, 1e-4f);

    // Small signals are boosted by +30 dB; a 1 kHz tone sits clear of both sections.
    auto small = sine(1000.0f, 0.001f, kRate, 9600);
    boost.process_mono(small);
    EXPECT_NEAR(20.0 * std::log10(tv::engine::test::peak_abs(small, 4800) / 0.001), 30.0, 0.1);

    auto loud = sine(1000.0f, 0.5f, kRate, 9600);
    boost.process_mono(loud);
    const float peak = tv::engine::test::peak_abs(loud);
    EXPECT_LE(peak, 2.4f);
    EXPECT_GT(peak, 2.35f);
}

TEST(BoostModule, TightCutOnlyRedesignsForMovesAboveHalfAHertz) {
    struct Case {
        float tight_hz;
        bool changes;
    };
    // From 110 Hz, 110.4 is a move of 0.4 and must leave the output identical; 110.6 is a move of
    // 0.6 and must change it.
    const Case cases[] = {{110.4f, false}, {109.6f, false}, {110.6f, true}, {320.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tight_hz);
        BoostModule moved(kRate), still(kRate);
        Controls base(ModuleKind::Boost);
        base.set("tight", 110.0f);
        base.apply(moved);
        base.apply(still);
        Controls(ModuleKind::Boost).set("tight", c.tight_hz).apply(moved);
        moved.reset();
        still.reset();
        auto a = sine(90.0f, 0.2f, kRate, 2048), b = a;
        moved.process_mono(a);
        still.process_mono(b);
        EXPECT_EQ(a != b, c.changes);
    }
}

TEST(BoostModule, TightCutAndMidPushShapeTheResponse) {
    BoostModule boost(kRate);
    tv::engine::test::prepare(boost, Controls(ModuleKind::Boost)
                                         .set("gain", 0.0f)
                                         .set("level", 0.0f)
                                         .set("tight", 320.0f)
                                         .set("mid_push", 12.0f));
    const auto h = tv::engine::test::impulse_response(boost, 48000, 0.1f);
    EXPECT_NEAR(tv::engine::test::response_db(h, 750, kRate), 12.0, 0.6);
    EXPECT_LT(tv::engine::test::response_db(h, 60, kRate), -20.0);
    EXPECT_NEAR(tv::engine::test::response_db(h, 10000, kRate), 0.0, 0.3);
}

}  // namespace
