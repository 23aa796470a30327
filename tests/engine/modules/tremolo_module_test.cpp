/*
 * Tests the tremolo mostly through its gain curve: a constant 1 goes in, so each output sample is
 * the gain applied at that frame. Rate, shape and depth are then read off the curve by counting
 * midpoint crossings or by looking at frames whose LFO position is known. Pan and mono modes are
 * told apart by comparing the two channels, and noise shows that depth 0 changes nothing.
 */
#include "engine/modules/tremolo_module.hpp"

#include "module_controls.hpp"
#include "tv_test/alloc_counter.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using tv::engine::ModuleKind;
using tv::engine::TremoloModule;
using tv::engine::TremoloShape;
using tv::engine::test::ModuleControls;
using tv::engine::test::StereoBuffer;
using tv::engine::test::noise;
using tv::engine::test::run_blocks;

constexpr float kRate = 48000.0f;

// The gain curve: the module's output for a constant 1 on both channels.
StereoBuffer gains(const ModuleControls& controls, std::size_t frames) {
    TremoloModule tremolo(kRate);
    controls.apply(tremolo);
    // The reset starts the LFO at the beginning of its cycle, so a frame's index tells its phase.
    tremolo.reset();
    StereoBuffer buffer(frames);
    std::fill(buffer.left.begin(), buffer.left.end(), 1.0f);
    std::fill(buffer.right.begin(), buffer.right.end(), 1.0f);
    run_blocks(tremolo, buffer);
    return buffer;
}

// Cycles per second counted from upward crossings of the curve's midpoint.
double measured_rate_hz(const std::vector<float>& curve) {
    const auto [lo, hi] = std::minmax_element(curve.begin(), curve.end());
    // The midpoint comes from the curve's own extremes, so the count works at any depth. The curve
    // must not be empty, since both iterators are read.
    const float mid = 0.5f * (*lo + *hi);
    std::size_t first = 0, last = 0, crossings = 0;
    for (std::size_t i = 1; i < curve.size(); ++i) {
        // Below on one side and at or above on the other: a sample exactly on the midpoint is
        // counted once.
        if (curve[i - 1] < mid && curve[i] >= mid) {
            if (crossings == 0) first = i;
            last = i;
            ++crossings;
        }
    }
    // One crossing marks no full cycle, and first and last would be equal, making the division
    // below one by zero.
    if (crossings < 2) return 0.0;
    // n crossings enclose n - 1 cycles. At 1 Hz over 10 s they fall at 0.75 s to 9.75 s: ten
    // crossings, nine cycles in 432000 frames, which gives 1 Hz.
    return (crossings - 1) * kRate / static_cast<double>(last - first);
}

TEST(TremoloModule, RateIsTheLfoFrequencyWithinItsLimits) {
    struct Case {
        float control;
        double expect_hz;
    } cases[] = {{4.2f, 4.2}, {1.0f, 1.0}, {11.0f, 11.0}, {0.05f, 0.2}, {30.0f, 16.0}};
    for (const auto& c : cases) {
        ModuleControls controls(ModuleKind::Tremolo);
        controls.set("rate", c.control).set("depth", 1).set("shape", 1);
        // Ten seconds is needed for the lowest rate: at 0.2 Hz the curve rises through its
        // midpoint only at 3.75 s and 8.75 s, just enough for a measurement.
        const auto curve = gains(controls, 10 * 48000);
        EXPECT_NEAR(measured_rate_hz(curve.left), c.expect_hz, 0.01) << c.control;
    }
}

TEST(TremoloModule, ShapeControlPicksTheCurve) {
    // The control is rounded, so 2.4 still means Chop. Values outside the range fall back to Sine
    // and are not clamped to the nearest shape.
    struct Case {
        float control;
        TremoloShape shape;
    } cases[] = {{0, TremoloShape::Opto}, {1, TremoloShape::Sine}, {2, TremoloShape::Chop},
                 {2.4f, TremoloShape::Chop}, {5, TremoloShape::Sine}, {-1, TremoloShape::Sine}};
    for (const auto& c : cases) {
        TremoloModule tremolo(kRate);
        ModuleControls(ModuleKind::Tremolo).set("shape", c.control).apply(tremolo);
        EXPECT_EQ(tremolo.shape(), c.shape) << c.control;
    }
    // Opto lingers near full level longer than Sine; Chop is nearly a square.
    EXPECT_LT(TremoloModule::shape_value(TremoloShape::Opto, 0.5f), 0.4f);
    EXPECT_FLOAT_EQ(TremoloModule::shape_value(TremoloShape::Sine, 0.5f), 0.5f);
    // shape_value gives the share of gain taken away, so 0 means full level. Chop does not quite
    // reach its ends: it gives about 0.0067 at 0 and 0.9991 at 1.
    EXPECT_LT(TremoloModule::shape_value(TremoloShape::Chop, 0.0f), 0.01f);
    EXPECT_GT(TremoloModule::shape_value(TremoloShape::Chop, 1.0f), 0.99f);
}

TEST(TremoloModule, ShapesBendTheGainAtAQuarterAndHalfCycle) {
    // At 1 Hz a quarter cycle is frame 12000 (raw LFO 0.5), half a cycle frame 24000 (1).
    struct Case {
        // The gain is 1 - depth * shape value. For Sine at depth 0.4, a quarter cycle gives 1 -
        // 0.4 * 0.5 = 0.8 and half a cycle gives 0.6.
        float shape, depth;
        float start, quarter, half;
    } cases[] = {
        {0, 1.0f, 1.0f, 0.63397f, 0.0f},  // 1 - 0.5^1.45
        {1, 1.0f, 1.0f, 0.5f, 0.0f},
        // 1 - (0.5 + 0.5 tanh(6b - 2.5)) at b = 0, 0.5, 1
        {2, 1.0f, 0.99331f, 0.26894f, 0.00091f},
        {1, 0.4f, 1.0f, 0.8f, 0.6f},
    };
    for (const auto& c : cases) {
        ModuleControls controls(ModuleKind::Tremolo);
        controls.set("rate", 1).set("depth", c.depth).set("shape", c.shape);
        // One frame more than half a cycle, so that index 24000 exists.
        const auto curve = gains(controls, 24001);
        EXPECT_NEAR(curve.left[0], c.start, 1e-5f) << c.shape;
        EXPECT_NEAR(curve.left[12000], c.quarter, 2e-3f) << c.shape;
        EXPECT_NEAR(curve.left[24000], c.half, 2e-3f) << c.shape;
    }
}

TEST(TremoloModule, DepthZeroLeavesTheAudioUnchangedForEveryShape) {
    const auto l = noise(4096, 0.8f, 1);
    const auto r = noise(4096, 0.8f, 2);
    for (float shape : {0.0f, 1.0f, 2.0f}) {
        for (float stereo : {0.0f, 1.0f}) {
            TremoloModule tremolo(kRate);
            ModuleControls(ModuleKind::Tremolo).set("depth", 0).set("shape", shape).set("stereo", stereo).apply(tremolo);
            StereoBuffer buffer(4096);
            buffer.left = l;
            buffer.right = r;
            run_blocks(tremolo, buffer);
            // Exact equality requires a gain of precisely 1, in pan mode as well as in mono.
            EXPECT_EQ(buffer.left, l) << shape << " " << stereo;
            EXPECT_EQ(buffer.right, r) << shape << " " << stereo;
        }
    }
}

TEST(TremoloModule, PanModeAtFullSineDepthSumsToOne) {
    ModuleControls controls(ModuleKind::Tremolo);
    // The channels run half a cycle apart, so when Sine takes b from the left it takes 1 - b from
    // the right, and the gains add up to 1. Only this setting does so: with Opto both gains are
    // about 0.634 at a quarter cycle, a sum of 1.27.
    controls.set("depth", 1).set("shape", 1).set("stereo", 1).set("rate", 5.5f);
    const auto curve = gains(controls, 48000);
    float lowest = 1.0f;
    for (std::size_t i = 0; i < curve.frames(); ++i) {
        ASSERT_NEAR(curve.left[i] + curve.right[i], 1.0f, 1e-5f) << i;
        lowest = std::min(lowest, curve.left[i]);
    }
    // Two constant gains of 0.5 would also sum to 1, so the left channel must really reach
    // silence.
    EXPECT_LT(lowest, 1e-4f);
}

TEST(TremoloModule, MonoModeMovesBothChannelsTogether) {
    ModuleControls controls(ModuleKind::Tremolo);
    controls.set("depth", 0.7f).set("shape", 2);
    const auto curve = gains(controls, 24000);
    EXPECT_EQ(curve.left, curve.right);
    const auto [lo, hi] = std::minmax_element(curve.left.begin(), curve.left.end());
    // Chop stops just short of its ends, so at depth 0.7 the gain runs from about 0.995 down to
    // 0.301; the tolerance allows for that.
    EXPECT_NEAR(*hi, 1.0f, 0.01f);
    EXPECT_NEAR(*lo, 0.3f, 0.01f);
}

TEST(TremoloModule, ResetRestartsThePhaseAndNothingAllocates) {
    ModuleControls controls(ModuleKind::Tremolo);
    controls.set("depth", 1).set("stereo", 1);
    TremoloModule tremolo(kRate);
    StereoBuffer first(3000), second(3000);
    std::fill(first.left.begin(), first.left.end(), 1.0f);
    first.right = first.left;
    second = first;
    tv::test::AllocationCounter counter;
    controls.apply(tremolo);
    tremolo.reset();
    run_blocks(tremolo, first);
    // Without this reset the second run would carry on from frame 3000 of the LFO cycle and the
    // curves would differ.
    tremolo.reset();
    run_blocks(tremolo, second);
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_EQ(first.left, second.left);
    EXPECT_EQ(first.right, second.right);
}

}  // namespace
