/*
 * Checks the toast stack: its width and text helpers, where its window lands for three placements,
 * when it measures itself, and which events it reports. A test builds a ToastStack and a list of
 * toasts, runs show_toasts inside DialogKit frames, then reads the returned events or looks up the
 * ImGui window behind the stack. The kit object must live through all frames of a test, because
 * sizes and focus carry over from one frame to the next. Several frames therefore run before
 * positions or key presses are checked.
 */
#include "../dialog_fixture.hpp"
#include "kit/controls/interact.hpp"
#include "kit/dialogs/toasts.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>

namespace tv::kit {
namespace {

using test::DialogKit;
using test::press;
using test::release;

// The id is the same for every placement, so tests stay independent because they use a separate
// DialogKit, not because the stacks differ.
ToastStack stack_of(ToastPlacement placement) {
    ToastStack s;
    s.dismiss_label = "Dismiss";
    s.id = root_id("toast-test").with("stack");
    s.max_width = 380.0f;
    s.placement = placement;
    return s;
}

// Keys start at 100 so that a key can't be mistaken for an index: toast 2 has key 102. The tone
// cycles through six values, so toast 6 has the tone of toast 0 again.
std::vector<Toast> toasts(int n) {
    std::vector<Toast> out;
    for (int i = 0; i < n; ++i)
        out.push_back(Toast{"Buffer underrun", "Restart audio", "Audio device", static_cast<std::uint64_t>(100 + i),
                            static_cast<Tone>(i % 6), true});
    return out;
}

// Rebuilds the window name from the stack id as 16 hex digits. With the 15-character prefix and
// the terminator that takes 32 of the 48 bytes. The result is null until ImGui has created the
// window, so callers look it up after show_toasts.
const ImGuiWindow* layer(const ToastStack& s) {
    char name[48];
    std::snprintf(name, sizeof name, "##zelko-toasts-%016llx", static_cast<unsigned long long>(s.id.value()));
    return ImGui::FindWindowByName(name);
}

TEST(KitToasts, WidthPlacementAndLines) {
    // A window of 180 limits the stack to 160, which is 20 less. A maximum of 150 already fits,
    // and 380 is kept when the window has 1000.
    EXPECT_EQ(toast_stack_width(380, 180), 160.0f);
    EXPECT_EQ(toast_stack_width(150, 180), 150.0f);
    EXPECT_EQ(toast_stack_width(380, 1000), 380.0f);
    // Both \r\n and \n end a line, and blank lines are dropped, so a message made of line ends
    // alone gives an empty list.
    EXPECT_EQ(toast_message_lines("Input lost\r\n\r\nCheck the cable"),
              (std::vector<std::string_view>{"Input lost", "Check the cable"}));
    EXPECT_EQ(toast_message_lines("one"), std::vector<std::string_view>{"one"});
    EXPECT_TRUE(toast_message_lines("\n\r\n").empty());
    EXPECT_EQ(toast_text_width(300, 8, false) - toast_text_width(300, 8, true), 28.0f);
    EXPECT_EQ(toast_text_width(60, 8, true), 48.0f);

    // The box is overwritten on each pass, so the checks see the last of three frames, after the
    // stack has been measured.
    for (const ToastPlacement p : {ToastPlacement::BottomRight, ToastPlacement::TopRight, ToastPlacement::BottomCenter}) {
        DialogKit d;
        d.size = {180, 400};
        const ToastStack s = stack_of(p);
        const std::vector<Toast> list = toasts(1);
        Rect box;
        for (int i = 0; i < 3; ++i)
            d.frame({}, [&](Context& ctx) {
                show_toasts(s, ctx, list);
                const ImGuiWindow* w = layer(s);
                box = Rect::from_size({w->Pos.x, w->Pos.y}, {w->Size.x, w->Size.y});
            });
        // Same numbers as toast_stack_width(380, 180) above, now read from the real window.
        EXPECT_EQ(box.width(), 160.0f);
        EXPECT_GE(box.min.x, p == ToastPlacement::TopRight ? 8.0f : 0.0f);
        // The top placement is fixed by its upper edge at 54, the bottom ones by their lower edge
        // at 360 in a window 400 high.
        if (p == ToastPlacement::TopRight) EXPECT_EQ(box.min.y, 54.0f);
        else EXPECT_EQ(box.max.y, 400.0f - 40.0f);
    }
}

TEST(KitToasts, FirstFrameMeasuresAndAnEmptyListDrawsNothing) {
    DialogKit d;
    const ToastStack s = stack_of(ToastPlacement::BottomRight);
    const std::vector<Toast> list = toasts(2);
    // An empty list must cost nothing: no events, and one pass, so no measuring is requested.
    const FrameOutput none = d.frame({}, [&](Context& ctx) { EXPECT_TRUE(show_toasts(s, ctx, {}).empty()); });
    EXPECT_EQ(none.passes, 1);
    const FrameOutput first = d.frame({}, [&](Context& ctx) { show_toasts(s, ctx, list); });
    // The sizes aren't known yet, so the frame asks for its pass to be discarded. The next frame
    // on the same kit finds them stored and has no reason to discard.
    EXPECT_EQ(first.discard_reasons, std::vector<std::string>{"measure zelko_kit::ToastStack before presenting"});
    const FrameOutput second = d.frame({}, [&](Context& ctx) { show_toasts(s, ctx, list); });
    EXPECT_TRUE(second.discard_reasons.empty());
}

TEST(KitToasts, PressesReportKindAndIndex) {
    DialogKit d;
    const ToastStack s = stack_of(ToastPlacement::BottomRight);
    const std::vector<Toast> list = toasts(3);
    std::vector<ToastEvent> events;
    auto ui = [&](Context& ctx) {
        const std::vector<ToastEvent> e = show_toasts(s, ctx, list);
        events.insert(events.end(), e.begin(), e.end());
    };
    for (int i = 0; i < 3; ++i) d.frame({}, ui);
    // Focus is requested one frame ahead and given another frame to settle. Events are cleared
    // just before the key goes down, so what remains comes from the press and release frames
    // alone.
    auto press_on = [&](Id id, Key key) {
        d.frame({}, [&](Context& ctx) {
            ctx.request_focus(id);
            ui(ctx);
        });
        d.frame({}, ui);
        events.clear();
        d.frame({press(key)}, ui);
        d.frame({release(key)}, ui);
    };
    press_on(toast_panel_id(s, list[2].key, 2).with("dismiss"), Key::Space);
    EXPECT_EQ(events, (std::vector<ToastEvent>{{ToastEventKind::Dismiss, 2}}));
    press_on(toast_panel_id(s, list[1].key, 1).with("action"), Key::Enter);
    EXPECT_EQ(events, (std::vector<ToastEvent>{{ToastEventKind::Action, 1}}));
}

TEST(KitToasts, ALongListStaysInsideTheWindowAndKeepsItsIndices) {
    DialogKit d;
    d.size = {500, 300};
    const ToastStack s = stack_of(ToastPlacement::BottomRight);
    const std::vector<Toast> list = toasts(12);
    std::vector<Id> sensed;
    Rect box;
    // A frame can run this more than once, so the log is emptied at the start and holds the ids of
    // the last run. The log pointer is global and is reset at once, so nothing outside show_toasts
    // is recorded.
    auto ui = [&](Context& ctx) {
        sensed.clear();
        detail::allocation_log = &sensed;
        show_toasts(s, ctx, list);
        detail::allocation_log = nullptr;
        const ImGuiWindow* w = layer(s);
        box = Rect::from_size({w->Pos.x, w->Pos.y}, {w->Size.x, w->Size.y});
    };
    for (int i = 0; i < 4; ++i) d.frame({}, ui);
    EXPECT_GE(box.min.y, 0.0f);
    EXPECT_LE(box.max.y, 300.0f);
    // A toast counts as drawn when its dismiss button allocated space in the last run.
    auto drawn = [&](std::size_t i) {
        const Id dismiss = toast_panel_id(s, list[i].key, i).with("dismiss");
        return std::find(sensed.begin(), sensed.end(), dismiss) != sensed.end();
    };
    EXPECT_TRUE(drawn(0));
    EXPECT_FALSE(drawn(11)) << "toasts past the window are left out";
    std::size_t shown = 0;
    while (shown < list.size() && drawn(shown)) ++shown;
    // Guards the subtraction below: with shown at 0 the unsigned index would wrap around.
    ASSERT_GT(shown, 0u);
    // The last toast that fits still reports its own index.
    const std::size_t last = shown - 1;
    std::vector<ToastEvent> events;
    auto keep = [&](Context& ctx) {
        const auto e = show_toasts(s, ctx, list);
        events.insert(events.end(), e.begin(), e.end());
    };
    d.frame({}, [&](Context& ctx) {
        ctx.request_focus(toast_panel_id(s, list[last].key, last).with("dismiss"));
        keep(ctx);
    });
    d.frame({}, keep);
    events.clear();
    // No release follows here, so the press frame itself has to report the dismissal.
    d.frame({press(Key::Space)}, keep);
    EXPECT_EQ(events, (std::vector<ToastEvent>{{ToastEventKind::Dismiss, last}}));
}

}  // namespace
}  // namespace tv::kit
