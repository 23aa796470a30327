/*
 * Runs frames of key and pointer events and checks what the input queries answer and, for keys,
 * whether the press is still there afterwards. The queries are called inside the frame callback,
 * where the context holds that frame's events, and their results are copied to locals for
 * checking. Table cases build a new HeadlessKit each, so no held button or key leaks into the next
 * case. The drag test keeps one kit throughout, because the state held from frame to frame is what
 * it examines.
 */
#include "../kit/kit_fixture.hpp"
#include "ui/input/input_queries.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tv::ui {
namespace {

using kit::Key;
using kit::Modifiers;
using kit::test::HeadlessKit;
using kit::test::click_at;
using kit::test::press;

// The kit's command modifier plays the part of Ctrl in the case names below.
Modifiers ctrl() { return Modifiers::with_command(); }
Modifiers ctrl_shift() {
    Modifiers m = ctrl();
    m.shift = true;
    return m;
}
Modifiers shift() {
    Modifiers m;
    m.shift = true;
    return m;
}
Modifiers alt() {
    Modifiers m;
    m.alt = true;
    return m;
}

// The held modifiers come from the events: a key press with them held.
std::vector<kit::InputEvent> keys(Key key, Modifiers mods) { return {press(key, mods)}; }

TEST(UiInputQueries, UndoRedoShortcutsTakeTheFirstMatchInOrder) {
    struct Case {
        const char* name;
        Key key;
        Modifiers mods;
        // The braces below give redo first, then undo.
        UndoRedo expected;
    };
    const Case cases[] = {
        {"Ctrl+Shift+Z is redo only", Key::Z, ctrl_shift(), {true, false}},
        {"Ctrl+Y is redo", Key::Y, ctrl(), {true, false}},
        {"Ctrl+Z is undo", Key::Z, ctrl(), {false, true}},
        {"Z alone is nothing", Key::Z, {}, {false, false}},
    };
    for (const Case& c : cases) {
        HeadlessKit kit;
        UndoRedo got;
        // Holds for the case's own key, Y as well as Z. The check ignores modifiers, so it finds
        // any press that the query left behind.
        bool z_left = true;
        kit.frame(keys(c.key, c.mods), [&](kit::Context& ctx) {
            got = input_consume_undo_redo(ctx);
            z_left = ctx.read_input().key_pressed_any_modifiers(c.key);
        });
        EXPECT_EQ(got, c.expected) << c.name;
        // A found shortcut is consumed; nothing else is.
        EXPECT_EQ(z_left, !(c.expected.redo || c.expected.undo)) << c.name;
    }
}

TEST(UiInputQueries, SpaceAndSettingsShortcuts) {
    struct Case {
        const char* name;
        Key key;
        Modifiers mods;
        // Stored as a function so that one table can run all three queries.
        std::function<bool(kit::Context&)> query;
        bool expected;
    };
    // Shift is tolerated with Space and Escape, but the command modifier is not; Comma needs the
    // command modifier.
    const Case cases[] = {
        {"Shift+Space consumed", Key::Space, shift(), input_consume_space, true},
        {"Ctrl+Space not", Key::Space, ctrl(), input_consume_space, false},
        {"Ctrl+Comma opens settings", Key::Comma, ctrl(), input_consume_settings_shortcut, true},
        {"Comma alone does not", Key::Comma, {}, input_consume_settings_shortcut, false},
        {"Escape consumed", Key::Escape, shift(), input_consume_escape, true},
        {"Ctrl+Escape not", Key::Escape, ctrl(), input_consume_escape, false},
    };
    for (const Case& c : cases) {
        HeadlessKit kit;
        bool got = false;
        // Starts true, so the check below also fails if the callback never runs.
        bool again = true;
        kit.frame(keys(c.key, c.mods), [&](kit::Context& ctx) {
            got = c.query(ctx);
            // The second call in the same frame tells a consumed press from one that was merely
            // seen: had the event stayed, this would be true again.
            again = c.query(ctx);
        });
        EXPECT_EQ(got, c.expected) << c.name;
        EXPECT_FALSE(again) << c.name << ": a consumed key is gone for later readers";
    }
}

TEST(UiInputQueries, ValueStepsByKeyAndModifier) {
    struct Case {
        const char* name;
        Key key;
        Modifiers mods;
        // No value means that the key is no step at all, which differs from a step of zero.
        std::optional<double> expected;
    };
    // Up and Right raise the value, Down and Left lower it. An arrow steps 0.01, with Shift 0.002,
    // a page key 0.05, and Home and End 10.0 down and up. Alt or the command modifier turns an
    // arrow into no step.
    const Case cases[] = {
        {"Shift+Up", Key::ArrowUp, shift(), 0.002},   {"Up", Key::ArrowUp, {}, 0.01},
        {"Right", Key::ArrowRight, {}, 0.01},         {"Shift+Left", Key::ArrowLeft, shift(), -0.002},
        {"Down", Key::ArrowDown, {}, -0.01},          {"PageUp", Key::PageUp, {}, 0.05},
        {"PageDown", Key::PageDown, {}, -0.05},       {"Home", Key::Home, {}, -10.0},
        {"End", Key::End, {}, 10.0},                  {"Alt+Up", Key::ArrowUp, alt(), std::nullopt},
        {"Ctrl+Up", Key::ArrowUp, ctrl(), std::nullopt}, {"Tab", Key::Tab, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        HeadlessKit kit;
        std::optional<double> got;
        bool left = false;
        kit.frame(keys(c.key, c.mods), [&](kit::Context& ctx) {
            got = input_value_step(ctx);
            left = ctx.read_input().key_pressed_any_modifiers(c.key);
        });
        // The doubles are compared exactly, so a step has to be the plain constant and not a sum
        // that only comes close to it.
        EXPECT_EQ(got, c.expected) << c.name;
        // An unmatched press must survive, so that Tab or Ctrl+Up can still reach another reader.
        EXPECT_EQ(left, !c.expected.has_value()) << c.name << ": only a matched key is consumed";
    }
}

TEST(UiInputQueries, CancelDragEscapeHeldReleasedNeither) {
    HeadlessKit kit;
    // All calls share the one kit, so their order matters: each frame starts with the button state
    // the last one left.
    auto cancel = [&](std::vector<kit::InputEvent> events) {
        bool got = false;
        kit.frame(std::move(events), [&](kit::Context& ctx) { got = input_cancel_drag(ctx); });
        // Time has to move on between frames, as it would on a screen.
        kit.time += 0.02;
        return got;
    };
    const kit::Vec2 at{50, 50};
    EXPECT_FALSE(cancel({kit::PointerMoved{at}, click_at(at, true)}));  // held
    EXPECT_FALSE(cancel({}));                                            // still held
    EXPECT_TRUE(cancel({press(Key::Escape)}));                           // Escape, held or not
    bool released = false;
    // Both queries run in the release frame. The button is no longer held there, so the release
    // itself must keep the drag from being cancelled, or no drop would ever arrive.
    kit.frame({click_at(at, false)}, [&](kit::Context& ctx) {
        EXPECT_FALSE(input_cancel_drag(ctx));  // the drop handler takes the release
        released = input_primary_released(ctx);
    });
    kit.time += 0.02;
    EXPECT_TRUE(released);
    // The release counted for one frame only. Now the button is up without a fresh release, so a
    // drag still in progress is stale.
    EXPECT_TRUE(cancel({}));  // neither held nor released: let go outside the window
}

TEST(UiInputQueries, PressOutsideCountsEdgesAsInside) {
    const kit::Rect popover{{100, 100}, {200, 200}};
    // The anchor lies on top of the popover and shares the edge y = 100 with it. A press on either
    // one counts as inside.
    const kit::Rect anchor{{100, 80}, {140, 100}};
    struct Case {
        kit::Vec2 at;
        bool outside;
    };
    // (200, 200) is the popover's far corner and still inside, (201, 150) is one unit past its
    // right edge, and (120, 90) is in the anchor alone.
    for (const Case c : {Case{{50, 50}, true}, Case{{200, 200}, false}, Case{{150, 150}, false},
                         Case{{120, 90}, false}, Case{{201, 150}, true}}) {
        HeadlessKit kit;
        std::optional<kit::Vec2> got;
        // The press is a secondary one, so the query must not wait for the primary button.
        kit.frame({kit::PointerMoved{c.at}, kit::PointerButtonEvent{c.at, kit::PointerButton::Secondary, true, {}}},
                  [&](kit::Context& ctx) { got = input_press_outside(ctx, popover, anchor); });
        EXPECT_EQ(got.has_value(), c.outside) << c.at.x << "," << c.at.y;
        // The answer is the place of the press itself, not just a yes.
        if (c.outside && got) EXPECT_EQ(*got, c.at);
    }
    // No press, no answer.
    HeadlessKit kit;
    std::optional<kit::Vec2> none;
    // (10, 10) is outside both rectangles, so the missing press is the only reason for an empty
    // answer.
    kit.frame({kit::PointerMoved{{10, 10}}}, [&](kit::Context& ctx) { none = input_press_outside(ctx, popover, anchor); });
    EXPECT_FALSE(none);
}

TEST(UiInputQueries, WindowStateAndPointerFallbacks) {
    HeadlessKit kit;
    // Both flags start opposite to the expected result, so the queries must really set them.
    bool maximized = true;
    bool focused = false;
    std::optional<kit::Vec2> pointer;
    kit.frame({kit::PointerMoved{{30, 40}}, click_at({30, 40}, true), kit::PointerGone{}}, [&](kit::Context& ctx) {
        maximized = window_is_maximized(ctx);
        focused = window_is_focused(ctx);
        pointer = input_pointer_position(ctx);
    });
    EXPECT_FALSE(maximized);  // reports nothing: not maximized
    EXPECT_TRUE(focused);     // reports nothing: focused
    EXPECT_EQ(pointer, (kit::Vec2{30, 40}));  // gone: the last interaction's position

    // This frame is built by hand because it needs its own time and viewport state, which the
    // event list of kit.frame does not carry.
    kit::FrameInput input;
    input.time = 5.0;
    input.viewport.maximized = true;
    // Focus loss arrives as an event, while the maximized state is part of the viewport.
    input.events = {kit::WindowFocusEvent{false}};
    kit.context().run_frame(std::move(input), [&](kit::Context& ctx) {
        maximized = window_is_maximized(ctx);
        focused = window_is_focused(ctx);
        EXPECT_EQ(input_time(ctx), 5.0);
    });
    EXPECT_TRUE(maximized);
    EXPECT_FALSE(focused);
}

}  // namespace
}  // namespace tv::ui
