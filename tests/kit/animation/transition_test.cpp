/*
 * Checks the easing curves, transitions and repeating cycles at hand-picked frame times. Animated
 * and Cycling each own a HeadlessKit, and their at() runs one frame at the given time, so the
 * state kept under the hover id carries over between calls. The order of calls matters for that
 * reason: the first at() sets the starting point, later ones change the target or sample the
 * motion. The last frame's redraw_after shows whether the animation asked for another frame.
 */
#include "kit/animation/cycle.hpp"
#include "kit/animation/transition.hpp"
#include "../kit_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tv::kit {
namespace {

using test::HeadlessKit;

const Id hover = root_id("button").with("hover");
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Calls a transition once in a frame at time t, as a control would.
struct Animated {
    HeadlessKit kit;
    Easing easing = Easing::EaseOutCubic;
    // When true, a leg's time shrinks with the distance it covers: from 0.875 to 0 at 0.1 s takes
    // 0.0875 s.
    bool scale = true;
    float duration = 0.1f;
    bool snap = false;
    FrameOutput last;

    Motion at(double t, float target) {
        Motion m;
        last = kit.frame_at(t, {}, [&](Context& ctx) {
            m = transition_value(easing, ctx, hover, snap, scale, duration, target);
        });
        return m;
    }
};

TEST(KitEasing, CurvesAndTheirInputs) {
    EXPECT_FLOAT_EQ(apply_easing(Easing::Linear, 0.25f), 0.25f);
    EXPECT_FLOAT_EQ(apply_easing(Easing::EaseOutCubic, 0.5f), 0.875f);
    EXPECT_FLOAT_EQ(apply_easing(Easing::SmoothStep, 0.25f), 0.15625f);
    EXPECT_EQ(apply_easing(static_cast<Easing>(7), 0.25f), apply_easing(Easing::SmoothStep, 0.25f));
    EXPECT_EQ(apply_easing(Easing::Linear, 2.0f), 1.0f);
    EXPECT_EQ(apply_easing(Easing::Linear, -1.0f), 0.0f);
    EXPECT_EQ(apply_easing(Easing::EaseOutCubic, nan), 0.0f);
    EXPECT_EQ(apply_easing(Easing::EaseOutCubic, inf), 0.0f);
}

TEST(KitTransition, FirstCallShowsTheTargetAtOnce) {
    Animated a;
    const Motion m = a.at(10.0, 1.0f);
    EXPECT_FALSE(m.moving);
    EXPECT_EQ(m.value, 1.0f);
    EXPECT_FALSE(a.last.redraw_after) << "a settled transition asks for no frame";
}

TEST(KitTransition, EasesTowardANewTargetAndAsksForFramesWhileMoving) {
    Animated a;
    a.at(10.0, 0.0f);
    // The new target arrives at the same time as the old value, so no time has passed on the leg:
    // it is moving but still shows 0.
    Motion m = a.at(10.0, 1.0f);
    EXPECT_TRUE(m.moving);
    EXPECT_EQ(m.value, 0.0f);
    m = a.at(10.05, 1.0f);
    EXPECT_TRUE(m.moving);
    EXPECT_FLOAT_EQ(m.value, 0.875f);
    // A delay of 0 asks for the next frame at once, whereas an empty redraw_after asks for none.
    EXPECT_EQ(a.last.redraw_after, 0.0);
    m = a.at(10.1, 1.0f);
    EXPECT_FALSE(m.moving);
    EXPECT_EQ(m.value, 1.0f);
    EXPECT_FALSE(a.last.redraw_after);
}

TEST(KitTransition, ReversedHalfWayRunsFromTheValueOnScreen) {
    for (const bool scale : {true, false}) {
        SCOPED_TRACE(scale ? "distance-scaled" : "full duration");
        Animated a;
        a.scale = scale;
        a.at(10.0, 0.0f);
        a.at(10.0, 1.0f);
        // The reversal returns the value already on screen, 0.875, so the new leg starts there
        // without a jump to 1.
        EXPECT_FLOAT_EQ(a.at(10.05, 0.0f).value, 0.875f);
        // 0.1 x 0.875 s with scaling, 0.1 s without.
        const double leg = scale ? 0.0875 : 0.1;
        const Motion mid = a.at(10.05 + leg * 0.5, 0.0f);
        EXPECT_TRUE(mid.moving);
        // Half the leg's time covers 0.875 of the way, which leaves 0.125 of the 0.875 still to
        // go, about 0.109.
        EXPECT_NEAR(mid.value, 0.875f * 0.125f, 1e-5f);
        // 0.087 s is just short of the scaled leg's 0.0875 s and 0.0876 s is just past it. The
        // unscaled leg of 0.1 s is still moving at both.
        const Motion before_end = a.at(10.05 + 0.087, 0.0f);
        EXPECT_TRUE(before_end.moving);
        EXPECT_EQ(a.at(10.05 + 0.0876, 0.0f).moving, !scale);
        // The extra nanosecond keeps rounding in the sum from landing just before the end.
        const Motion end = a.at(10.05 + leg + 1e-9, 0.0f);
        EXPECT_FALSE(end.moving);
        EXPECT_EQ(end.value, 0.0f);
    }
}

TEST(KitTransition, JumpsInsteadOfMoving) {
    const struct {
        const char* name;
        bool snap;
        float duration;
        float target;
        float expected;
    } cases[] = {
        {"snap", true, 0.1f, 1.0f, 1.0f},
        {"duration 0", false, 0.0f, 1.0f, 1.0f},
        {"infinite duration", false, inf, 1.0f, 1.0f},
        {"NaN duration", false, nan, 1.0f, 1.0f},
        {"negative duration", false, -1.0f, 1.0f, 1.0f},
        {"NaN target", false, 0.1f, nan, 0.0f},
        {"infinite target", false, 0.1f, inf, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Animated a;
        a.snap = c.snap;
        a.duration = c.duration;
        a.at(10.0, 0.5f);
        // Only 0.01 s has passed, a tenth of the normal duration, so a settled result here means
        // that the value jumped.
        const Motion m = a.at(10.01, c.target);
        if (std::isnan(c.target) || std::isinf(c.target)) {
            // A non-finite target is 0, approached like any other target.
            EXPECT_EQ(a.at(11.0, c.target).value, c.expected);
        } else {
            EXPECT_FALSE(m.moving);
            EXPECT_EQ(m.value, c.expected);
            EXPECT_FALSE(a.last.redraw_after);
        }
    }
}

TEST(KitTransition, ClockGoingBackSettles) {
    Animated a;
    a.at(10.0, 0.0f);
    a.at(10.0, 1.0f);
    // Time 9.0 lies before the leg's start at 10.0. The transition ends at its target instead of
    // waiting for the clock to catch up.
    const Motion m = a.at(9.0, 1.0f);
    EXPECT_FALSE(m.moving);
    EXPECT_EQ(m.value, 1.0f);
}

TEST(KitTransition, ChangedParametersStartANewLeg) {
    Animated a;
    a.at(10.0, 0.0f);
    a.at(10.0, 1.0f);
    const float at_half = a.at(10.05, 1.0f).value;
    a.easing = Easing::Linear;
    // Time and target are unchanged, so the easing alone starts the new leg, again from the value
    // on screen.
    const Motion m = a.at(10.05, 1.0f);
    EXPECT_TRUE(m.moving);
    EXPECT_FLOAT_EQ(m.value, at_half);
    // The remaining distance of 0.125 gives a scaled leg of 0.0125 s. Half of that, on a linear
    // curve, adds 0.0625 and reaches 0.9375.
    EXPECT_FLOAT_EQ(a.at(10.05 + 0.0125 * 0.5, 1.0f).value, at_half + 0.125f * 0.5f);
}

TEST(KitTransition, ProgressOneMinusTwoToTheMinus25IsFinished) {
    // The leg runs from 0 to 1 in one second starting at time 0, so the time passed in is also its
    // progress.
    const TransitionState leg{0.0, 0.0f, 1.0f, 1.0f, Easing::Linear, false};
    // In double precision this is below 1, but it rounds to 1 as a float and so counts as
    // finished. 1 - 2^-23 is exact as a float and still moves.
    const Motion finished = transition_evaluate(leg, 1.0 - std::ldexp(1.0, -25));
    EXPECT_FALSE(finished.moving);
    EXPECT_EQ(finished.value, 1.0f);
    EXPECT_TRUE(transition_evaluate(leg, 1.0 - std::ldexp(1.0, -23)).moving);
    // Equal start and target count as finished even at half the time.
    EXPECT_FALSE(transition_evaluate({0.0, 0.5f, 0.5f, 1.0f, Easing::Linear, false}, 0.5).moving);
}

TEST(KitTransition, AnotherTypeUnderTheKeyCountsAsNone) {
    Animated a;
    // Plants a float where the transition keeps its own state. It must be treated as a first call,
    // which shows the target at once.
    a.kit.context().write_temp<float>(hover.with("zelko-transition"), 0.3f);
    const Motion m = a.at(10.0, 1.0f);
    EXPECT_FALSE(m.moving);
    EXPECT_EQ(m.value, 1.0f);
}

// ---- Cycles

struct Cycling {
    HeadlessKit kit;
    FrameOutput last;
    float at(double t, bool hold = false, bool active = true, float period = 1.2f) {
        // -1 is outside the range of phases, so a callback that did not run would show up.
        float phase = -1.0f;
        last = kit.frame_at(t, {}, [&](Context& ctx) { phase = cycle_value(ctx, hover, hold, active, period); });
        return phase;
    }
};

TEST(KitCycle, PhaseRunsOverThePeriodAndWraps) {
    Cycling c;
    EXPECT_EQ(c.at(10.0), 0.0f);
    // A cycle asks for its next frame after 0.033 s, not at once as a moving transition does.
    EXPECT_EQ(c.last.redraw_after, 0.033);
    EXPECT_FLOAT_EQ(c.at(10.3), 0.25f);
    EXPECT_FLOAT_EQ(c.at(10.6), 0.5f);
    // One period of 1.2 s ends at 11.2; the extra microsecond puts the sample just past the wrap.
    // At 22.3 the elapsed 12.3 s is 10.25 periods, so the phase is 0.25.
    EXPECT_NEAR(c.at(11.2 + 1e-6), 0.0f, 1e-5f);
    EXPECT_NEAR(c.at(11.5), 0.25f, 1e-6f);
    EXPECT_NEAR(c.at(22.3), 0.25f, 1e-5f);
}

TEST(KitCycle, StoppedCyclesGiveZeroAndForgetTheirStart) {
    const struct {
        const char* name;
        bool hold;
        bool active;
        float period;
    } stops[] = {
        {"hold", true, true, 1.2f},
        {"inactive", false, false, 1.2f},
        {"period 0", false, true, 0.0f},
        {"negative period", false, true, -1.0f},
        {"NaN period", false, true, nan},
    };
    for (const auto& s : stops) {
        SCOPED_TRACE(s.name);
        Cycling c;
        c.at(10.0);
        EXPECT_FLOAT_EQ(c.at(10.3), 0.25f);
        EXPECT_EQ(c.at(10.4, s.hold, s.active, s.period), 0.0f);
        EXPECT_FALSE(c.last.redraw_after);
        // Had the start at 10.0 been kept, the phase here would be 0.5.
        EXPECT_EQ(c.at(10.6), 0.0f) << "restarts at phase 0";
        EXPECT_FLOAT_EQ(c.at(10.9), 0.25f);
    }
}

TEST(KitCycle, PhaseJustBelowAFullPeriodIsNeverOne) {
    Cycling c;
    c.kit.context().write_temp<double>(hover.with("zelko-cycle"), 0.0);
    // 0.999999999 rounds to 1 in single precision; a full period is phase 0.
    EXPECT_EQ(c.at(1.0 - 1e-9, false, true, 1.0f), 0.0f);
    // This one still lies below 1 after rounding to single precision, so it is a valid phase.
    EXPECT_LT(c.at(1.0 - 1e-7, false, true, 1.0f), 1.0f);
}

TEST(KitCycle, StartAfterNowRestartsAtZero) {
    Cycling c;
    // A stored start of 50 lies after the frame time and counts as no start. The 0.25 at 10.3
    // shows that 10.0 was stored in its place.
    c.kit.context().write_temp<double>(hover.with("zelko-cycle"), 50.0);
    EXPECT_EQ(c.at(10.0), 0.0f);
    EXPECT_FLOAT_EQ(c.at(10.3), 0.25f);
}

}  // namespace
}  // namespace tv::kit
