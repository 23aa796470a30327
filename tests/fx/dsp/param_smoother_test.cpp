/*
 * Tests a one-pole smoother that moves current towards target by the fraction coeff at each step.
 * Owners write target and then call a step: next is the plain glide, next_snap lands on the target
 * once close, and next_floor ends a glide to zero at exactly zero. The group functions do the same
 * for several smoothers, and settled tells whether further steps would matter. Unusable times,
 * rates and start values are covered too.
 */
#include "fx/dsp/param_smoother.hpp"

#include <gtest/gtest.h>
#include <tv_test/alloc_counter.hpp>

#include <cmath>
#include <limits>

namespace tv::fx {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(ParamSmoother, CoefficientFromTimeAndRate) {
    struct Case {
        double time_ms;
        double rate;
        double coeff;
        double tolerance;
    };
    // coeff is 1 - exp(-1 / steps), where steps is the time multiplied by the rate: 12 ms at 48000
    // Hz is 576 steps and gives 0.0017346. Zero, negative and non-finite settings must give
    // exactly 1, a jump to the target in one step.
    const Case cases[] = {
        {12.0, 48000.0, 0.0017346049, 5e-11},
        {15.0, 48000.0, 0.0013879248, 5e-11},
        {0.0, 48000.0, 1.0, 0.0},
        {-3.0, 48000.0, 1.0, 0.0},
        {kNaN, 48000.0, 1.0, 0.0},
        {12.0, kInf, 1.0, 0.0},
        {kInf, 48000.0, 1.0, 0.0},
        {12.0, kNaN, 1.0, 0.0},
    };
    for (const Case& c : cases) {
        const ParamSmoother s(0.0, c.time_ms, c.rate);
        EXPECT_NEAR(s.coeff, c.coeff, c.tolerance) << c.time_ms << " ms at " << c.rate;
        EXPECT_EQ(smoother_coefficient(c.time_ms, c.rate), s.coeff);
    }
}

TEST(ParamSmoother, TimeConstantIsTheSmoothingTime) {
    // After 12 ms at 48 kHz (576 steps) a unit step has covered 1 - 1/e.
    ParamSmoother s(0.0, 12.0, 48000.0);
    s.target = 1.0;
    for (int i = 0; i < 576; ++i) s.next();
    EXPECT_NEAR(s.current, 1.0 - std::exp(-1.0), 5e-4);
}

TEST(ParamSmoother, NonFiniteInitialValueStartsAtZero) {
    for (double initial : {kNaN, kInf, -kInf}) {
        const ParamSmoother s(initial, 12.0, 48000.0);
        EXPECT_EQ(s.current, 0.0);
        // The target is checked too, because a NaN left there would enter current on the next
        // step.
        EXPECT_EQ(s.target, 0.0);
    }
}

TEST(ParamSmoother, ZeroTimeJumpsAtOnce) {
    ParamSmoother s(0.25, 0.0, 48000.0);
    s.target = 0.8;
    EXPECT_EQ(s.next(), 0.8);
    s.target = -3.0;
    // next_snap yields a float, so the target is -3, which a float holds exactly; 0.8 above needs
    // the double from next.
    EXPECT_EQ(s.next_snap(), -3.0f);
    s.target = 0.0;
    EXPECT_EQ(s.next_floor(), 0.0);
}

TEST(ParamSmoother, NonFiniteDistanceUsesTheWeightedStep) {
    // The difference form gives NaN for these; the weighted form keeps the infinity.
    ParamSmoother s(0.0, 12.0, 48000.0);
    // With the difference form, inf + coeff * (1 - inf) is inf - inf, which is NaN. Weighted, (1 -
    // coeff) * inf + coeff * 1 stays infinite.
    s.current = kInf;
    s.target = 1.0;
    EXPECT_EQ(s.next(), kInf);

    s.current = kInf;
    s.target = kInf;
    EXPECT_EQ(s.next(), kInf);

    s.current = 0.5;
    s.target = -kInf;
    EXPECT_EQ(s.next(), -kInf);
}

TEST(ParamSmoother, SnapSettlesExactlyOnTheTarget) {
    ParamSmoother s(0.0, 12.0, 48000.0);
    s.target = 1.0;
    // Distance after n steps is (1 - coeff)^n; it snaps on the first step below 1e-7.
    const int expected = static_cast<int>(std::ceil(std::log(1e-7) / std::log1p(-s.coeff)));
    int steps = 0;
    float v = 0.0f;
    // The loop ends through the snap and not through float rounding: a double turns into 1.0f only
    // within about 3e-8 of 1, closer than the 1e-7 snap distance.
    while (v != 1.0f && steps < 100000) {
        v = s.next_snap();
        ++steps;
    }
    EXPECT_EQ(s.current, 1.0);
    EXPECT_NEAR(steps, expected, 1);
    EXPECT_EQ(s.next_snap(), 1.0f);
}

TEST(ParamSmoother, SnapLeavesANonFiniteTargetAlone) {
    ParamSmoother s(0.0, 12.0, 48000.0);
    s.target = kNaN;
    EXPECT_TRUE(std::isnan(s.next_snap()));
    EXPECT_TRUE(std::isnan(s.target));
}

TEST(ParamSmoother, FloorSettlesAZeroTargetExactly) {
    ParamSmoother s(0.5, 12.0, 48000.0);
    s.target = 0.0;
    int steps = 0;
    while (s.next_floor() != 0.0 && steps < 100000) ++steps;
    EXPECT_EQ(s.current, 0.0);
    EXPECT_EQ(s.target, 0.0);
    EXPECT_LT(steps, 20000);  // 1e-9 of 0.5 is about 21 time constants of 576 steps
    // After 10000 steps the value is still about 1.4e-8, so a floor that cuts in above that fails
    // this bound.
    EXPECT_GT(steps, 10000);

    // Negative values below the floor settle at once, and a negative zero target becomes +0.
    ParamSmoother n(-0.3, 12.0, 48000.0);
    n.target = -0.0;
    EXPECT_EQ(n.next_floor(), 0.0);
    // -0.0 == 0.0 is true, so only the sign bit shows that the target was rewritten.
    EXPECT_FALSE(std::signbit(n.target));

    // A nonzero target is only approached.
    ParamSmoother p(0.0, 12.0, 48000.0);
    p.target = 1e-12;
    p.next_floor();
    EXPECT_EQ(p.target, 1e-12);
    EXPECT_LT(p.current, 1e-12);
}

// Settled means a step cannot change it any more, which is what lets owners skip steps.
TEST(ParamSmoother, SettledOnlyWhenAStepChangesNothing) {
    ParamSmoother gliding(0.0, 18.0, 48000.0);
    gliding.target = 1.0;
    ParamSmoother stuck = gliding;
    for (int n = 0; n < 200000; ++n) stuck.next();  // a glide ends a few ulps short of its target
    // The glide stalls once coeff times the distance is too small to alter current in double
    // precision. Comparing current with target would thus never report this smoother as settled.
    ASSERT_NE(stuck.current, stuck.target);
    ParamSmoother near_zero(0.0, 18.0, 48000.0);
    near_zero.current = 1e-12;  // next_floor would still clear it
    ParamSmoother signed_zero(0.0, 18.0, 48000.0);
    signed_zero.target = -0.0;  // next_floor would still clear the sign
    ParamSmoother jump(0.0, 0.0, 48000.0);
    jump.target = 2.0;
    // The constructor replaces the infinite start with zero, so this one rests at 0 with target 0.
    const ParamSmoother infinite(std::numeric_limits<double>::infinity(), 0.0, 48000.0);
    const struct {
        const char* name;
        // A temporary bound to this reference in the braces below lives as long as cases, so rows
        // may build their smoother in place.
        const ParamSmoother& s;
        bool settled;
    } cases[] = {
        {"fresh", ParamSmoother(0.25, 18.0, 48000.0), true},
        {"gliding", gliding, false},
        {"stuck short of the target", stuck, true},
        {"tiny above a zero target", near_zero, false},
        {"negative zero target", signed_zero, false},
        {"jump pending", jump, false},
        {"non-finite start", infinite, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.s.settled(), c.settled) << c.name;
        // Unsettled rows check just the flag. Settled ones also step two copies, since both next
        // and next_floor must return the old current.
        if (!c.settled) continue;
        ParamSmoother a = c.s;
        ParamSmoother b = c.s;
        EXPECT_EQ(a.next(), c.s.current) << c.name;
        EXPECT_EQ(b.next_floor(), c.s.current) << c.name;
    }
}

TEST(ParamSmoother, GroupStepsAdvanceEachInOrder) {
    std::array<ParamSmoother, 5> group;
    for (std::size_t i = 0; i < group.size(); ++i) {
        // Times of 1 to 5 ms and targets of -2 to 2 differ for each element, so results stored
        // under the wrong index would show.
        group[i] = ParamSmoother(0.0, 1.0 + static_cast<double>(i), 48000.0);
        group[i].target = static_cast<double>(i) - 2.0;
    }
    // Copied before any step. Each reference element then takes snap, plain and floor steps in the
    // same order as the group calls.
    auto reference = group;
    const auto snapped = next_snap_each(group);
    const auto plain = next_each(group);
    const auto floored = next_floor_each(group);
    for (std::size_t i = 0; i < group.size(); ++i) {
        EXPECT_EQ(snapped[i], reference[i].next_snap());
        EXPECT_EQ(plain[i], reference[i].next());
        EXPECT_EQ(floored[i], reference[i].next_floor());
    }

    ParamSmoother a(0.0, 5.0, 48000.0), b(1.0, 5.0, 48000.0), c(2.0, 5.0, 48000.0);
    a.target = 1.0;
    b.target = 2.0;
    c.target = 3.0;
    const std::array<float, 3> three = next_snap_each(a, b, c);
    EXPECT_GT(three[0], 0.0f);
    EXPECT_GT(three[1], 1.0f);
    EXPECT_GT(three[2], 2.0f);
    // Shows that the separate-argument form steps the caller's own objects and not copies.
    EXPECT_EQ(three[0], static_cast<float>(a.current));
}

TEST(ParamSmoother, StepsAllocateNothing) {
    std::array<ParamSmoother, 4> group{};
    for (auto& s : group) {
        s = ParamSmoother(0.0, 12.0, 48000.0);
        s.target = 1.0;
    }
    tv::test::AllocationCounter counter;
    double sum = 0.0;
    for (int i = 0; i < 1000; ++i) {
        sum += group[0].next() + group[1].next_snap() + group[2].next_floor();
        sum += next_floor_each(group)[3];
    }
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_GT(sum, 0.0);
}

}  // namespace
}  // namespace tv::fx
