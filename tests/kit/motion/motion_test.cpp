/*
 * Runs the motion functions in headless frames at chosen clock times and compares their results
 * with values worked out from the curves. The state of a motion lives in the kit's context under
 * an id, so successive calls on one HeadlessKit continue the same motion and their order and times
 * matter, while a new HeadlessKit starts with nothing stored. Many checks also look at whether the
 * frame asked for a redraw, since a motion has to keep asking while it runs and stop once it is
 * done.
 */
#include "kit/motion/timeline.hpp"
#include "kit/theme/theme.hpp"
#include "../kit_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace tv::kit {
namespace {

using test::HeadlessKit;

// Shared by all tests here. The motions add their own suffix, such as "dk-smooth" or "dk-shake",
// so several of them can run on this one id without mixing their state.
const Id row = root_id("motion-test").with("row");

// Runs one frame at t that calls `body` and reports whether a redraw was asked.
template <typename F>
auto at(HeadlessKit& kit, double t, F&& body, bool* redraw = nullptr) {
    // The body runs inside the frame callback, so its result is carried out through this variable.
    // It must therefore return a value of a type that can be default-constructed and assigned.
    decltype(body(kit.context())) out{};
    const FrameOutput o = kit.frame_at(t, {}, [&](Context& ctx) { out = body(ctx); });
    if (redraw) *redraw = o.redraw_after.has_value();
    return out;
}

// Installs the theme in a frame of its own; the frames that follow on the same kit rely on it
// still being in force.
void reduce_motion(HeadlessKit& kit) {
    kit.frame({}, [](Context& ctx) {
        KitTheme calm = KitTheme::dark_preset();
        calm.reduce_motion = true;
        install_theme(calm, ctx);
    });
}

TEST(KitMotion, HoverSmoothingStepsAndCaps) {
    HeadlessKit kit;
    auto hover = [](bool on) { return [on](Context& c) { return motion_hover(c, row, on); }; };
    // A first draw while hovered starts at the target.
    EXPECT_EQ(at(kit, 1.0, hover(true)), 1.0f);

    HeadlessKit rest;
    EXPECT_EQ(at(rest, 1.0, hover(false)), 0.0f);
    bool redraw = false;
    // One frame at 60 Hz with a rate of 18 covers 1 - exp(-18 / 60) = 0.2592 of the way from 0 to
    // 1.
    EXPECT_NEAR(at(rest, 1.0 + 1.0 / 60.0, hover(true), &redraw), 0.2592f, 1e-4f);
    EXPECT_TRUE(redraw);

    // A 2 s gap moves by one capped 0.08 s step, not to the target.
    HeadlessKit gap;
    at(gap, 1.0, hover(false));
    EXPECT_NEAR(at(gap, 3.0, hover(true)), 1.0f - std::exp(-18.0f * 0.08f), 1e-5f);
    // Settles and then stops asking for frames.
    for (int i = 1; i < 60; ++i) at(gap, 3.0 + i / 60.0, hover(true));
    // Exact equality matters here: the value has to land on the target, not just come near it, for
    // the redraws to end.
    EXPECT_EQ(at(gap, 4.1, hover(true), &redraw), 1.0f);
    EXPECT_FALSE(redraw);
}

TEST(KitMotion, ValueSmoothingRatesTargetsAndClock) {
    struct Case {
        const char* name;
        float rate;
        float expected_k;
    } cases[] = {{"rate 20", 20.0f, 20.0f}, {"rate 0.2 acts as 1", 0.2f, 1.0f}, {"NaN rate acts as 1", NAN, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessKit kit;
        auto smooth = [&](float target) { return [=](Context& ctx) { return motion_smooth_value(ctx, row, target, c.rate); }; };
        at(kit, 1.0, smooth(0.0f));
        // The first call only sets the start at 0. After 0.05 s, rate 20 gives 1 - exp(-1) =
        // 0.632, and a rate treated as 1 gives 1 - exp(-0.05) = 0.049.
        EXPECT_NEAR(at(kit, 1.05, smooth(1.0f)), 1.0f - std::exp(-c.expected_k * 0.05f), 1e-5f);
    }
    HeadlessKit kit;
    auto smooth = [](float target) { return [=](Context& ctx) { return motion_smooth_value(ctx, row, target, 5.0f); }; };
    at(kit, 1.0, smooth(0.0f));
    EXPECT_NEAR(at(kit, 3.0, smooth(1.0f)), 1.0f - std::exp(-0.5f), 1e-5f) << "a 2 s gap counts 0.1 s";
    // A target that is not finite counts 0; a clock that runs back moves nothing.
    const float settled = at(kit, 3.0, smooth(std::numeric_limits<float>::infinity()));
    EXPECT_NEAR(settled, 1.0f - std::exp(-0.5f), 1e-5f) << "no time passed";
    // Had the step back from 3.0 to 2.0 been used as a negative time, the exponential would have
    // pushed the value away from its target.
    EXPECT_EQ(at(kit, 2.0, smooth(0.0f)), settled);
    // A broken clock reads as 0, so the next good reading makes a capped step.
    HeadlessKit nan_clock;
    // The first draw takes the target as its value, so the unusable time affects only the stored
    // last_time.
    EXPECT_EQ(at(nan_clock, std::nan(""), smooth(0.5f)), 0.5f);
    EXPECT_EQ(nan_clock.context().read_temp<TimelineValue>(row.with("dk-smooth"))->last_time, 0.0);
}

TEST(KitMotion, SheetEntranceCurveRedrawsAndRestart) {
    HeadlessKit kit;
    auto enter = [](Context& c) { return motion_entrance(c, row, false); };
    // The first call at 5.0 fixes the start of the entrance, and the times below count from there.
    EntranceMotion m = at(kit, 5.0, enter);
    EXPECT_EQ(m.fade_a, 0.0f);
    EXPECT_EQ(m.fade_b, 0.0f);
    EXPECT_EQ(m.progress, 0.0f);
    EXPECT_EQ(m.offset_px, 12.0f);
    EXPECT_FALSE(m.skipped);
    m = at(kit, 5.1, enter);
    // An ease-out cubic over 0.13 s: at 0.1 s it gives 1 - 0.2308 cubed, about 0.988.
    EXPECT_NEAR(m.fade_b, 1.0f - std::pow(1.0f - 0.1f / 0.13f, 3.0f), 1e-5f);
    EXPECT_GT(m.progress, 0.0f);
    EXPECT_LT(m.progress, 1.0f);
    m = at(kit, 5.23, enter);
    EXPECT_EQ(m.progress, 1.0f);
    EXPECT_EQ(m.offset_px, 0.0f);
    bool redraw = false;
    // The movement is over by 0.23 s, yet redraws are still wanted at 0.34 s.
    at(kit, 5.34, enter, &redraw);
    EXPECT_TRUE(redraw);
    m = at(kit, 5.35, enter, &redraw);
    EXPECT_FALSE(redraw) << "redraws stop after 0.348 s";
    EXPECT_FALSE(m.skipped) << "a finished entrance is not a skipped one";

    // Absent for one frame, it enters again.
    kit.frame_at(6.0, {}, [](Context&) {});
    // The start is now 6.1, the first frame that draws it again, and not 6.0, the frame without
    // it.
    m = at(kit, 6.1, enter);
    EXPECT_EQ(m.progress, 0.0f);
    EXPECT_EQ(m.offset_px, 12.0f);

    m = at(kit, 6.2, [](Context& c) { return motion_entrance(c, row, true); });
    EXPECT_TRUE(m.skipped);
    EXPECT_EQ(m.elapsed, 1.0f);
}

TEST(KitMotion, ModalEntranceHasItsOwnStartAndEndState) {
    HeadlessKit kit;
    at(kit, 2.0, [](Context& c) { return motion_entrance(c, row, false); });
    // The sheet entrance on the same id is already 0.1 s old here, so a shared start would give a
    // scrim above 0.
    ModalEnter m = at(kit, 2.1, [](Context& c) { return modal_enter_motion(c, row, false); });
    EXPECT_EQ(m.scrim_alpha, 0.0f) << "the sheet's start is not the modal's";
    EXPECT_EQ(m.offset_y, 12.0f);
    bool redraw = false;
    m = at(kit, 2.33, [](Context& c) { return modal_enter_motion(c, row, false); }, &redraw);
    EXPECT_EQ(m.settle, 1.0f);
    EXPECT_EQ(m.offset_y, 0.0f);
    EXPECT_EQ(m.scrim_alpha, 1.0f);
    // Unlike the sheet, the modal asks for no more frames 0.23 s after its start.
    EXPECT_FALSE(redraw);
    m = at(kit, 2.4, [](Context& c) { return modal_enter_motion(c, row, true); });
    EXPECT_EQ(m.scrim_alpha, 1.0f);
    EXPECT_EQ(m.panel_alpha, 1.0f);
    EXPECT_EQ(m.settle, 1.0f);
    EXPECT_EQ(m.offset_y, 0.0f);
}

TEST(KitMotion, ShakeAndCopyFeedbackTimes) {
    HeadlessKit kit;
    auto shake = [](Context& c) { return shake_offset(c, row); };
    EXPECT_EQ(at(kit, 1.0, shake), 0.0f) << "no shake started";
    kit.frame_at(10.0, {}, [](Context& c) { start_shake(c, row); });
    EXPECT_EQ(at(kit, 10.0, shake), 0.0f);
    EXPECT_NEAR(at(kit, 10.05, shake), 4.84f, 0.01f);
    EXPECT_NEAR(at(kit, 10.15, shake), -1.87f, 0.01f);
    bool redraw = true;
    // By 0.32 s the shake has ended at exactly 0, so the row is back in place and no frame is
    // requested.
    EXPECT_EQ(at(kit, 10.32, shake, &redraw), 0.0f);
    EXPECT_FALSE(redraw);

    kit.frame_at(20.0, {}, [](Context& c) { start_copy_feedback(c, row); });
    auto active = [](Context& c) { return copy_feedback_active(c, row); };
    auto flash = [](Context& c) { return copy_flash_progress(c, row); };
    EXPECT_TRUE(at(kit, 21.79, active));
    // The feedback lasts 1.8 s with the end excluded: 1.79 s after the start is still active, 1.8
    // s is not.
    EXPECT_FALSE(at(kit, 21.8, active));
    EXPECT_FALSE(at(kit, 19.9, active)) << "a clock before the start";
    // The flash runs for 0.46 s, so 0.23 s is halfway. The fallback of -1 makes an already ended
    // flash fail the check.
    EXPECT_NEAR(at(kit, 20.23, flash).value_or(-1.0f), 0.5f, 1e-4f);
    EXPECT_FALSE(at(kit, 20.46, flash));

    // A start at a broken clock stores 0.
    kit.frame_at(std::nan(""), {}, [](Context& c) { start_copy_feedback(c, row); });
    EXPECT_EQ(kit.context().read_temp<double>(row.with("dk-copy-t0")), 0.0);
}

TEST(KitMotion, ReducedMotionGivesEndStatesButCopyStillLasts) {
    HeadlessKit kit;
    reduce_motion(kit);
    bool redraw = true;
    const EntranceMotion e = at(kit, 3.0, [](Context& c) { return motion_entrance(c, row, false); }, &redraw);
    EXPECT_TRUE(e.skipped);
    EXPECT_EQ(e.progress, 1.0f);
    EXPECT_EQ(e.offset_px, 0.0f);
    EXPECT_FALSE(redraw);
    EXPECT_EQ(at(kit, 3.0, [](Context& c) { return modal_enter_motion(c, row, false).offset_y; }), 0.0f);
    EXPECT_EQ(at(kit, 3.0, [](Context& c) { return motion_hover(c, row, true); }), 1.0f);
    EXPECT_EQ(at(kit, 3.0, [](Context& c) { return motion_smooth_value(c, row, 0.7f, 5.0f); }), 0.7f);
    // With reduced motion the end values come back without leaving a timeline behind under these
    // ids.
    EXPECT_FALSE(kit.context().read_temp<TimelineValue>(row.with("dk-hover")));
    EXPECT_FALSE(kit.context().read_temp<TimelineStart>(row.with("dk-entrance")));

    kit.frame_at(20.0, {}, [](Context& c) {
        start_shake(c, row);
        start_copy_feedback(c, row);
    });
    EXPECT_EQ(kit.context().read_temp<double>(row.with("dk-shake")), 20.0) << "starts are stored anyway";
    // The same 0.05 s after a start gives about 4.84 with full motion.
    EXPECT_EQ(at(kit, 20.05, [](Context& c) { return shake_offset(c, row); }), 0.0f);
    EXPECT_FALSE(at(kit, 20.1, [](Context& c) { return copy_flash_progress(c, row); }));
    // The copied state is information rather than movement, so it keeps its full 1.8 s while the
    // flash is dropped.
    EXPECT_TRUE(at(kit, 21.79, [](Context& c) { return copy_feedback_active(c, row); }));
    EXPECT_FALSE(at(kit, 21.8, [](Context& c) { return copy_feedback_active(c, row); }));
}

}  // namespace
}  // namespace tv::kit
