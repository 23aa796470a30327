/*
 * Runs small interfaces through the kit's frame loop and checks what happens when a pass is thrown
 * away and run again. A pass can ask to be discarded; the frame then reruns on the same input, and
 * only the last pass is shown. The tests tell passes apart by their index and by the colour each
 * one paints, read back from the finished draw data. Later tests cover the pass counters, redraw
 * requests and a callback that throws.
 */
#include "kit_fixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tv::kit {
namespace {

using test::click_at;
using test::HeadlessKit;
using test::press;

// Colours of every vertex in the draw data of the frame that was shown.
std::vector<ImU32> shown_colours(Context& context) {
    // Dear ImGui hands out the draw data of its current context, and that data stays valid until
    // the next frame begins, so callers read it right after the frame they ask about. With nothing
    // rendered yet the pointer is null and the result is empty.
    ImGuiScope scope(context);
    std::vector<ImU32> colours;
    const ImDrawData* data = ImGui::GetDrawData();
    if (data == nullptr) return colours;
    for (int l = 0; l < data->CmdListsCount; ++l) {
        for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) colours.push_back(v.col);
    }
    return colours;
}

bool contains(const std::vector<ImU32>& colours, ImU32 c) {
    return std::find(colours.begin(), colours.end(), c) != colours.end();
}

const ImU32 first_pass_colour = IM_COL32(255, 0, 0, 255);
const ImU32 rerun_colour = IM_COL32(0, 0, 255, 255);

void paint(ImU32 colour) { ImGui::GetWindowDrawList()->AddRectFilled({10, 10}, {50, 50}, colour); }

TEST(KitPasses, DiscardedPassIsNeverShownAndItsRerunSeesTheSameInput) {
    HeadlessKit kit;
    const Modifiers shift{false, false, true, false};
    // What each pass saw, copied so that both passes can be compared once the frame is over.
    struct Seen {
        int pass;
        double time;
        std::optional<Vec2> pointer;
        bool held;
        bool shift;
        bool pressed;
    };
    std::vector<Seen> seen;
    const auto out = kit.frame_at(
        2.5, {PointerMoved{{40, 30}}, PointerButtonEvent{{40, 30}, PointerButton::Primary, true, shift}},
        [&](Context& ctx) {
            const InputState input = ctx.read_input();
            seen.push_back({ctx.pass_index(), ctx.input_time(), input.pointer, input.button_down(PointerButton::Primary),
                            input.modifiers.shift, input.button_pressed(PointerButton::Primary)});
            if (ctx.pass_index() == 0) {
                paint(first_pass_colour);
                ctx.request_discard("align menu row widths");
                // The flag turns true at once, but the callback still runs to its end; only its
                // drawing is dropped.
                EXPECT_TRUE(ctx.will_discard());
            } else {
                paint(rerun_colour);
                EXPECT_FALSE(ctx.will_discard());
            }
        });
    EXPECT_EQ(out.passes, 2);
    EXPECT_EQ(out.discard_reasons, std::vector<std::string>{"align menu row widths"});
    const auto colours = shown_colours(kit.context());
    EXPECT_FALSE(contains(colours, first_pass_colour));
    EXPECT_TRUE(contains(colours, rerun_colour));

    ASSERT_EQ(seen.size(), 2u);
    for (const Seen& s : seen) {
        SCOPED_TRACE(s.pass);
        EXPECT_EQ(s.time, 2.5);
        EXPECT_EQ(s.pointer, (Vec2{40, 30}));
        EXPECT_TRUE(s.held);
        EXPECT_TRUE(s.shift);
    }
    // The held button and the modifiers are state and repeat in the rerun. The press is an event
    // given to the first pass alone, otherwise one press would act twice.
    EXPECT_TRUE(seen[0].pressed);
    EXPECT_FALSE(seen[1].pressed) << "the discarded pass already acted on the press";
}

TEST(KitPasses, ClickAndTypedLetterInADiscardedPassActOnce) {
    HeadlessKit kit;
    const Id toggle = root_id("toggle");
    char buffer[32] = "";
    int imgui_clicks = 0;
    const Vec2 field{20.0f, 10.0f};
    const Vec2 button{20.0f, 60.0f};
    const auto ui = [&](Context& ctx) {
        ImGui::InputText("##field", buffer, sizeof buffer);
        ImGui::SetCursorPos({0, 50});
        if (ImGui::Button("Button", {100, 30})) ++imgui_clicks;
        // A kit toggle acting on the press.
        if (ctx.read_input().button_pressed(PointerButton::Primary) && ctx.pointer_position()->y > 40) {
            // Flips the stored value, a missing one counting as false. A second flip in the rerun
            // would bring it back to false, so the `true` expected below shows that the press
            // acted once.
            ctx.update<bool>(toggle, [](std::optional<bool> on) { return std::pair{!on.value_or(false), 0}; });
        }
        // Each frame run with this callback therefore has a discarded pass and a rerun.
        if (ctx.pass_index() == 0) ctx.request_discard("measure before presenting");
    };
    // The click gives the text field the keyboard focus, which the letter typed later needs.
    kit.frame({PointerMoved{field}, click_at(field, true)}, ui);
    kit.frame_at(1.1, {click_at(field, false)}, ui);

    kit.frame_at(1.2, {TextEvent{"a"}}, ui);
    // A letter taken by both passes would leave "aa".
    EXPECT_STREQ(buffer, "a");

    kit.frame_at(1.3, {PointerMoved{button}, click_at(button, true)}, ui);
    EXPECT_EQ(kit.context().read_temp<bool>(toggle), true);
    // The ImGui button counts on release while the kit toggle acts on the press, so this frame
    // must raise the click count and leave the toggle alone.
    kit.frame_at(1.4, {click_at(button, false)}, ui);
    EXPECT_EQ(kit.context().read_temp<bool>(toggle), true);
    EXPECT_EQ(imgui_clicks, 1);
    EXPECT_STREQ(buffer, "a");
}

TEST(KitPasses, DiscardAtTheLastPassShowsItAndAsksForANewFrame) {
    HeadlessKit kit;
    const auto out = kit.frame({}, [](Context& ctx) {
        // Both passes ask, but the second is the last one allowed: its request is still recorded,
        // `will_discard` stays false, its picture is shown, and a redraw after 0 seconds is asked
        // for instead.
        ctx.request_discard(ctx.pass_index() == 0 ? "first" : "second");
        paint(ctx.pass_index() == 0 ? first_pass_colour : rerun_colour);
        if (ctx.pass_index() == 1) {
            EXPECT_FALSE(ctx.will_discard());
        }
    });
    EXPECT_EQ(out.passes, 2);
    EXPECT_EQ(out.discard_reasons, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(out.redraw_after, 0.0);
    EXPECT_TRUE(contains(shown_colours(kit.context()), rerun_colour));
}

TEST(KitPasses, CountersAndTheFirstSizingPass) {
    // A context made here, so that its very first frame is the one recorded.
    Context context;
    std::vector<std::tuple<std::uint64_t, int, std::uint64_t, bool>> seen;
    const auto record = [&](Context& ctx) {
        seen.emplace_back(ctx.frame_number(), ctx.pass_index(), ctx.cumulative_pass_number(), ctx.is_sizing_pass());
    };
    FrameInput input;
    input.time = 5.0;
    EXPECT_EQ(context.run_frame(input, record).passes, 2);
    input.time = 5.1;
    EXPECT_EQ(context.run_frame(input, record).passes, 1);
    using Row = std::tuple<std::uint64_t, int, std::uint64_t, bool>;
    // A row holds the frame number, the pass within the frame, the passes since the context began
    // and the sizing flag. The first frame takes two passes without any request, the first of them
    // for sizing. The running count goes 1, 2, 3 while the pass index starts again at 0.
    EXPECT_EQ(seen, (std::vector<Row>{{1, 0, 1, true}, {1, 1, 2, false}, {2, 0, 3, false}}));
}

TEST(KitPasses, RedrawRequestsTakeTheSoonest) {
    HeadlessKit kit;
    EXPECT_FALSE(kit.frame({}, [](Context&) {}).redraw_after);
    // The smaller delay wins although it was asked for last; below, an immediate request counts as
    // 0 and beats 0.5.
    EXPECT_EQ(kit.frame({}, [](Context& ctx) {
                     ctx.request_redraw_after(0.5);
                     ctx.request_redraw_after(0.016);
                 }).redraw_after,
              0.016);
    EXPECT_EQ(kit.frame({}, [](Context& ctx) {
                     ctx.request_redraw_after(0.5);
                     ctx.request_redraw();
                 }).redraw_after,
              0.0);
}

TEST(KitPasses, UiThatThrowsLeavesTheContextUsable) {
    HeadlessKit kit;
    EXPECT_THROW(kit.frame({}, [](Context&) {
        // The child window is still open when the exception leaves the callback. The next frame
        // only works if the unfinished one was closed properly, open windows included.
        ImGui::BeginChild("child", {10, 10});
        throw std::runtime_error("view failed");
    }),
                 std::runtime_error);
    bool drawn = false;
    kit.frame({}, [&](Context&) {
        ImGui::TextUnformatted("fine");
        drawn = true;
    });
    EXPECT_TRUE(drawn);
}

}  // namespace
}  // namespace tv::kit
