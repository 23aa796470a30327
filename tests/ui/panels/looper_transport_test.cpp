/*
 * Tests the looper transport and the take button by drawing them headlessly, clicking computed
 * points and reading the queued commands. The look, dot and arc helpers are also checked directly
 * against tables. Button positions are derived from the drawn layout, so a test that changes the
 * looper state draws once before it computes the next point. Simulated time moves on between press
 * and release.
 */
#include "ui/panels/looper_transport.hpp"

#include "../../kit/controls_fixture.hpp"
#include "kit/controls/interact.hpp"
#include "kit/i18n/language.hpp"
#include "kit/layout/region_cursor.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace tv::ui {
namespace {

using kit::test::ControlFrame;

// Keeps the command numbers in queue order and skips other kinds of action, so an empty result
// means no looper command, not necessarily an empty list.
std::vector<std::uint8_t> looper_commands(const app::FrameActions& list) {
    std::vector<std::uint8_t> out;
    for (const app::Action& a : list.actions)
        if (const auto* c = std::get_if<app::actions::LooperCommand>(&a)) out.push_back(c->command);
    return out;
}

// Draws the transport, clicks a point over two frames and returns the queued commands.
struct Transport {
    ControlFrame f;
    LooperInputs looper;
    bool enabled = true;
    kit::Vec2 origin;
    // Rectangle of the item drawn last: the state button while there is no loop, the clear button
    // once there is one.
    kit::Rect last;

    app::FrameActions draw(std::vector<kit::InputEvent> events = {}) {
        app::FrameActions actions;
        f.run(std::move(events), [&](kit::Ui& ui) {
            origin = kit::cursor_position(ui);
            draw_looper_transport(ui, looper, enabled, false, actions);
        });
        last = f.item;
        return actions;
    }
    std::vector<std::uint8_t> click(kit::Vec2 at) {
        // The point was computed by the caller before this draw, so a click that follows a change
        // of state needs a draw of its own first.
        draw();
        draw({kit::PointerMoved{at}, kit::test::click_at(at, true)});
        f.kit.time += 0.05;
        const app::FrameActions up = draw({kit::test::click_at(at, false)});
        f.kit.time += 0.05;
        // Only the commands of the release frame are returned; one queued on the press would not
        // appear.
        return looper_commands(up);
    }
    kit::Vec2 ring() const { return {origin.x + 12.0f, origin.y + 12.0f}; }
    // Past the 24 wide ring and a gap of 3, then 8 into the button: 35 to the right of the origin.
    kit::Vec2 state_button() const { return {origin.x + 24.0f + 3.0f + 8.0f, origin.y + 12.0f}; }
    kit::Vec2 clear() const { return last.center(); }
    // Undo sits left of clear with a gap of 3 and is taken to be equally wide: with clear from 100
    // to 120, the point is 100 - 3 - 10 = 87.
    kit::Vec2 undo() const { return {last.min.x - 3.0f - last.width() / 2.0f, last.center().y}; }
};

TEST(UiLooperTransport, EachStateHasItsLabelColourTooltipAndSelection) {
    ControlFrame f;
    struct Case {
        LooperInputs looper;
        std::string label;
        std::uint32_t colour;
        std::string_view tooltip;
        bool selected;
    };
    // The looper values start with the state, 0 to 4, and end with the seconds and the layer
    // number: 3.04 is shown as "3.0s", and layer 3 as "L3".
    const Case cases[] = {
        {{0, 0.0f, 0.0f, 0}, "Loop", 0x707070, "Looper: Click to record a practice loop", false},
        {{1, 0.5f, 3.04f, 0}, "Rec 3.0s", 0xF43F5E, "Looper: Click to close loop & play", true},
        {{2, 0.2f, 2.5f, 0}, "Play 2.5s", 0x6AD476, "Looper: Click to overdub a layer", true},
        {{3, 0.2f, 2.5f, 3}, "Dub L3", 0xF59E0B, "Looper: Click to finish overdub", true},
        {{4, 0.2f, 2.5f, 1}, "Stop 2.5s", 0x22D3EE, "Looper: Click to overdub", false},
    };
    f.run({}, [&](kit::Ui& ui) {
        for (const Case& c : cases) {
            const LooperLook look = looper_look(ui.context(), c.looper, false);
            EXPECT_EQ(look.label, c.label);
            EXPECT_EQ(look.colour, kit::Color::hex(c.colour)) << c.label;
            EXPECT_EQ(look.tooltip, c.tooltip);
            EXPECT_EQ(look.selected, c.selected) << c.label;
        }
        // With the last argument true the tooltip comes out in Chinese, though this test has not
        // made Chinese the active language.
        EXPECT_EQ(looper_look(ui.context(), {3, 0.0f, 0.0f, 3}, true).tooltip, "循环器：点击结束叠录");
        EXPECT_EQ(looper_dot_radius(1), 3.8f);
        EXPECT_EQ(looper_dot_radius(0), 2.8f);
        EXPECT_EQ(looper_dot_radius(4), 2.8f);
    });
    // German words, but the seconds keep their point.
    f.run({}, [&](kit::Ui& ui) {
        kit::write_active_language(ui.context(), kit::Language::German);
        EXPECT_EQ(looper_look(ui.context(), {1, 0.1f, 2.5f, 0}, false).label, "Aufn. 2.5s");
        EXPECT_EQ(looper_look(ui.context(), {0, 0.0f, 0.0f, 0}, false).label, "Loop");
        // The language is stored in the context, which f keeps between runs, so it is put back.
        kit::write_active_language(ui.context(), kit::Language::English);
    });
}

TEST(UiLooperTransport, ArcStartsAtTheTopRunsClockwiseAndKeepsItsSegmentLimits) {
    struct Case {
        float progress;
        int segments;
    };
    // A full circle has 32 segments and partial ones round up: 0.51 * 32 = 16.32 gives 17. Short
    // arcs get at least 4, progress up to 0.005 draws nothing, and values outside 0 to 1 are
    // clamped.
    for (const Case c : {Case{0.004f, 0}, Case{0.005f, 0}, Case{0.01f, 4}, Case{0.5f, 16}, Case{0.51f, 17},
                         Case{1.0f, 32}, Case{1.5f, 32}, Case{-1.0f, 0}})
        EXPECT_EQ(looper_arc_segments(c.progress), c.segments) << c.progress;
    EXPECT_TRUE(looper_arc_points({0, 0}, 0.004f).empty());

    const kit::Vec2 c{100.0f, 50.0f};
    const std::vector<kit::Vec2> half = looper_arc_points(c, 0.5f);
    // 16 segments need 17 points, as both ends are included.
    ASSERT_EQ(half.size(), 17u);
    EXPECT_NEAR(half.front().x, 100.0f, 1e-4f);
    EXPECT_NEAR(half.front().y, 42.0f, 1e-4f);  // top
    EXPECT_NEAR(half.back().x, 100.0f, 1e-4f);
    EXPECT_NEAR(half.back().y, 58.0f, 1e-4f);  // bottom, by way of the right side
    // Point 8 is a quarter turn, 8 of 32 segments, so it lies on the right at the radius of 8.
    // This is what tells clockwise from the other direction.
    EXPECT_NEAR(half[8].x, 108.0f, 1e-4f);
    for (const kit::Vec2 p : half) EXPECT_GE(p.x, 100.0f - 1e-4f);
}

TEST(UiLooperTransport, ClicksQueueTheirCommandsAndTheEnabledRuleSparesUndoAndClear) {
    Transport t;
    EXPECT_EQ(t.click(t.ring()), std::vector<std::uint8_t>{1});
    EXPECT_EQ(t.click(t.last.center()), std::vector<std::uint8_t>{1}) << "Loop with no loop records";

    // No loop: no undo or clear buttons.
    std::vector<kit::Id> sensed;
    kit::detail::allocation_log = &sensed;
    t.draw();
    // The log is a shared pointer to a local vector, so it must be reset before the vector goes
    // out of scope.
    kit::detail::allocation_log = nullptr;
    const kit::Id base = kit::root_id("zelko-root-panel");
    EXPECT_EQ(std::count(sensed.begin(), sensed.end(), base.with("looper-undo")), 0);
    EXPECT_EQ(std::count(sensed.begin(), sensed.end(), base.with("looper-state")), 1);

    t.looper = {1, 0.5f, 3.04f, 0};
    // Places the undo and clear buttons, whose points are computed from the last drawn item.
    t.draw();
    // During recording the two controls differ: the state button sends 2 while the ring still
    // sends 1.
    EXPECT_EQ(t.click(t.state_button()), std::vector<std::uint8_t>{2});
    EXPECT_EQ(t.click(t.ring()), std::vector<std::uint8_t>{1});
    EXPECT_EQ(t.click(t.undo()), std::vector<std::uint8_t>{3});
    EXPECT_EQ(t.click(t.clear()), std::vector<std::uint8_t>{4});

    // Disabling blocks the ring and the state button, but an existing loop can still be undone or
    // cleared.
    t.enabled = false;
    t.looper = {4, 0.3f, 2.0f, 1};
    t.draw();
    EXPECT_TRUE(t.click(t.ring()).empty());
    EXPECT_TRUE(t.click(t.state_button()).empty());
    EXPECT_EQ(t.click(t.undo()), std::vector<std::uint8_t>{3});
    EXPECT_EQ(t.click(t.clear()), std::vector<std::uint8_t>{4});
}

TEST(UiTakeButton, ClickTogglesAndTheDisabledButtonStillExplainsItself) {
    ControlFrame f;
    kit::Button take;
    take.label = "REC 2s";
    bool tooltip = false;
    const auto draw = [&](bool enabled, std::vector<kit::InputEvent> events) {
        app::FrameActions actions;
        f.run(std::move(events), [&](kit::Ui& ui) {
            draw_take_button(ui, enabled, take, "Record a practice take", actions);
            tooltip = kit::test::tooltip_shown();
        });
        return actions;
    };
    // Drawn once without events to learn where the button is.
    draw(true, {});
    const kit::Vec2 at = f.item.center();
    draw(true, {kit::PointerMoved{at}, kit::test::click_at(at, true)});
    f.kit.time += 0.05;
    const app::FrameActions up = draw(true, {kit::test::click_at(at, false)});
    ASSERT_EQ(up.actions.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<app::actions::ToggleRecording>(up.actions[0]));

    f.kit.time += 0.05;
    draw(false, {kit::PointerMoved{at}, kit::test::click_at(at, true)});
    f.kit.time += 0.05;
    EXPECT_TRUE(draw(false, {kit::test::click_at(at, false)}).actions.empty());
    // The pointer rests for three frames half a second apart to get past the tooltip's delay. The
    // flag is overwritten on each draw, so only the last frame counts.
    for (int i = 0; i < 3; ++i) {
        draw(false, {kit::PointerMoved{at}});
        f.kit.time += 0.5;
    }
    EXPECT_TRUE(tooltip);
}

}  // namespace
}  // namespace tv::ui
