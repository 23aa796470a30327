/*
 * Tests the peak guard's texts as plain functions and its popover through simulated frames. The
 * caption tests call the helpers directly with a headless kit context. The interaction tests share
 * a fixture whose view draws the control at a fixed place and then records whether the success dot
 * is showing. They open the popover, feed pointer and key events frame by frame, and read the
 * outcome from the logged actions, the rig state and the dot. The popover must be open before a
 * test asks for the rects of the controls inside it.
 */
#include "../rack/view_frames.hpp"

#include "engine/rigs/rack_state.hpp"
#include "kit/i18n/language.hpp"
#include "kit/layout/region_cursor.hpp"
#include "kit/paint/painter.hpp"
#include "ui/deck/peak_guard_control.hpp"
#include "ui/memory/ui_memory.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

namespace tv::ui {
namespace {

namespace act = app::actions;

TEST(UiPeakGuardCaption, LookaheadFollowsTheRateAndTheMode) {
    kit::test::HeadlessKit kit;
    kit::Context& ctx = kit.context();
    // The host rate wins over the running rate, which wins over the requested one. The expected
    // time is 384 samples at the chosen rate: 384000 / 48000 is 8 ms and 384000 / 96000 is 4 ms.
    // Requests of 4000 and 0 both give 48 ms, the result for 8000, so a zero rate still yields a
    // finite time.
    struct Case {
        std::optional<std::uint32_t> host;
        std::optional<std::uint32_t> running;
        std::uint32_t requested;
        float ms;
    } cases[] = {
        {std::nullopt, std::nullopt, 48000, 8.0f}, {std::nullopt, 44100, 48000, 384000.0f / 44100.0f},
        {96000, 44100, 48000, 4.0f},               {std::nullopt, std::nullopt, 4000, 48.0f},
        {std::nullopt, std::nullopt, 0, 48.0f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(peak_guard_lookahead_ms(true, c.host, c.running, c.requested), c.ms);
    EXPECT_EQ(peak_guard_lookahead_ms(false, std::nullopt, 44100, 48000), 0.0f);

    // 384000 / 44100 is 8.7075, which the caption rounds to two decimals.
    EXPECT_EQ(peak_guard_caption(ctx, false, true, peak_guard_lookahead_ms(true, std::nullopt, 44100, 48000)),
              "Lookahead 8.71 ms");
    EXPECT_EQ(peak_guard_caption(ctx, false, true, 48.0f), "Lookahead 48.00 ms");
    EXPECT_EQ(peak_guard_caption(ctx, false, false, 0.0f), "Zero-latency sample-peak protection");
    EXPECT_EQ(peak_guard_caption(ctx, true, true, 8.0f), "Awaiting host latency update");
    kit::write_active_language(ctx, kit::Language::German);
    const std::string german = peak_guard_caption(ctx, false, true, 384000.0f / 44100.0f);
    // Only the number is matched exactly, for its decimal comma; the wording around it just has to
    // differ from the English.
    EXPECT_NE(german.find("8,71 ms"), std::string::npos) << german;
    EXPECT_NE(german, "Lookahead 8,71 ms") << "the word is translated too";

    // Without a first value nothing is awaited. With one, the wait lasts while it disagrees with
    // the mode: 0 with the mode on, or 384 with it off.
    EXPECT_FALSE(peak_guard_awaiting(std::nullopt, true));
    EXPECT_FALSE(peak_guard_awaiting(384, true));
    EXPECT_TRUE(peak_guard_awaiting(0, true));
    EXPECT_FALSE(peak_guard_awaiting(0, false));
    EXPECT_TRUE(peak_guard_awaiting(384, false));
}

TEST(UiPeakGuardCaption, CeilingUnitFollowsTheMode) {
    kit::test::HeadlessKit kit;
    const std::string live = peak_guard_value_text(kit.context(), 0, false, 1.0f);
    const std::string tp = peak_guard_value_text(kit.context(), 0, true, 1.0f);
    EXPECT_NE(live.find("dBFS"), std::string::npos) << live;
    EXPECT_NE(tp.find("dBTP"), std::string::npos) << tp;
    // Control 1 at its lowest position, 0.0, still reads as a time and not as zero.
    EXPECT_NE(peak_guard_value_text(kit.context(), 1, true, 0.0f).find("5 ms"), std::string::npos);
}

class UiPeakGuard : public test::ViewFrames {
protected:
    void SetUp() override {
        ViewFrames::SetUp();
        // The dot is sampled straight after the control is drawn, so it describes the latest frame
        // run with this view.
        view = [this](kit::Ui& ui, const app::AppView& v, app::FrameActions& a) {
            kit::set_cursor_position(ui, {200, 40});
            show_peak_guard_lookahead(ui, v, app->ui, false, a);
            dot = success_dot_drawn();
        };
    }
    kit::Id guard() const { return root_ui_panel.with("rack-peak-guard"); }
    kit::Id knob(std::uint8_t i) const { return kit::id_with_index(guard().with("popover"), i); }
    // Vertices in the theme's success colour inside the guard button.
    bool success_dot_drawn() const {
        const std::optional<kit::Rect> b = rect_of(guard().with("button"));
        if (!b) return false;
        // The mask below drops the alpha byte, so a faded or antialiased vertex still counts as
        // the success colour.
        const ImU32 c = kit::to_imgui_color(kit::KitTheme::dark_preset().success);
        for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            for (const ImDrawVert& v : w->DrawList->VtxBuffer)
                if ((v.col & 0x00FFFFFF) == (c & 0x00FFFFFF) && v.pos.x >= b->min.x && v.pos.x <= b->max.x &&
                    v.pos.y >= b->min.y && v.pos.y <= b->max.y)
                    return true;
        return false;
    }
    // The first frame gives the button a rect, which is dereferenced unchecked for the click. The
    // two frames after it let the popover appear and lay out its controls.
    void open() {
        frame(view);
        click(view, rect_of(guard().with("button"))->center());
        frame(view);
        frame(view);
    }
    View view;
    bool dot = false;
};

TEST_F(UiPeakGuard, EscapeDuringAReleaseDragClosesAndEndsTheGestureOnce) {
    open();
    ASSERT_TRUE(peak_guard_open(kit.context(), root_ui_panel));
    const std::optional<kit::Rect> r = rect_of(knob(1));
    ASSERT_TRUE(r);
    const kit::Vec2 c = r->center();
    frame(view, {kit::PointerMoved{c}});
    frame(view, {kit::test::click_at(c, true)});
    // Moving up 20 pixels with the button held turns the press into a drag that sets values.
    frame(view, {kit::PointerMoved{{c.x, c.y - 20}}});
    EXPECT_EQ(held_peak_guard_slider(kit.context(), root_ui_panel), 1);
    ASSERT_EQ(logged<act::BeginGesture>().size(), 1u);
    EXPECT_EQ(logged<act::BeginGesture>()[0].control, app::ControlRef{app::control_ref::PeakGuardControl{1}});
    EXPECT_FALSE(logged<act::SetPeakGuardControl>().empty());
    EXPECT_EQ(logged<act::SetPeakGuardControl>().back().control, 1);

    frame(view, {kit::test::press(kit::Key::Escape)});
    EXPECT_FALSE(peak_guard_open(kit.context(), root_ui_panel));
    // The pointer keeps moving and is released after the popover has gone; neither may log a
    // second EndGesture.
    frame(view, {kit::PointerMoved{{c.x, c.y - 30}}});
    frame(view, {kit::test::click_at({c.x, c.y - 30}, false)});
    frame(view);
    const auto ends = logged<act::EndGesture>();
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].control, app::ControlRef{app::control_ref::PeakGuardControl{1}});
    EXPECT_FALSE(held_peak_guard_slider(kit.context(), root_ui_panel));
}

TEST_F(UiPeakGuard, SwitchingTheGuardOnAddsTheDotOnTheNextFrame) {
    apply = true;
    app->rig.active.master.peak_guard_enabled = false;
    open();
    EXPECT_FALSE(dot);
    const std::optional<kit::Rect> sw = rect_of(guard().with("switch"));
    ASSERT_TRUE(sw);
    frame(view, {kit::PointerMoved{sw->center()}});
    frame(view, {kit::test::click_at(sw->center(), true)});
    frame(view, {kit::test::click_at(sw->center(), false)});
    ASSERT_EQ(logged<act::SetPeakGuardEnabled>().size(), 1u);
    EXPECT_TRUE(logged<act::SetPeakGuardEnabled>()[0].on);
    EXPECT_TRUE(app->rig.active.master.peak_guard_enabled);
    // One more frame draws the control from the changed rig, and only then is the dot expected.
    frame(view);
    EXPECT_TRUE(dot);
    EXPECT_TRUE(peak_guard_open(kit.context(), root_ui_panel)) << "the switch sits inside the popover";
}

TEST_F(UiPeakGuard, ModeSegmentQueuesTheMode) {
    open();
    // This is the rect of the switch, used as the anchor for the clicks below it.
    const kit::Rect popover = *rect_of(guard().with("switch"));
    // The segmented control lies under the switch; its right half is "True peak".
    bool queued = false;
    // Probes downwards in steps of 4 pixels until a click logs a mode. With the switch's bottom
    // edge at 100 the clicks land at 120, 124 and so on up to 156.
    for (float dy = 20; dy < 60 && !queued; dy += 4) {
        click(view, {popover.min.x + 200, popover.max.y + dy});
        queued = !logged<act::SetPeakGuardMode>().empty();
    }
    ASSERT_TRUE(queued);
    EXPECT_EQ(logged<act::SetPeakGuardMode>()[0].mode, 1);
}

}  // namespace
}  // namespace tv::ui
