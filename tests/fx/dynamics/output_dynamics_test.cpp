/*
 * Checks a per-frame stereo chain of an optional compressor followed by a ceiling stage, both for
 * settled levels and for settings changed while running. Expected levels come from the decibel
 * compression formula, computed apart from the code under test. Because the detector carries state
 * between frames, settled levels are read only after long constant input.
 */
#include "fx/dynamics/output_dynamics.hpp"

#include "tv_test/alloc_counter.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using tv::fx::OutputDynamics;
using tv::fx::OutputDynamicsSettings;

constexpr float fs = 48000.0f;

OutputDynamicsSettings with_compressor(bool on, float attack_ms = 0.01f) {
    OutputDynamicsSettings s;
    s.compressor_on = on;
    s.compressor = {-20.0f, 4.0f, attack_ms, 100.0f, 0.0f, 0.0f};
    return s;
}

TEST(OutputDynamics, CompressorThenCeiling) {
    struct Case {
        bool compressor;
        float input;
        double expected;
    };
    // An input of 0.5 is -6.02 dB, 13.98 dB over the -20 dB threshold; ratio 4 removes three
    // quarters of that, 10.48 dB, leaving about 0.15.
    const double compressed_half = 0.5 * std::pow(10.0, (0.25 - 1.0) * (20.0 * std::log10(0.5) + 20.0) / 20.0);
    const Case cases[] = {
        {false, 0.5f, 0.5},
        {false, 2.0f, 0.95},  // the stage alone: the default ceiling
        {true, 0.5f, compressed_half},
        {true, 0.05f, 0.05},  // under the threshold
        {true, 2.0f, 2.0 * std::pow(10.0, -0.75 * (20.0 * std::log10(2.0) + 20.0) / 20.0)},
    };
    for (const Case& c : cases) {
        OutputDynamics dyn(with_compressor(c.compressor), fs);
        std::pair<float, float> out{};
        for (int i = 0; i < 20000; ++i) out = dyn.process_frame(c.input, -c.input);
        EXPECT_NEAR(out.first, c.expected, 1e-4) << c.compressor << " " << c.input;
        EXPECT_NEAR(out.second, -c.expected, 1e-4) << c.compressor << " " << c.input;
    }
}

TEST(OutputDynamics, SwitchingTheCompressorOnStartsFresh) {
    OutputDynamics dyn(with_compressor(true, 10.0f), fs);
    for (int i = 0; i < 48000; ++i) dyn.process_frame(0.5f, 0.5f);
    ASSERT_LT(dyn.process_frame(0.5f, 0.5f).first, 0.2f);
    OutputDynamicsSettings s = with_compressor(true, 10.0f);
    s.ceiling = 0.25f;

    // Results go into locals and are checked after the count is read, so the test framework's own
    // allocations cannot enter it.
    tv::test::AllocationCounter counter;
    dyn.apply(with_compressor(false, 10.0f));
    const bool off = !dyn.has_compressor();
    const float passed = dyn.process_frame(0.5f, 0.5f).first;
    dyn.apply(with_compressor(true, 10.0f));
    const bool on = dyn.has_compressor();
    const float first = dyn.process_frame(0.5f, 0.5f).first;
    dyn.apply(s);
    const std::size_t allocations = counter.allocations();

    EXPECT_TRUE(off);
    EXPECT_EQ(passed, 0.5f);
    EXPECT_TRUE(on);
    // A fresh detector starts at 0 dB, so the first frame is barely touched.
    EXPECT_GT(first, 0.49f);
    EXPECT_FLOAT_EQ(dyn.stage().ceiling(), 0.25f);
    EXPECT_EQ(allocations, 0u);
}

}  // namespace
