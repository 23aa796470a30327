/*
 * Feeds a headless kit made-up input events and compares what two readers see in the same frame:
 * the context's own input queries and Dear ImGui's key and mouse state. Each test that runs frames
 * has its own HeadlessKit, whose clock starts at 1.0; frame keeps that time and frame_at sets a
 * new one. Held keys, held buttons and consumed keys carry over from one frame to the next, so the
 * order of the calls within a test matters. Values seen inside the frame callback are copied out
 * and mostly checked after the frame.
 */
#include "kit_fixture.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tv::kit {
namespace {

using test::click_at;
using test::HeadlessKit;
using test::press;
using test::release;

// Dear ImGui's key state is indexed here by the kit's own Key value, so these tests rest on the
// bridge feeding each key under that number.
const int space_slot = static_cast<int>(Key::Space);

// The four flags start at the opposite of what is expected, so a callback that did not run would
// fail the test.
TEST(KitInput, ConsumedSpaceIsHiddenFromLaterReadersOfThatFrame) {
    HeadlessKit kit;
    bool imgui_before = false;
    bool consumed = false;
    bool imgui_after = true;
    bool kit_after = true;
    kit.frame({press(Key::Space)}, [&](Context& ctx) {
        imgui_before = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Space));
        consumed = ctx.consume_key(Key::Space);
        // Both questions are asked because a key that is no longer newly pressed could still read
        // as held down.
        imgui_after = ImGui::IsKeyPressed(space_slot) || ImGui::IsKeyDown(space_slot);
        kit_after = ctx.key_pressed(Key::Space);
    });
    EXPECT_TRUE(imgui_before);
    EXPECT_TRUE(consumed);
    EXPECT_FALSE(imgui_after);
    EXPECT_FALSE(kit_after);
}

TEST(KitInput, OfTwoPressesConsumingOneLeavesTheOther) {
    HeadlessKit kit;
    std::vector<bool> results;
    // The second event differs from press() in its third field and still counts as a press of its
    // own.
    kit.frame({press(Key::Space), KeyEvent{Key::Space, true, true, {}}}, [&](Context& ctx) {
        results.push_back(ctx.consume_key(Key::Space));
        results.push_back(ctx.key_pressed(Key::Space));
        results.push_back(ctx.consume_key(Key::Space));
        results.push_back(ctx.consume_key(Key::Space));
    });
    // Two presses arrive: the first consume takes one, key_pressed sees the other without taking
    // it, the second consume takes that one, and the third finds none left.
    EXPECT_EQ(results, (std::vector<bool>{true, true, true, false}));
}

TEST(KitInput, ConsumedKeyStaysHiddenFromDearImGuiUntilReleased) {
    HeadlessKit kit;
    kit.frame({press(Key::Space)}, [](Context& ctx) { ctx.consume_key(Key::Space); });
    // Still held: without hiding, Dear ImGui would take it for a fresh press now.
    bool seen_held = true;
    kit.frame_at(1.1, {}, [&](Context&) { seen_held = ImGui::IsKeyPressed(space_slot) || ImGui::IsKeyDown(space_slot); });
    EXPECT_FALSE(seen_held);
    bool seen_release = true;
    // The release is hidden as well, since Dear ImGui was not left with a press that it could
    // belong to.
    kit.frame_at(1.2, {release(Key::Space)}, [&](Context&) { seen_release = ImGui::IsKeyReleased(space_slot); });
    EXPECT_FALSE(seen_release);
    bool seen_new_press = false;
    // The release at 1.2 ended the hiding, so this press reaches Dear ImGui as an ordinary one.
    kit.frame_at(1.3, {press(Key::Space)}, [&](Context&) { seen_new_press = ImGui::IsKeyPressed(space_slot); });
    EXPECT_TRUE(seen_new_press);
}

TEST(KitInput, PressAndReleaseInOneFrameReachDearImGuiOverTwoFrames) {
    HeadlessKit kit;
    const Vec2 at{100.0f, 100.0f};
    bool clicked = false;
    bool key_pressed = false;
    const auto out = kit.frame({PointerMoved{at}, click_at(at, true), click_at(at, false), press(Key::Enter),
                                release(Key::Enter)},
                               [&](Context& ctx) {
                                   clicked = ImGui::IsMouseClicked(ImGuiMouseButton_Left);
                                   key_pressed = ImGui::IsKeyPressed(static_cast<int>(Key::Enter));
                                   // The kit's own state already stands at the end of the event
                                   // list, with the button up, while Dear ImGui still reports the
                                   // click in this frame.
                                   EXPECT_FALSE(ctx.read_input().button_down(PointerButton::Primary));
                               });
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(key_pressed);
    EXPECT_EQ(out.redraw_after, 0.0) << "the release must reach Dear ImGui in a next frame";
    bool released = false;
    // No events are passed in; the release seen here was held over from the frame before.
    const auto next = kit.frame_at(1.1, {}, [&](Context&) { released = ImGui::IsMouseReleased(ImGuiMouseButton_Left); });
    EXPECT_TRUE(released);
    EXPECT_FALSE(next.redraw_after);
}

TEST(KitInput, KeyPatternsMatchAsShortcutsDo) {
    const Modifiers none{};
    const Modifiers shift{false, false, true, false};
    const Modifiers command = Modifiers::with_command();
    const Modifiers command_shift{false, true, true, true};
    const Modifiers alt{true, false, false, false};
    const struct {
        const char* name;
        Modifiers pattern;
        Modifiers held;
        bool matches;
    } cases[] = {
        {"plain key, nothing held", none, none, true},
        {"Shift is ignored", none, shift, true},
        {"Alt is ignored", none, alt, true},
        {"Ctrl is not", none, command, false},
        {"Command+Z matches Command+Shift+Z", command, command_shift, true},
        {"Command+Shift+Z needs Shift", command_shift, command, false},
        {"Command pattern needs Command", command, none, false},
        {"named Alt must be held", alt, none, false},
    };
    // The match is one-sided: Shift or Alt held beyond the pattern is tolerated, but a modifier
    // named by the pattern must be held.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(modifiers_match(c.pattern, c.held), c.matches);
    }
}

TEST(KitInput, FrameStateFollowsTheEvents) {
    HeadlessKit kit;
    const Modifiers shift{false, false, true, false};
    InputState seen;
    kit.frame({PointerMoved{{10, 20}}, PointerButtonEvent{{30, 40}, PointerButton::Primary, true, shift},
               press(Key::A, shift), TextEvent{"A"}, CloseRequested{}, WindowFocusEvent{true}},
              [&](Context& ctx) { seen = ctx.read_input(); });
    EXPECT_EQ(seen.time, 1.0);
    // The button event carries its own position, which replaces the {10, 20} of the earlier move.
    EXPECT_EQ(seen.pointer, (Vec2{30, 40}));
    EXPECT_EQ(seen.interact_pointer, (Vec2{30, 40}));
    EXPECT_TRUE(seen.button_down(PointerButton::Primary));
    EXPECT_TRUE(seen.key_down(Key::A));
    EXPECT_TRUE(seen.modifiers.shift);
    EXPECT_TRUE(seen.close_requested);
    EXPECT_EQ(seen.events.size(), 6u);

    // Held state carries over; a lost window focus lets go of everything held.
    kit.frame_at(1.1, {}, [&](Context& ctx) { seen = ctx.read_input(); });
    EXPECT_TRUE(seen.key_down(Key::A));
    // A close request lasts for the one frame that carried it, unlike the held key above.
    EXPECT_FALSE(seen.close_requested);
    EXPECT_TRUE(seen.events.empty());
    kit.frame_at(1.2, {WindowFocusEvent{false}}, [&](Context& ctx) {
        seen = ctx.read_input();
        EXPECT_FALSE(ctx.window_focused());
    });
    EXPECT_FALSE(seen.key_down(Key::A));
    EXPECT_FALSE(seen.button_down(PointerButton::Primary));
    kit.frame_at(1.3, {PointerGone{}}, [&](Context& ctx) { EXPECT_FALSE(ctx.pointer_position()); });
}

TEST(KitInput, TypedAndCommittedTextReachDearImGuiTextFields) {
    HeadlessKit kit;
    char buffer[64] = "";
    const Vec2 field{20.0f, 10.0f};
    // The label and buffer stay the same in every frame, so the field keeps its identity and focus
    // while the events arrive.
    const auto draw = [&](Context&) { ImGui::InputText("##field", buffer, sizeof buffer); };
    kit.frame({PointerMoved{field}, click_at(field, true)}, draw);
    kit.frame_at(1.1, {click_at(field, false)}, draw);
    // Only the commit may insert the composed letter: "Gr" + "ü" + "n" gives "Grün", whereas
    // inserting the update too would give "Grüün".
    kit.frame_at(1.2,
                 {TextEvent{"Gr"}, CompositionEvent{CompositionEvent::Kind::Update, "ü"},
                  CompositionEvent{CompositionEvent::Kind::Commit, "ü"}, TextEvent{"n"}},
                 draw);
    EXPECT_STREQ(buffer, "Grün");
}

}  // namespace
}  // namespace tv::kit
