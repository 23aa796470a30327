/*
 * Checks keyboard focus on a bare context, with ids registered as focusable and nothing painted.
 * Each step advances the clock, sends its events, registers a, b and c in that order and then runs
 * the test's extra hook. A Tab or arrow move shows only one step later, so the tests send the key
 * in one step and read the focus in the next.
 */
#include "kit_fixture.hpp"

#include <gtest/gtest.h>

namespace tv::kit {
namespace {

using test::HeadlessKit;
using test::press;

const Id a = root_id("a");
const Id b = root_id("b");
const Id c = root_id("c");

// Three focusable widgets in Tab order; returns the focused one after the frame.
struct FocusRow {
    HeadlessKit kit;
    std::function<void(Context&)> extra = [](Context&) {};
    std::optional<Id> step(std::vector<InputEvent> events) {
        kit.time += 0.1;
        kit.frame(std::move(events), [&](Context& ctx) {
            for (Id id : {a, b, c}) ctx.register_focusable(id);
            extra(ctx);
        });
        return kit.context().focused_id();
    }
};

TEST(KitFocus, TabMovesInRegistrationOrderAndWraps) {
    FocusRow row;
    const Modifiers shift{false, false, true, false};
    EXPECT_EQ(row.step({}), std::nullopt);
    EXPECT_EQ(row.step({press(Key::Tab)}), std::nullopt) << "a move shows from the next pass";
    EXPECT_EQ(row.step({}), a);
    row.step({press(Key::Tab)});
    EXPECT_EQ(row.step({}), b);
    row.step({press(Key::Tab, shift)});
    EXPECT_EQ(row.step({}), a);
    row.step({press(Key::Tab, shift)});
    // Shift+Tab from the first widget wraps to the last.
    EXPECT_EQ(row.step({}), c);
    row.step({press(Key::ArrowDown)});
    EXPECT_EQ(row.step({}), c) << "arrows stop at the ends";
    row.step({press(Key::ArrowUp)});
    EXPECT_EQ(row.step({}), b);
    // Unlike a move, Escape takes effect in the same step.
    EXPECT_EQ(row.step({press(Key::Escape)}), std::nullopt);
}

TEST(KitFocus, RequestSurrenderAndGainedFocus) {
    FocusRow row;
    bool gained_now = false;
    row.extra = [&](Context& ctx) {
        if (ctx.frame_number() == 3) ctx.request_focus(b);
        // Reports only the arrival of focus: true in the step where b receives it, false one step
        // later while b still holds it.
        gained_now = ctx.gained_focus(b);
    };
    row.step({});
    EXPECT_EQ(row.step({}), b);
    EXPECT_TRUE(gained_now);
    row.step({});
    EXPECT_FALSE(gained_now);
    row.extra = [](Context& ctx) { ctx.surrender_focus(a); };
    EXPECT_EQ(row.step({}), b) << "only the focused widget can give focus up";
    row.extra = [](Context& ctx) { ctx.surrender_focus(b); };
    EXPECT_EQ(row.step({}), std::nullopt);
}

TEST(KitFocus, ArrowLockAndCancelledMoveKeepFocus) {
    FocusRow row;
    row.extra = [](Context& ctx) {
        if (ctx.frame_number() == 2) ctx.request_focus(b);
        // Called again in each frame, by the same hook that requests the focus.
        ctx.focus_lock_arrows(b);
    };
    row.step({});
    row.step({press(Key::ArrowDown)});
    EXPECT_EQ(row.step({}), b) << "the arrows went to the locked widget";
    row.step({press(Key::Tab)});
    EXPECT_EQ(row.step({}), c) << "Tab keeps its meaning";

    // Replaces the earlier hook, so the arrow lock is gone too. Without the cancel, Tab would wrap
    // from c to a.
    row.extra = [](Context& ctx) { ctx.cancel_focus_move(); };
    row.step({press(Key::Tab)});
    EXPECT_EQ(row.step({}), c);
}

TEST(KitFocus, FocusedWidgetThatIsNoLongerDrawnLosesFocus) {
    HeadlessKit kit;
    kit.frame({}, [](Context& ctx) {
        ctx.request_focus(a);  // before its widget is drawn: kept for it
        ctx.register_focusable(b);
    });
    EXPECT_EQ(kit.context().focused_id(), a);
    kit.frame({}, [](Context& ctx) { ctx.register_focusable(a); });
    EXPECT_EQ(kit.context().focused_id(), a);
    // Here a held focus and was drawn before, so missing one frame drops it. Focus becomes empty
    // and does not pass to b.
    kit.frame({}, [](Context& ctx) { ctx.register_focusable(b); });
    EXPECT_EQ(kit.context().focused_id(), std::nullopt);
}

}  // namespace
}  // namespace tv::kit
