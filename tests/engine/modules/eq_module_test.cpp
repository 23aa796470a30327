#include "engine/modules/eq_module.hpp"

#include "module_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using tv::engine::EqModule;
using tv::engine::ModuleKind;
using tv::engine::test::Controls;
using tv::engine::test::response_db;

constexpr float kRate = 48000.0f;
constexpr const char* kKeys[] = {"b80", "b160", "b320", "b640", "b1k2", "b2k5", "b5k", "b10k"};

Controls flat(float curve = 0.0f) {
    Controls c(ModuleKind::Eq);
    for (const char* k : kKeys) c.set(k, 0.0f);
    c.set("hpf", 24.0f).set("curve", curve);
    return c;
}

std::vector<float> measure(const Controls& controls, float rate = kRate) {
    EqModule eq(rate);
    tv::engine::test::prepare(eq, controls);
    // A small impulse keeps the +-2 output clamp out of the way.
    return tv::engine::test::impulse_response(eq, static_cast<std::size_t>(rate), 0.05f);
}

// Each band, measured against the flat setting with an impulse and a DFT.
TEST(EqModule, EachBandLiftsItsOwnFrequency) {
    const auto reference = measure(flat());
    struct Case {
        std::size_t band;
        double at_hz;
        double expected_db;
        double far_hz;
    };
    const Case cases[] = {
        {0, 20, 9, 1000},     // low shelf: full lift well below its corner
        {0, 80, 4.5, 1000},   // half the lift at the corner
        {1, 160, 9, 2500},    {2, 320, 9, 5000}, {3, 640, 9, 80}, {4, 1200, 9, 80}, {5, 2500, 9, 160},
        {6, 5000, 9, 320},
        {7, 10000, 4.5, 640}, // high shelf corner
        {7, 22000, 9, 640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kKeys[c.band]);
        const auto h = measure(flat().set(kKeys[c.band], 9.0f));
        EXPECT_NEAR(response_db(h, c.at_hz, kRate) - response_db(reference, c.at_hz, kRate), c.expected_db, 0.6);
        EXPECT_NEAR(response_db(h, c.far_hz, kRate) - response_db(reference, c.far_hz, kRate), 0.0, 0.5);
    }
}

TEST(EqModule, FlatSettingPassesTheMidrangeAndTheHighPassCutsTheLows) {
    const auto h = measure(flat().set("hpf", 220.0f));
    EXPECT_NEAR(response_db(h, 1000, kRate), 0.0, 0.1);
    EXPECT_NEAR(response_db(h, 220, kRate), -3.0, 0.2);
    EXPECT_LT(response_db(h, 50, kRate), -24.0);
}

TEST(EqModule, CurvesAddTheirOffsetsAndChangeThePeakingWidth) {
    // +12 dB with the Mesa V +1.2 dB offset gives 13.2 dB, below the 14 dB cap.
    const auto reference = measure(flat());
    const auto mesa = measure(flat(2.0f).set("b80", 12.0f));
    EXPECT_NEAR(response_db(mesa, 20, kRate) - response_db(reference, 20, kRate), 13.2, 0.6);
    const auto modern = measure(flat(0.0f).set("b80", 12.0f));
    EXPECT_NEAR(response_db(mesa, 20, kRate) - response_db(modern, 20, kRate), 1.2, 0.15);

    // Vintage lowers 10 kHz by 1 dB with every band at 0.
    const auto vintage = measure(flat(1.0f));
    EXPECT_NEAR(response_db(vintage, 22000, kRate) - response_db(reference, 22000, kRate), -1.0, 0.1);
    // An unknown curve value is the modern curve.
    EXPECT_EQ(measure(flat(5.0f)), reference);

    // The Vintage peaking Q (0.85) is wider than the Modern one (1.15): an octave away
    // from 640 Hz the lift is larger.
    const auto wide = measure(flat(1.0f).set("b640", 9.0f));
    const auto narrow = measure(flat(0.0f).set("b640", 9.0f));
    const auto wide_base = measure(flat(1.0f));
    EXPECT_GT(response_db(wide, 1280, kRate) - response_db(wide_base, 1280, kRate),
              response_db(narrow, 1280, kRate) - response_db(reference, 1280, kRate) + 0.5);
}

TEST(EqModule, AtEightKilohertzTheTopBandsAreTheIdentity) {
    const auto plain = measure(flat(), 8000.0f);
    const auto boosted = measure(flat().set("b5k", 12.0f).set("b10k", -12.0f), 8000.0f);
    EXPECT_EQ(plain, boosted);
    const auto lifted = measure(flat().set("b2k5", 12.0f), 8000.0f);
    EXPECT_NE(plain, lifted);
}

TEST(EqModule, MovesOfUpToTwoHundredthsOfADecibelChangeNothing) {
    EqModule moved(kRate), still(kRate);
    const Controls base = flat().set("b1k2", 3.0f);
    base.apply(moved);
    base.apply(still);
    Controls nudged = base;
    nudged.set("b1k2", 3.01f).set("b80", 0.015f);
    nudged.apply(moved);
    moved.reset();
    still.reset();
    EXPECT_EQ(tv::engine::test::impulse_response(moved, 4096, 0.05f),
              tv::engine::test::impulse_response(still, 4096, 0.05f));

    nudged.set("b1k2", 3.1f).apply(moved);
    moved.reset();
    still.reset();
    EXPECT_NE(tv::engine::test::impulse_response(moved, 4096, 0.05f),
              tv::engine::test::impulse_response(still, 4096, 0.05f));
}

TEST(EqModule, OutputIsClampedToTwo) {
    EqModule eq(kRate);
    tv::engine::test::prepare(eq, flat().set("b1k2", 12.0f));
    auto x = tv::engine::test::sine(1200.0f, 1.5f, kRate, 4800);
    eq.process_mono(x);
    EXPECT_EQ(tv::engine::test::peak_abs(x), 2.0f);
}

}  // namespace
